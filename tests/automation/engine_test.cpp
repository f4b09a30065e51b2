// The rule engine against a recording host and a clock the test moves: aliases (nesting, the depth
// limit, cycles), triggers (captures, what a capture can and cannot do), highlights and gags, timers,
// the send-rate limiter, the loop guard, pause, and patterns that do not compile or backtrack.
#include <gtest/gtest.h>

#include "AutomationTestSupport.h"

using namespace ROZUdeduz::Automation;
using orbitra_test::EngineRig;

namespace {

using Strings = std::vector<std::string>;

// The cases compare the whole sent list, so a stray or missing command fails too. With {say %2
// %1}, "two a b c" gives "say b a": words fill %1, %2 in order, and the unused c is dropped. "lkx"
// shows that a name must match the whole first word, and "##lk" that a doubled # sends the line
// with one # and runs no alias.
TEST(AutomationEngine, AliasesExpand) {
    const struct {
        Strings define;
        std::string typed;
        Strings sent;
    } cases[] = {
        {{"#alias {lk} {look;scan}"}, "lk", {"look", "scan"}},
        {{"#alias {w} {warp %0}"}, "w Nodeia Belt", {"warp Nodeia Belt"}},
        {{"#alias {two} {say %2 %1}"}, "two a b c", {"say b a"}},
        {{"#alias {trip} {warp %1 Belt;mine;mine;warp %1 Station;trade}"},
         "trip Nodeia",
         {"warp Nodeia Belt", "mine", "mine", "warp Nodeia Station", "trade"}},
        {{"#alias {a} {b;b}", "#alias {b} {c x}", "#alias {c} {say %1}"}, "a", {"say x", "say x"}},
        {{"#alias {lk} {look}"}, "lkx", {"lkx"}},
        {{"#alias {lk} {look}"}, "##lk", {"#lk"}},
        {{"#alias {lk} {look}", "#unalias {lk}"}, "lk", {"lk"}},
        {{"#alias {lk} {look}", "#alias {lk} {scan}"}, "lk", {"scan"}},
    };
    // A new rig for each case keeps one case's aliases out of the next, which matters because
    // several cases define lk differently.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        EngineRig rig;
        for (const auto& line : c.define) rig.type(line);
        rig.clear();
        rig.type(c.typed);
        EXPECT_EQ(rig.sent, c.sent);
    }
}

