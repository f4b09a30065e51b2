/*
 * Checks the path from a log row to spoken text. A row is classified by its command, its output
 * and whether it is chat, then filtered by the preferences and queued as an utterance with its
 * text cleaned for speech. SpeechRules collects utterances until take() hands them over and
 * empties the queue, and it keeps the rows themselves for ReadBack to walk through. Preferences
 * are set before the first row in each test that uses the rules.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Speech/SpeechRules.h"

namespace {

using ROZUdeduz::Speech::classifyRow;
using ROZUdeduz::Speech::Kind;
using ROZUdeduz::Speech::Preferences;
using ROZUdeduz::Speech::ReadBack;
using ROZUdeduz::Speech::speakableText;
using ROZUdeduz::Speech::SpeechRules;
using ROZUdeduz::Speech::Utterance;

// Other settings keep their defaults, which the "all kinds" case below shows to include server
// rows, answers, chat and problems.
Preferences on() {
    Preferences p;
    p.enabled = true;
    return p;
}

// The command alone does not decide: "help" is an echo with the heading "Available commands:" but
// a local row with other output. Both "[*]" and "[ ]" mark answers.
TEST(SpeechRules, RowsAreClassifiedByWhatTheLogShows) {
    struct Case {
        const char* command;
        const char* output;
        bool chat;
        Kind kind;
    } cases[] = {
        {"[*]", "[look]: You are at the gate.", false, Kind::Answer},
        {"[ ]", "[warp]: No such site.", false, Kind::Answer},
        {"Server", "Welcome!", false, Kind::Server},
        {"alice", "hello", true, Kind::Chat},
        {"Error", "Not connected to server. Cannot send command.", false, Kind::Problem},
        {"Client", "Line cut to 1000 bytes.", false, Kind::Problem},
        {">look", "Command sent.", false, Kind::Echo},
        {"help", "Available commands:\n", false, Kind::Echo},
        {"help", "clearlog (cllg) empties this window", false, Kind::Local},
        {"#speech", "Speech is on.", false, Kind::Local},
    };
    for (const Case& c : cases) EXPECT_EQ(classifyRow(c.command, c.output, c.chat), c.kind) << c.command << " " << c.output;
}

TEST(SpeechRules, TextIsSaidWithoutColourCodesOrControls) {
    // Some literals are split because a \x escape takes in every hex digit after it: "\x07after"
    // would swallow the "af". Valid UTF-8 such as c3 a9 stays, a stray ff byte is dropped, and the
    // control character c2 85 becomes a space.
    struct Case {
        std::string in;
        std::string out;
    } cases[] = {
        {"plain text", "plain text"},
        {"\x1b[1;31mred\x1b[0m alert", "red alert"},
        {"\x1b]0;title\x07"
         "after",
         "after"},
        {"two\nlines\r\nhere", "two lines here"},
        {"tab\there", "tab here"},
        {"  many    spaces  ", "many spaces"},
        {"h\xc3\xa9llo", "h\xc3\xa9llo"},
        {"bad\xff"
         " byte",
         "bad byte"},
        {"c1\xc2\x85"
         "next",
         "c1 next"},
        {"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(speakableText(c.in), c.out) << c.in;
    const std::string longText(5000, 'a');
    const std::string said = speakableText(longText);
    // The 6 is the length of " (cut)", which is added on top of the byte limit.
    EXPECT_LE(said.size(), ROZUdeduz::Speech::SPOKEN_TEXT_MAX_BYTES + 6);
    EXPECT_TRUE(said.ends_with(" (cut)"));
}

TEST(SpeechRules, WhatIsSpokenFollowsTheChosenKinds) {
    struct Case {
        const char* what;
        // A plain function pointer is enough, as the lambdas capture nothing. Each one switches
        // off a single setting, so a difference in the result points to that setting.
        void (*choose)(Preferences&);
        std::vector<std::string> said;
    } cases[] = {
        {"all kinds", [](Preferences&) {}, {"Welcome!", "Done: You are at the gate.", "alice says hi", "Error: Not connected."}},
        {"speech off", [](Preferences& p) { p.enabled = false; }, {}},
        {"no chat", [](Preferences& p) { p.speak_chat = false; }, {"Welcome!", "Done: You are at the gate.", "Error: Not connected."}},
        {"no answers", [](Preferences& p) { p.speak_answers = false; }, {"Welcome!", "alice says hi", "Error: Not connected."}},
        {"no server rows",
         [](Preferences& p) { p.speak_server = false; },
         {"Done: You are at the gate.", "alice says hi", "Error: Not connected."}},
        {"no problems", [](Preferences& p) { p.speak_problems = false; }, {"Welcome!", "Done: You are at the gate.", "alice says hi"}},
    };
    for (const Case& c : cases) {
        // Fresh rules for each case, so that no row or preference carries over.
        SpeechRules rules;
        Preferences p = on();
        c.choose(p);
        rules.setPreferences(p);
        rules.row("Server", "Welcome!", false);
        rules.row(">look", "Command sent.", false);  // the echo of what was typed: never said
        rules.row("[*]", "[look]: You are at the gate.", false);
        rules.row("alice", "hi", true);
        rules.row("Error", "Not connected.", false);
        std::vector<std::string> said;
        for (const Utterance& u : rules.take()) said.push_back(u.text);
        EXPECT_EQ(said, c.said) << c.what;
    }
}

// The two flags are interrupt and urgent. The setting decides the first for ordinary rows only;
// the mention and the urgent say() have both set either way.
TEST(SpeechRules, RowsQueueUnlessChosenOtherwiseAndUrgentRowsInterrupt) {
    struct Case {
        const char* what;
        bool interruptSetting;
        std::vector<Utterance> expected;
    } cases[] = {
        {"queue (default)",
         false,
         {{"Done: ok", false, false},
          {"bob says bob? are you there, Zed", true, true},
          {"Kicked", true, true},
          {"carol says hi", false, false}}},
        {"interrupt",
         true,
         {{"Done: ok", true, false},
          {"bob says bob? are you there, Zed", true, true},
          {"Kicked", true, true},
          {"carol says hi", true, false}}},
    };
    for (const Case& c : cases) {
        SpeechRules rules;
        Preferences p = on();
        p.interrupt = c.interruptSetting;
        rules.setPreferences(p);
        rules.row("[*]", "[look]: ok", false);
        rules.row("bob", "bob? are you there, Zed", true, true);  // a mention of the player
        // Texts from say() share the queue with rows, so "Kicked" keeps its place between bob and
        // carol.
        rules.say(Kind::Screen, "Kicked", true);
        rules.row("carol", "hi", true);
        EXPECT_EQ(rules.take(), c.expected) << c.what;
    }
}

// Only neighbouring repeats are joined. In a, a, b, b, b, a the last "a" stands alone because the
// b rows separate it from the first two, and a single row gets no count.
TEST(SpeechRules, RepeatedRowsOfABurstAreSaidOnceWithACount) {
    struct Case {
        std::vector<std::string> rows;
        std::vector<std::string> said;
    } cases[] = {
        {{"a", "a", "a"}, {"a (3 times)"}},
        {{"a", "b", "a"}, {"a", "b", "a"}},
        {{"a", "a", "b", "b", "b", "a"}, {"a (2 times)", "b (3 times)", "a"}},
        {{"a"}, {"a"}},
    };
    for (const Case& c : cases) {
        SpeechRules rules;
        rules.setPreferences(on());
        for (const std::string& r : c.rows) rules.row("Server", r, false);
        std::vector<std::string> said;
        for (const Utterance& u : rules.take()) said.push_back(u.text);
        EXPECT_EQ(said, c.said);
        // A second take() finds nothing, so a burst is not said twice.
        EXPECT_TRUE(rules.take().empty());
    }
}

TEST(SpeechRules, ReadBackWalksFromTheNewestRow) {
    SpeechRules rules;
    rules.setPreferences(on());
    ReadBack back;
    // With no rows yet, both calls return an empty result instead of a text.
    EXPECT_FALSE(back.last(rules));
    EXPECT_FALSE(back.previous(rules));
    for (const char* r : {"one", "two", "three"}) rules.row("Server", r, false);
    // Empties only what waits to be spoken; the rows remain available for reading back.
    rules.take();
    EXPECT_EQ(back.last(rules), "three");
    EXPECT_EQ(back.previous(rules), "two");
    EXPECT_EQ(back.previous(rules), "one");
    EXPECT_EQ(back.previous(rules), "one");  // the oldest stays
    EXPECT_EQ(back.last(rules), "three");
    EXPECT_EQ(back.previous(rules), "two");
    rules.row("Server", "four", false);
    rules.take();
    // The walk stood at "two", so going on from there would give "one". Restarting from the new
    // row "four" makes the previous one "three".
    EXPECT_EQ(back.previous(rules), "three");  // a new row starts the walk again
}

}  // namespace
