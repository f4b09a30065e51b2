#pragma once

// Whether a line names the player: the player's name, or one of the player's chosen words, as a
// whole word, ignoring case. Works on UTF-8 by characters, not bytes:
// - case: simple case folding of Latin (with its extensions), Greek, Cyrillic, Armenian and the
//   full-width Latin letters, so "ÉLODIE" finds "élodie" and "ИВАН" finds "Иван";
// - a word: the characters on either side of the match must not be letters or digits of a script
//   that separates words with spaces. Punctuation, spaces, symbols and the ends of the line are
//   boundaries; so is any character of a script written without spaces (Chinese, Japanese, Thai,
//   Lao, Khmer, Myanmar), on either side of the boundary, so that "太郎さん" names 太郎.
// Bytes that are not valid UTF-8 count as one replacement character each. No SDL, no UI library.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace ROZUdeduz::Chat {

// Unicode text helpers used by the rule (exposed for the tests and the chat log's filter).
namespace Unicode {
// Decodes `text` into code points; invalid bytes become U+FFFD, one per byte.
std::u32string decode(std::string_view text);
// Simple case folding (lower case) of one code point for the scripts listed above.
char32_t fold(char32_t c);
// A letter, digit or joining mark of a script that separates words with spaces (or '_').
bool isWordCharacter(char32_t c);
// A character of a script written without spaces between words.
bool isUnspacedScript(char32_t c);
}  // namespace Unicode

class MentionRule {
public:
    static constexpr std::size_t MAX_WORDS = 50;
    static constexpr std::size_t MAX_WORD_BYTES = 64;

    // The player's name as the server knows it; "" for none. A new login replaces it.
    void setPlayerName(std::string_view name);
    const std::string& playerName() const { return playerName_; }
    // The player's own words (the "Settings" window's list). Empty and over-long entries are left
    // out, surrounding spaces dropped, at most MAX_WORDS kept.
    void setWords(const std::vector<std::string>& words);
    const std::vector<std::string>& words() const { return words_; }

    // True when `text` holds the player's name or one of the words as a whole word.
    bool matches(std::string_view text) const;
    // True when `text` (a sender's name) is the player's own name, ignoring case.
    bool isPlayer(std::string_view name) const;

    // Whether `needle` (already folded) occurs in `haystack` (already folded) as a whole word.
    static bool containsWord(const std::u32string& haystack, const std::u32string& needle);
    static std::u32string folded(std::string_view text);

private:
    std::string playerName_;
    std::u32string foldedName_;
    std::vector<std::string> words_;
    std::vector<std::u32string> foldedWords_;
};

}  // namespace ROZUdeduz::Chat