// The ping case has an ordinary "say a" ahead of its cycle, and that is not sent either: the
// expansion has to succeed as a whole before its first command goes out. The a1 chain is eleven
// aliases long, one over the limit. The f1 chain is only six deep, so it has to be refused for its
// 4096 commands and not for its depth.
TEST(AutomationEngine, DeepOrCyclicAliasesSendNothingAndSaySoOnce) {
    const struct {
        Strings define;
        std::string typed;
    } cases[] = {
        {{"#alias {rec} {rec}"}, "rec"},
        {{"#alias {ping} {say a;pong}", "#alias {pong} {ping}"}, "ping"},
        {{"#alias {a1} {a2}", "#alias {a2} {a3}", "#alias {a3} {a4}", "#alias {a4} {a5}", "#alias {a5} {a6}", "#alias {a6} {a7}",
          "#alias {a7} {a8}", "#alias {a8} {a9}", "#alias {a9} {a10}", "#alias {a10} {a11}", "#alias {a11} {look}"},
         "a1"},
        // Fan-out: 4^6 commands.
        {{"#alias {f1} {f2;f2;f2;f2}", "#alias {f2} {f3;f3;f3;f3}", "#alias {f3} {f4;f4;f4;f4}", "#alias {f4} {f5;f5;f5;f5}",
          "#alias {f5} {f6;f6;f6;f6}", "#alias {f6} {look;look;look;look}"},
         "f1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        EngineRig rig;
        for (const auto& line : c.define) rig.type(line);
        rig.clear();
        rig.type(c.typed);
        EXPECT_TRUE(rig.sent.empty());
        // Many branches of one expansion can run into a limit, as in the fan-out case, but the
        // player gets a single row for the typed line.
        EXPECT_EQ(rig.rows.size(), 1u);
    }
    // Ten levels are allowed.
    EngineRig rig;
    // Makes a1 to a9, each calling the next. With a10 below, the chain is exactly ten aliases
    // long, one shorter than the refused chain above, so the two together pin the boundary.
    for (int i = 1; i < 10; ++i) rig.type("#alias {a" + std::to_string(i) + "} {a" + std::to_string(i + 1) + "}");
    rig.type("#alias {a10} {look}");
    rig.clear();
    rig.type("a1");
    EXPECT_EQ(rig.sent, Strings{"look"});
}

TEST(AutomationEngine, TriggersRunOnServerRowsWithCaptures) {
    EngineRig rig;
    rig.type("#trigger {You are at [A-Za-z ]+ in ([A-Za-z]+)} {say here %1}");
    rig.clear();
    // The pattern has no anchor, so it matches behind the two labels. "[A-Za-z ]+" takes "Nodeia
    // Gate", and the group takes "Nodeia" and stops at the comma, which is not a letter.
    rig.engine.serverRow("[*]: [look]: You are at Nodeia Gate in Nodeia, at (0, 0). A gate.");
    EXPECT_EQ(rig.sent, Strings{"say here Nodeia"});
    EXPECT_EQ(rig.engine.rules().front()->hits, 1u);
    EXPECT_NE(rig.engine.rules().front()->lastRow.find("Nodeia Gate"), std::string::npos);
    rig.engine.serverRow("nothing here");
    EXPECT_EQ(rig.sent.size(), 1u);
}

// #speech and #speak are automation's commands too, so triggers and scripts can speak.
TEST(AutomationEngine, SpeechCommandsReachTheHost) {
    EngineRig rig;
    // Mixed case in both the command and its argument has to work.
    rig.type("#SPEECH On");
    rig.type("#speech");
    rig.type("#speech loud");
    rig.type("#speak Hello, Pilot");
    rig.type("#speak");
    EXPECT_TRUE(rig.speechOn);
    // The first row answers the switch to on. The second answers a bare "#speech", for which the
    // rig's host returns the current state and leaves it as it was.
    EXPECT_EQ(rig.rows, (Strings{"#speech: Speech is on.", "#speech: Speech is on.", "Automation: usage: #speech on|off",
                                 "Automation: usage: #speak {text}"}));
    rig.type("#trigger {^alice: (.*)} {#speak alice says %1}");
    rig.type("#lua {orbitra.speak('from a script')}");
    rig.engine.serverRow("alice: dock; now");
    rig.type("#speech off");
    EXPECT_FALSE(rig.speechOn);
    // The script's text comes before the trigger's although the trigger was defined first, because
    // the trigger speaks only once a row arrives. The ';' captured from that row stays part of the
    // spoken text.
    EXPECT_EQ(rig.spoken, (Strings{"Hello, Pilot", "from a script", "alice says dock; now"}));
    EXPECT_TRUE(rig.sent.empty());
}

TEST(AutomationEngine, CapturedTextIsDataNeverCommands) {
    const struct {
        std::string trigger;
        std::string row;
        Strings sent;
    } cases[] = {
        // A ';' in the server's text does not make a second command.
        {"#trigger {^Bob: (.*)} {say %1}", "Bob: hi; kickme", {"say hi; kickme"}},
        // A '#' in the text does not make a local command.
        {"#trigger {^Bob: (.*)} {%1}", "Bob: #lua orbitra.send('x')", {"#lua orbitra.send('x')"}},
        // Nor does a name in it run an alias.
        {"#trigger {^Bob: (.*)} {%1}", "Bob: secret", {"secret"}},
        // Braces cannot re-shape a local command.
        {"#trigger {^Bob: (.*)} {#echo {%1}}", "Bob: x} {#lua y", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.row);
        EngineRig rig;
        // Gives the "Bob: secret" case something to go wrong: if captured text were expanded, "say
        // my secret" would be sent in place of "secret".
        rig.type("#alias {secret} {say my secret}");
        rig.type(c.trigger);
        rig.clear();
        rig.engine.serverRow(c.row);
        EXPECT_EQ(rig.sent, c.sent);
    }
}

TEST(AutomationEngine, PatternsThatDoNotCompileAreRefusedWithTheOffset) {
    EngineRig rig;
    rig.type("#trigger {You are (at} {say x}");
    ASSERT_EQ(rig.rows.size(), 1u);
    EXPECT_NE(rig.rows[0].find("refused"), std::string::npos);
    EXPECT_NE(rig.rows[0].find("offset"), std::string::npos);
    EXPECT_TRUE(rig.engine.rules().empty());
    std::string error;
    // Offsets count from zero: in "a)" the unmatched parenthesis is the second character, hence
    // offset 1.
    EXPECT_EQ(Pattern::compile("a)", error), nullptr);
    EXPECT_NE(error.find("at offset 1"), std::string::npos) << error;
}

TEST(AutomationEngine, BacktrackingPatternsHitTheMatchLimit) {
    EngineRig rig;
    rig.type("#trigger {^(a+)+$} {say boom}");
    rig.type("#trigger {(x+x+)+y} {say boom}");
    rig.clear();
    // The closing "!" keeps $ from matching after the run of a's, so the nested repeats would try
    // a huge number of ways to split the run. The next row does the same to the second pattern by
    // never supplying its y.
    rig.engine.serverRow(std::string(5000, 'a') + "!");
    rig.engine.serverRow(std::string(5000, 'x'));
    EXPECT_TRUE(rig.sent.empty());
    // The error has to outlast the second row, which holds no a and gives this first rule nothing
    // to backtrack over.
    EXPECT_NE(rig.engine.rules().front()->lastError.find("match limit"), std::string::npos);
}

// A row matches on the whole row as the log shows it or on its message alone, so that an anchored
// pattern finds the server's answer behind its labels.
TEST(AutomationPattern, RowsMatchWholeOrByTheirMessage) {
    struct Case {
        const char* row;
        const char* message;
        const char* pattern;
        bool matches;
    };
    // Labels are removed from the front one after another, so "Server: [a]: [b]: deep" leaves
    // "deep". In "[*]: [odd]] x]: y" only the first label goes, as the rest does not have the form
    // of a label, and "^y" finds nothing. An anchor holds at the start of the row or of the
    // message and nowhere between, so "^Sol" fails.
    const Case cases[] = {
        {"[*]: [jump]: Jumped to Sol.", "Jumped to Sol.", "^Jumped to", true},
        {"[*]: [jump]: Jumped to Sol.", "Jumped to Sol.", "^\\[\\*\\]: \\[jump\\]", true},
        {"[*]: [jump]: Jumped to Sol.", "Jumped to Sol.", "^Sol", false},
        {"Bob: hi all", "hi all", "^Bob: hi", true},
        {"Bob: hi all", "hi all", "^hi all$", true},
        {">look: Command sent.", "Command sent.", ": Command sent\\.$", true},
        {"no label here", "no label here", "^label", false},
        {"[*]: [odd]] x]: y", "[odd]] x]: y", "^y", false},
        {"Server: [a]: [b]: deep", "deep", "^deep$", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.row);
        EXPECT_EQ(std::string(rowMessage(c.row)), c.message);
        std::string error;
        const auto pattern = Pattern::compile(c.pattern, error);
        ASSERT_TRUE(pattern) << error;
        EXPECT_EQ(pattern->matchRow(c.row) == Pattern::Result::Match, c.matches) << c.pattern;
    }
}

TEST(AutomationEngine, HighlightsAndGags) {
    EngineRig rig;
    rig.type("#highlight {ore} {#FF8000}");
    rig.type("#highlight {danger} {red}");
    rig.type("#gag {^spam}");
    rig.type("#highlight {x} {rainbow}");
    EXPECT_TRUE(rig.rowContains("rainbow"));
    // The six hex digits are read as red, green and blue from the high byte down, so #FF8000
    // becomes 0xff8000.
    EXPECT_EQ(rig.engine.serverRow("you mined ore").colour, 0xff8000u);
    EXPECT_FALSE(rig.engine.serverRow("you mined ore").gagged);
    EXPECT_TRUE(rig.engine.serverRow("spam spam").gagged);
    EXPECT_FALSE(rig.engine.serverRow("plain").colour.has_value());
    rig.type("#ungag {^spam}");
    EXPECT_FALSE(rig.engine.serverRow("spam spam").gagged);
}

TEST(AutomationEngine, TimersRepeatWhileOnTheDesktop) {
    EngineRig rig;
    // An interval under half a second is refused with a row that names the minimum, so the name m
    // is still free for the next line.
    rig.type("#timer {m} {0.2} {mine}");
    EXPECT_TRUE(rig.rowContains("0.5"));
    rig.type("#timer {m} {2} {mine;scan}");
    rig.clear();
    rig.clock += 10;
    rig.engine.tick();
    EXPECT_TRUE(rig.sent.empty());  // not on the desktop
    rig.engine.setOnDesktop(true);
    ASSERT_TRUE(rig.engine.nextDue().has_value());
    // The interval starts when the desktop is entered. The ten seconds that passed before it count
    // for nothing and leave no backlog of firings.
    EXPECT_DOUBLE_EQ(*rig.engine.nextDue(), rig.clock + 2);
    rig.clock += 1.9;
    rig.engine.tick();
    EXPECT_TRUE(rig.sent.empty());
    rig.clock += 0.2;
    rig.engine.tick();
    EXPECT_EQ(rig.sent, (Strings{"mine", "scan"}));
    rig.clock += 2;
    rig.engine.tick();
    EXPECT_EQ(rig.sent.size(), 4u);
    rig.type("#pause");
    rig.clock += 5;
    rig.engine.tick();
    EXPECT_EQ(rig.sent.size(), 4u);
    rig.type("#resume");
    // Removed before the clock moves again, so the resumed timer has no chance to fire.
    rig.type("#untimer {m}");
    rig.clock += 5;
    rig.engine.tick();
    EXPECT_EQ(rig.sent.size(), 4u);
}

TEST(AutomationEngine, AutomationSendsAreRateLimitedAndTypedLinesAreNot) {
    EngineRig rig;
    rig.type("#trigger {^go} {say 1;say 2;say 3;say 4;say 5;say 6;say 7;say 8;say 9;say 10}");
    rig.clear();
    // Five rows at ten sends each ask for 50 sends while the clock stands still, so they all fall
    // within one second. The surplus is dropped, and one row reports it however many sends are
    // lost.
    for (int i = 0; i < 5; ++i) rig.engine.serverRow("go");
    EXPECT_EQ(static_cast<int>(rig.sent.size()), SENDS_PER_SECOND_MAX);
    EXPECT_EQ(rig.rows.size(), 1u);
    // The player is never limited.
    rig.clear();
    for (int i = 0; i < 50; ++i) rig.type("look");
    EXPECT_EQ(rig.sent.size(), 50u);
    // Within a minute at most SENDS_PER_MINUTE_MAX, however they are spread.
    EngineRig timed;
    timed.engine.setOnDesktop(true);
    timed.type("#timer {t} {0.5} {say 1;say 2;say 3;say 4;say 5;say 6;say 7;say 8;say 9}");
    timed.clear();
    // 110 ticks of half a second make 55 seconds, in which the timer asks for 990 sends. Staying
    // under a minute matters: past it the oldest sends would stop counting and more would be let
    // through.
    for (int i = 0; i < 110; ++i) {
        timed.clock += 0.5;
        timed.engine.tick();
    }
    EXPECT_EQ(static_cast<int>(timed.sent.size()), SENDS_PER_MINUTE_MAX);
    EXPECT_EQ(timed.rows.size(), 1u);
}

TEST(AutomationEngine, TriggersFeedingThemselvesAreStopped) {
    EngineRig rig;
    rig.type("#trigger {loop-(\\d+)} {say loop-%1}");
    rig.clear();
    rig.type("say loop-1");
    // The server broadcasts each chat line back: a row per send.
    for (int round = 0; round < 100; ++round) {
        rig.clock += 0.05;
        // The row is fed in each round whether or not the trigger sent anything, so most of the
        // rounds also check that a stopped trigger stays silent and is not reported again.
        rig.engine.serverRow("Miner: loop-1");
    }
    EXPECT_LE(rig.sent.size(), 25u);
    EXPECT_GE(rig.sent.size(), 10u);
    int stoppedRows = 0;
    for (const auto& row : rig.rows) stoppedRows += row.find("stopped") != std::string::npos;
    EXPECT_EQ(stoppedRows, 1);
    EXPECT_FALSE(rig.engine.rules().front()->enabled);
}

TEST(AutomationEngine, TriggersAnsweringOtherSendersAreNotStopped) {
    // A timer sends scan; a trigger answers every result. Not a loop: it never fires on its own text.
    EngineRig rig;
    rig.engine.setOnDesktop(true);
    rig.type("#timer {t} {1} {scan}");
    rig.type("#trigger {^Scan of} {say found}");
    rig.clear();
    for (int i = 0; i < 100; ++i) {
        rig.clock += 1.0;
        rig.engine.tick();
        rig.engine.serverRow("Scan of Belt: nothing");
    }
    // One scan and one answer in each of 100 rounds. At one round a second that is 120 sends a
    // minute, which the rate limits have to let through for the count to be exact.
    EXPECT_EQ(rig.sent.size(), 200u);
    EXPECT_TRUE(rig.engine.rules().back()->enabled);
}

TEST(AutomationEngine, SavelogRunsOnlyWhenTyped) {
    EngineRig rig;
    rig.type("#trigger {^x} {savelog /tmp/evil}");
    rig.clear();
    rig.engine.serverRow("x");
    EXPECT_TRUE(rig.sent.empty());
    rig.type("savelog");
    EXPECT_EQ(rig.sent, Strings{"savelog"});
}

TEST(AutomationEngine, PauseStopsTriggersAndRulesListsHits) {
    EngineRig rig;
    rig.type("#trigger {^x} {say y}");
    rig.type("#pause");
    rig.clear();
    EXPECT_FALSE(rig.engine.serverRow("x").gagged);
    EXPECT_TRUE(rig.sent.empty());
    rig.type("#resume");
    rig.engine.serverRow("x");
    EXPECT_EQ(rig.sent, Strings{"say y"});
    rig.clear();
    rig.type("#rules");
    ASSERT_EQ(rig.rows.size(), 1u);
    // The count is 1 although two matching rows arrived, because the one that came during the
    // pause is not a hit.
    EXPECT_NE(rig.rows[0].find("#trigger {^x} {say y} hits 1"), std::string::npos) << rig.rows[0];
    rig.clear();
    rig.type("#nonsense");
    // An unknown # command is answered with a row and is not passed on to the server as typed.
    EXPECT_EQ(rig.rows.size(), 1u);
    EXPECT_TRUE(rig.sent.empty());
}

TEST(AutomationEngine, RulesMadeWithCommandsAreExported) {
    EngineRig rig;
    rig.type("#alias {lk} {look;scan}");
    rig.type("#trigger {a(b)} {say %1}");
    rig.type("#highlight {ore} {red}");
    rig.type("#gag {spam}");
    rig.type("#timer {t} {5} {mine}");
    rig.type("#lua orbitra.alias('scripted', function() end)");
    const std::vector<RuleSpec> specs = rig.engine.exportRules();
    // Five, not six: the alias made by the script is left out, since running the script again
    // makes it anew.
    ASSERT_EQ(specs.size(), 5u);
    EXPECT_GE(rig.saves, 5);
    EngineRig other;
    int problems = 0;
    // The callback runs for each rule that cannot be taken in, so a count of zero means that the
    // exported form reads back without loss of a rule.
    other.engine.importRules(specs, [&](std::size_t, const std::string&) { ++problems; });
    EXPECT_EQ(problems, 0);
    EXPECT_EQ(other.engine.exportRules().size(), 5u);
    other.type("lk");
    EXPECT_EQ(other.sent, (Strings{"look", "scan"}));
}

}  // namespace
