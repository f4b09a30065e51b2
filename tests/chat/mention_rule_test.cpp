// The mention rule: the player's name or a chosen word, as a whole word, case ignored, in UTF-8.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Chat/MentionRule.h"

namespace {

using ROZUdeduz::Chat::MentionRule;
namespace Unicode = ROZUdeduz::Chat::Unicode;

// The characters on either side of a match decide: "bob's" counts because the apostrophe ends the
// word, while "bob2" and "bob_2" do not because a digit and '_' carry it on. A failed match does
// not end the search, so "kebob and bob" still counts through its last word.
TEST(MentionRule, NameAsAWholeWordIgnoringCase) {
    struct Case {
        const char* name;
        const char* text;
        bool mention;
    };
    // Kana, Han and Thai characters do not join words, so "Bob" is found between kana and "太郎"
    // directly before "さん". Cyrillic and accented Latin letters do, which is why "Иванов" does not
    // mention "Иван". A name of spaces only is treated like an empty one.
    const std::vector<Case> cases = {
        // ASCII: word boundaries and case
        {"Bob", "hi Bob", true},
        {"Bob", "hi bob!", true},
        {"Bob", "BOB, come here", true},
        {"Bob", "Bob", true},
        {"Bob", "(bob)", true},
        {"Bob", "bob's ship", true},
        {"Bob", "Bobby is here", false},
        {"Bob", "kebob", false},
        {"Bob", "bob_2 said", false},  // '_' joins words
        {"Bob", "bob2", false},
        {"Bob", "2bob", false},
        {"Bob", "nobody here", false},
        {"Bob", "bo b", false},
        {"Bob", "kebob and bob", true},  // a later match counts
        {"Bob", "", false},
        // a name that begins or ends with punctuation is a word on its own
        {"[RZ]Ace", "gg [rz]ace", true},
        {"x-wing", "the X-Wing pilot", true},
        // non-ASCII letters: case folding, and non-ASCII letters join words too
        {"Élodie", "salut ÉLODIE", true},
        {"Élodie", "salut élodie.", true},
        {"Élodie", "Élodies", false},
        {"Łukasz", "cześć łukasz", true},
        {"Иван", "привет, ИВАН!", true},
        {"Иван", "Иванов здесь", false},
        {"Σοφία", "γεια σου ΣΟΦΊΑ", true},
        {"Jürgen", "jürgen?", true},
        {"Jürgen", "Jürgens", false},
        {"Ｔａｒｏ", "hi ｔａｒｏ", true},
        // scripts without spaces: the name inside a run of text counts
        {"太郎", "太郎さん、こんにちは", true},
        {"太郎", "こんにちは太郎", true},
        {"太郎", "次郎", false},
        {"Bob", "こんにちはBobさん", true},
        {"สมชาย", "สวัสดีสมชาย", true},
        // an empty name names nobody
        {"", "anything at all", false},
        {"  ", "  ", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " in \"" + c.text + "\"");
        MentionRule rule;
        rule.setPlayerName(c.name);
        EXPECT_EQ(rule.matches(c.text), c.mention);
    }
}

TEST(MentionRule, ChosenWordsCountLikeTheName) {
    MentionRule rule;
    rule.setPlayerName("Pilot");
    // Of these six entries three remain, in the order given. Of two words that differ only in case
    // the first spelling stays, so "ALERT" is kept and "alert" dropped.
    rule.setWords({"  red team ", "", "ALERT", "alert", std::string(70, 'x'), "メディック"});
    EXPECT_EQ(rule.words(), (std::vector<std::string>{"red team", "ALERT", "メディック"}))
        << "trimmed, empty, repeated and long words left out";
    struct Case {
        const char* text;
        bool mention;
    };
    // The space inside "red team" has to be matched as well, so "redteam" fails. "pilot?" shows
    // that setting words leaves the name in force.
    const std::vector<Case> cases = {
        {"Red Team to the gate", true}, {"redteam", false}, {"alert!", true},        {"alerted", false},
        {"メディック来て", true},       {"pilot?", true},   {"autopilot on", false}, {"nothing here", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(rule.matches(c.text), c.mention);
    }
}

TEST(MentionRule, TheNameChangesAtRelogin) {
    MentionRule rule;
    rule.setPlayerName("Alice");
    EXPECT_TRUE(rule.matches("hello alice"));
    EXPECT_TRUE(rule.isPlayer("ALICE"));
    // Setting a name replaces the last one for both questions: matches() looks for it inside a
    // text, while isPlayer() compares it with a whole sender name, also ignoring case.
    rule.setPlayerName("Bob");
    EXPECT_FALSE(rule.matches("hello alice"));
    EXPECT_TRUE(rule.matches("hello bob"));
    EXPECT_FALSE(rule.isPlayer("Alice"));
    EXPECT_TRUE(rule.isPlayer("bob"));
}

TEST(MentionRule, InvalidUtf8IsOneReplacementCharacterPerByte) {
    // The literal is split because a hex escape takes in every hex digit that follows, and 'b' is
    // one: "\xffb" would be a single escape.
    EXPECT_EQ(Unicode::decode("a\xff"
                              "b"),
              (std::u32string{U'a', 0xFFFD, U'b'}));
    // The lead byte announces three bytes and only two are there. Each of them becomes its own
    // replacement character, rather than one for the whole sequence.
    EXPECT_EQ(Unicode::decode("\xe3\x81"), (std::u32string{0xFFFD, 0xFFFD}));              // cut short
    // Read loosely, these two bytes would give 0x2F, a plain '/', which has a one-byte form.
    EXPECT_EQ(Unicode::decode("\xc0\xaf"), (std::u32string{0xFFFD, 0xFFFD}));              // overlong
    EXPECT_EQ(Unicode::decode("\xed\xa0\x80"), (std::u32string{0xFFFD, 0xFFFD, 0xFFFD}));  // a surrogate
    EXPECT_EQ(Unicode::decode("こ"), (std::u32string{U'こ'}));
    MentionRule rule;
    rule.setPlayerName("Bob");
    EXPECT_TRUE(
        rule.matches("\xff"
                     "bob"
                     "\xfe"));  // the replacement character is no letter
}

TEST(MentionRule, FoldingAndWordCharacters) {
    struct Case {
        char32_t upper;
        char32_t lower;
    };
    // Both members of a pair must fold to the second, so folded text can be folded again without
    // change. 'ς' is itself a lower-case letter, but it folds to 'σ' so that the two forms of
    // sigma compare equal. 'ẞ' becomes the single 'ß', not two letters.
    const std::vector<Case> folds = {{U'A', U'a'}, {U'Z', U'z'}, {U'À', U'à'}, {U'Þ', U'þ'}, {U'Ā', U'ā'}, {U'Ł', U'ł'},
                                     {U'Ž', U'ž'}, {U'Ÿ', U'ÿ'}, {U'Ά', U'ά'}, {U'Ω', U'ω'}, {U'ς', U'σ'}, {U'Ё', U'ё'},
                                     {U'Я', U'я'}, {U'Ґ', U'ґ'}, {U'Ա', U'ա'}, {U'Ạ', U'ạ'}, {U'ẞ', U'ß'}, {U'Ｚ', U'ｚ'}};
    for (const Case& c : folds) {
        EXPECT_EQ(Unicode::fold(c.upper), c.lower) << static_cast<uint32_t>(c.upper);
        EXPECT_EQ(Unicode::fold(c.lower), c.lower) << static_cast<uint32_t>(c.lower);
    }
    // The sign sits at U+00D7 among the Latin capitals whose small forms lie 0x20 higher. Folding
    // it by that step would turn it into the division sign, U+00F7.
    EXPECT_EQ(Unicode::fold(U'×'), U'×');
    for (char32_t c : {U'a', U'Z', U'0', U'_', U'é', U'ж', U'ω', U'ա', U'한', U'क'})
        EXPECT_TRUE(Unicode::isWordCharacter(c)) << uint32_t(c);
    // The replacement character needs its explicit type, because every element of the list must be
    // char32_t for the loop to deduce one.
    for (char32_t c : {U' ', U'.', U'\'', U'-', U'«', U'—', U'…', U'、', U'。', U'！', char32_t{0xFFFD}, U'あ', U'字', U'ก'}) {
        EXPECT_FALSE(Unicode::isWordCharacter(c)) << uint32_t(c);
    }
}

}  // namespace
