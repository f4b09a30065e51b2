// The command line's parser, its local commands and the command log.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Config.h"
#include "Core/Game.h"
#include "UI/CommandLine.h"
#include "support/GameTestAccess.h"
#include "support/OutputCapture.h"

using ROZUdeduz::Core::Game;
using ROZUdeduz::Core::GameTestAccess;
using ROZUdeduz::UI::CommandLine;

namespace {

// Follows a typed line from text to logged row. The parser splits it into a lowercased name and
// its arguments, and both go with the original line into the interpreter, whose effect is read
// back from the log. The other tests cover the log's size limit, its literal text, the input
// buffer and the help rows. rows() does the reading back and also expects each entry's command
// field to be empty, because the joined "command: output" text sits wholly in the output field.
std::vector<std::string> rows(const CommandLine& commandLine) {
    std::vector<std::string> out;
    for (const auto& entry : commandLine.getCommandHistory()) {
        EXPECT_EQ(entry.command, "");
        out.push_back(entry.output);
    }
    return out;
}

struct ParseCase {
    const char* line;
    std::string name;
    std::vector<std::string> args;
    // GoogleTest finds this friend by argument-dependent lookup and shows the quoted line in
    // failure messages instead of the raw bytes of the struct.
    friend void PrintTo(const ParseCase& c, std::ostream* os) { *os << '"' << c.line << '"'; }
};

class ParseFullCommand : public ::testing::TestWithParam<ParseCase> {};

TEST_P(ParseFullCommand, SplitsAndLowercasesTheName) {
    const ParseCase& c = GetParam();
    CommandLine commandLine;
    // Starts empty, which is why the blank lines in the table expect an empty name: without a word
    // the parser leaves the old text in place.
    std::string name;
    const std::vector<std::string> args = commandLine.parseFullCommand(c.line, name);
    EXPECT_EQ(name, c.name);
    EXPECT_EQ(args, c.args);
}

// Spaces, tabs and newlines all separate words, and a run of them counts once, so "help\tme\nnow"
// gives "help" with {"me", "now"}. Only the name is lowercased; arguments keep their case. When
// adding bytes as hex escapes, mind the next letter: R or X ends the escape, but A to F would
// become part of it.
INSTANTIATE_TEST_SUITE_P(
    Lines, ParseFullCommand,
    ::testing::Values(ParseCase{"", "", {}}, ParseCase{"     ", "", {}}, ParseCase{"\t\n", "", {}}, ParseCase{"CLEARLOG", "clearlog", {}},
                      ParseCase{"Cllg extra words", "cllg", {"extra", "words"}}, ParseCase{"Move North", "move", {"North"}},
                      ParseCase{"  say   Hello    World  ", "say", {"Hello", "World"}}, ParseCase{"help\tme\nnow", "help", {"me", "now"}},
                      ParseCase{"Character.DB", "character.db", {}}, ParseCase{"MiXeD CaSe ArGs", "mixed", {"CaSe", "ArGs"}},
                      // Only A to Z change: digits, punctuation and bytes above 0x7F stay as they are.
                      ParseCase{"GO_2! \xC3\x84Rg", "go_2!", {"\xC3\x84Rg"}}, ParseCase{"\xC3\x84X", "\xC3\x84x", {}}));

// The name is both input and output. A caller that reuses one string for several lines would get
// the former command's name again after a blank line, so it should pass a fresh string each time.
TEST(ParseFullCommandName, WithoutAnyWordTheNameKeepsItsPreviousTextLowercased) {
    CommandLine commandLine;
    std::string name = "Previous";
    EXPECT_TRUE(commandLine.parseFullCommand("   ", name).empty());
    EXPECT_EQ(name, "previous");
}

// The log keeps far more than the ten rows "cmd.exe" shows at first (it scrolls back through them):
// the newest 10,000.
TEST(CommandLog, KeepsTheNewestTenThousandRowsAsCommandColonOutput) {
    CommandLine commandLine;
    // Eleven rows are one more than the ten shown at first, so a log cut to the visible rows would
    // already fail here.
    for (int i = 1; i <= 11; ++i) commandLine.addLogEntry("c" + std::to_string(i), "o" + std::to_string(i));
    std::vector<std::string> log = rows(commandLine);
    ASSERT_EQ(log.size(), 11u);
    EXPECT_EQ(log.front(), "c1: o1");
    // Continues to one row past the limit: of 10,001 rows added, 10,000 stay, "c1" drops out and
    // "c2" becomes the oldest.
    for (int i = 12; i <= 10001; ++i) commandLine.addLogEntry("c" + std::to_string(i), "o" + std::to_string(i));
    log = rows(commandLine);
    ASSERT_EQ(log.size(), ROZUdeduz::COMMAND_LOG_MAX_ROWS);
    EXPECT_EQ(log.front(), "c2: o2");
    EXPECT_EQ(log.back(), "c10001: o10001");
    // Counts the rows ever added, so it goes on rising when old rows drop out and can't be used as
    // the log's size.
    EXPECT_EQ(commandLine.logRowsAdded(), 10001u);
}

TEST(CommandLog, KeepsServerTextLiterally) {
    CommandLine commandLine;
    // Percent signs must not be taken as a format, and the blank line inside the output must
    // neither split the row nor vanish.
    commandLine.addLogEntry("%s%n", "a\n\nb %d");
    EXPECT_EQ(rows(commandLine), std::vector<std::string>{"%s%n: a\n\nb %d"});
}

TEST(CommandLineBuffer, CollectsTextInputWhileVisible) {
    CommandLine commandLine;
    EXPECT_TRUE(commandLine.isVisible());
    commandLine.handleTextInput("ab");
    commandLine.handleTextInput("c");
    // A null pointer is accepted and leaves the buffer as it was.
    commandLine.handleTextInput(nullptr);
    EXPECT_EQ(commandLine.getCommandBuffer(), "abc");
}

// A typed line goes through the parser and the interpreter, as the "cmd.exe" window does it. The
// Game has no session here, so every command that would be sent gets the not-connected row.
struct InterpretCase {
    const char* line;
    // A first element of "<cleared>" means that the earlier row is gone too; the rows after the
    // marker are then the whole log.
    std::vector<std::string> rowsAfter;  // rows added to the log that held one row "x: y"
    friend void PrintTo(const InterpretCase& c, std::ostream* os) { *os << '"' << c.line << '"'; }
};

class InterpretCommand : public ::testing::TestWithParam<InterpretCase> {};

constexpr const char* NOT_CONNECTED = "Error: Not connected to server. Cannot send command.";

TEST_P(InterpretCommand, RunsLocalCommandsAndHandsTheRestOn) {
    const InterpretCase& c = GetParam();
    Game game(false, "127.0.0.1", 12345);
    CommandLine& commandLine = GameTestAccess::commandLine(game);
    // This row tells clearing from mere silence: it must vanish after "clearlog" and stay first
    // after the other commands.
    commandLine.addLogEntry("x", "y");
    orbitra_test::OutputCapture capture;

    std::string name;
    const std::string line = c.line;
    const std::vector<std::string> args = commandLine.parseFullCommand(line, name);
    // The returned string is empty in every case, so what the user gets to see is checked through
    // the log.
    EXPECT_EQ(commandLine.interpretCommand(name, args, line, &game), "");

    std::vector<std::string> expected;
    // {"<cleared>"} becomes an empty expected log, while {NOT_CONNECTED} becomes the seeded row
    // followed by the error row.
    if (!c.rowsAfter.empty() && c.rowsAfter.front() == "<cleared>") {
        expected.assign(c.rowsAfter.begin() + 1, c.rowsAfter.end());
    } else {
        expected.push_back("x: y");
        expected.insert(expected.end(), c.rowsAfter.begin(), c.rowsAfter.end());
    }
    EXPECT_EQ(rows(commandLine), expected);
    EXPECT_EQ(capture.err(), "");
}

// "scan" and "helpme" begin like the local "s" and "help" but must be handed on, so local names
// match as whole words only. Blank lines are handed on as well, with an empty name.
INSTANTIATE_TEST_SUITE_P(Lines, InterpretCommand,
                         ::testing::Values(InterpretCase{"CLEARLOG", {"<cleared>"}}, InterpretCase{"Cllg", {"<cleared>"}},
                                           InterpretCase{"clearlog and more words", {"<cleared>"}},
                                           InterpretCase{"s", {"s: Usage: say <message> or s <message>"}},
                                           InterpretCase{"SAY", {"say: Usage: say <message> or s <message>"}},
                                           InterpretCase{"say hi", {NOT_CONNECTED}}, InterpretCase{"Move North", {NOT_CONNECTED}},
                                           InterpretCase{"", {NOT_CONNECTED}}, InterpretCase{"    ", {NOT_CONNECTED}},
                                           InterpretCase{"scan", {NOT_CONNECTED}}, InterpretCase{"helpme", {NOT_CONNECTED}}));

// The first row names the whole typed line; the rows after it list the local commands, the keys,
// the automation commands and where the server's own commands come from.
TEST(Help, ListsTheLocalCommandsAndTheKeys) {
    for (const std::string line : {"help me", "HLP"}) {
        SCOPED_TRACE(line);
        // A new command line for each spelling, so the four rows counted below come from one help
        // command alone.
        CommandLine commandLine;
        std::string name;
        const std::vector<std::string> args = commandLine.parseFullCommand(line, name);
        commandLine.interpretCommand(name, args, line, nullptr);
        const std::vector<std::string> shown = rows(commandLine);
        ASSERT_EQ(shown.size(), 4u);
        EXPECT_EQ(shown[0], line + ": Available commands:\n");
        std::string rest;
        // Joins the rows after the first, so the check doesn't depend on which row mentions a
        // word.
        for (std::size_t i = 1; i < shown.size(); ++i) rest += shown[i] + "\n";
        for (const char* mention : {"clearlog", "cllg", "help", "hlp", "say <message>", "savelog [file]", "character.db", "Up/Down",
                                    "Ctrl-R", "Ctrl-G", "Escape", "Tab", "server", "#alias", "#trigger", "#pause", "Ctrl-P", "#lua"}) {
            EXPECT_NE(rest.find(mention), std::string::npos) << mention;
        }
    }
}

// With a null Game, "scan a" and "say a" leave no row, not even the not-connected one. The usage
// row needs no Game and still appears.
TEST(InterpretCommandWithoutGame, LocalCommandsStillWork) {
    CommandLine commandLine;
    commandLine.interpretCommand("s", {}, "s", nullptr);
    commandLine.interpretCommand("scan", {"a"}, "scan a", nullptr);
    commandLine.interpretCommand("say", {"a"}, "say a", nullptr);
    EXPECT_EQ(rows(commandLine), std::vector<std::string>{"s: Usage: say <message> or s <message>"});
}

}  // namespace
