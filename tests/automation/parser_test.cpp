// The automation language's text rules as a table: '#' commands with braced and bare arguments,
// bodies split at ';' outside braces, %-values, colours.
#include "Automation/Parser.h"

#include <gtest/gtest.h>

using namespace ROZUdeduz::Automation;

namespace {

// The name is matched without regard to case and comes back in lower case. A braced argument loses
// its outer braces and keeps the nested ones. rest is the text after the name; it loses its braces
// only when one pair encloses all of it, so "{^spam}" becomes "^spam" but "{lk} {look;scan}" stays
// as written.
TEST(AutomationParser, LocalCommands) {
    const struct {
        std::string line;
        std::string name;
        std::vector<std::string> args;
        std::string rest;
        bool bad;
    } cases[] = {
        {"#alias {lk} {look;scan}", "alias", {"lk", "look;scan"}, "{lk} {look;scan}", false},
        {"#ALIAS lk look", "alias", {"lk", "look"}, "lk look", false},
        {"#trigger {You are at [A-Za-z ]+ in ([A-Za-z]+)} {say here %1}",
         "trigger",
         {"You are at [A-Za-z ]+ in ([A-Za-z]+)", "say here %1"},
         "{You are at [A-Za-z ]+ in ([A-Za-z]+)} {say here %1}",
         false},
        {"#alias {a} {#trigger {x} {say {nested}}}",
         "alias",
         {"a", "#trigger {x} {say {nested}}"},
         "{a} {#trigger {x} {say {nested}}}",
         false},
        {"#lua orbitra.send('who')", "lua", {"orbitra.send('who')"}, "orbitra.send('who')", false},
        {"#lua {x = 1; y = 2}", "lua", {"x = 1; y = 2"}, "x = 1; y = 2", false},
        {"#rules", "rules", {}, "", false},
        {"  #pause  ", "pause", {}, "", false},
        {"#timer {mine} {5} {mine}", "timer", {"mine", "5", "mine"}, "{mine} {5} {mine}", false},
        {"#gag {^spam}", "gag", {"^spam"}, "^spam", false},
        {"#alias {a} {unclosed", "alias", {}, "", true},
        {"#alias a} b", "alias", {}, "", true},
        {"#", "", {}, "", true},
        {"# alias", "", {}, "", true},
        {"#alias {} {}", "alias", {"", ""}, "{} {}", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        const LocalCommand parsed = parseLocalCommand(c.line);
        EXPECT_EQ(!parsed.error.empty(), c.bad) << parsed.error;
        // For bad lines only the presence of an error is checked; the name, args and rest given in
        // those entries are never compared.
        if (c.bad) continue;
        EXPECT_EQ(parsed.name, c.name);
        EXPECT_EQ(parsed.args, c.args);
        EXPECT_EQ(parsed.rest, c.rest);
    }
}

// Pieces are trimmed and empty ones dropped, so " look ; ; scan ;" gives two commands. Unbalanced
// braces give an error and no commands at all, not the part that could be read.
TEST(AutomationParser, BodiesSplitAtSemicolonsOutsideBraces) {
    const struct {
        std::string body;
        std::vector<std::string> commands;
        bool bad;
    } cases[] = {
        {"look;scan", {"look", "scan"}, false},
        {" look ; ; scan ;", {"look", "scan"}, false},
        {"#trigger {a;b} {say x;say y};look", {"#trigger {a;b} {say x;say y}", "look"}, false},
        {"", {}, false},
        {"say {a", {}, true},
        {"say a}", {}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        std::string error;
        EXPECT_EQ(splitCommands(c.body, &error), c.commands);
        EXPECT_EQ(!error.empty(), c.bad);
    }
}

TEST(AutomationParser, Values) {
    // Index 0 is the whole text, trimmed at its ends but with its inner spaces kept; the words
    // follow from 1. Index 4 lies past the last word and must still exist, as an empty string.
    const std::vector<std::string> values = aliasValues("  Nodeia   Belt two ");
    EXPECT_EQ(values[0], "Nodeia   Belt two");
    EXPECT_EQ(values[1], "Nodeia");
    EXPECT_EQ(values[2], "Belt");
    EXPECT_EQ(values[3], "two");
    EXPECT_EQ(values[4], "");
    const struct {
        std::string text;
        std::string out;
    } cases[] = {
        {"warp %1 %2", "warp Nodeia Belt"},
        {"say %0", "say Nodeia   Belt two"},
        {"100%% sure %9", "100% sure "},
        {"%", "%"},
        {"%x %", "%x %"},
        {"%%1", "%1"},
    };
    // "%%" is consumed as a pair, so "%%1" gives "%1" and the 1 is not taken for a value. A %
    // before another character or at the end stays, and %9 without a ninth word becomes nothing.
    for (const auto& c : cases) EXPECT_EQ(substitute(c.text, values), c.out) << c.text;
}

TEST(AutomationParser, Colours) {
    EXPECT_EQ(parseColour("#FF8000"), 0xff8000u);
    EXPECT_EQ(parseColour("#00ff00"), 0x00ff00u);
    EXPECT_EQ(parseColour("Red"), parseColour("red"));
    EXPECT_TRUE(parseColour("gray").has_value());
    EXPECT_FALSE(parseColour("#12345").has_value());
    // The length is right here, but g is not a hex digit; the line above fails on length alone.
    EXPECT_FALSE(parseColour("#12345g").has_value());
    EXPECT_FALSE(parseColour("rainbow").has_value());
    // Colours are written back in lower case, so "#FF8000" returns as "#ff8000".
    EXPECT_EQ(colourText(0xff8000), "#ff8000");
}

}  // namespace
