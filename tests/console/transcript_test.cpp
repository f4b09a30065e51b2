// The session transcript: row kinds, the bound, the cached filter and saving to a file.
#include "Console/Transcript.h"

#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "Console/StateFiles.h"
#include "support/ScopedEnv.h"
#include "support/TempDir.h"

namespace {

using namespace ROZUdeduz::Console;
namespace fs = std::filesystem;

using orbitra_test::readFile;

// The filter computed the slow way, for comparison with the cached one.
std::vector<std::size_t> filterByHand(const Transcript& transcript, const std::string& needle) {
    // Folds A to Z and nothing else. Bytes of multi-byte UTF-8 characters pass unchanged, which is
    // why Ö and ö stay different.
    auto lower = [](std::string text) {
        for (char& c : text) {
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        }
        return text;
    };
    std::vector<std::size_t> indexes;
    const std::string lowNeedle = lower(needle);
    for (std::size_t i = 0; i < transcript.rows().size(); ++i) {
        // An empty needle is found at position 0 of any text, so it selects all rows. The indexes
        // are positions among the rows now held, not numbers counted since the start.
        if (lower(transcript.rows()[i].text).find(lowNeedle) != std::string::npos) indexes.push_back(i);
    }
    return indexes;
}

TEST(Transcript, RowsAreCommandAndOutputWithTheirKind) {
    struct Case {
        const char* command;
        const char* output;
        // Left empty to call the two-argument add(), which works out the kind from the command
        // alone.
        std::optional<RowKind> given;
        std::string text;
        RowKind kind;
    };
    // The "[ ]" case passes Chat and still expects Refused, so the command's mark wins over the
    // given kind. The mark must match whole: "[**]" is Other. A line feed in the output does not
    // split the row.
    const std::vector<Case> cases = {
        {"[*]", "[mine]: Mined 3 ore.", std::nullopt, "[*]: [mine]: Mined 3 ore.", RowKind::Acknowledged},
        {"[ ]", "[warp]: No such system.", RowKind::Chat, "[ ]: [warp]: No such system.", RowKind::Refused},
        {"Error", "Failed to send command (serialization).", std::nullopt, "Error: Failed to send command (serialization).",
         RowKind::Error},
        {"Alice", "hello %s", RowKind::Chat, "Alice: hello %s", RowKind::Chat},
        {">mine", "Command sent.", std::nullopt, ">mine: Command sent.", RowKind::Other},
        {"[**]", "not an acknowledgement", std::nullopt, "[**]: not an acknowledgement", RowKind::Other},
        {"help", "Available commands:\n  say <message>", std::nullopt, "help: Available commands:\n  say <message>", RowKind::Other},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        Transcript transcript;
        if (c.given) {
            transcript.add(c.command, c.output, *c.given);
        } else {
            transcript.add(c.command, c.output);
        }
        ASSERT_EQ(transcript.rows().size(), 1u);
        EXPECT_EQ(transcript.rows().front().text, c.text);
        EXPECT_EQ(transcript.rows().front().kind, c.kind);
        EXPECT_EQ(transcript.addedCount(), 1u);
    }
}

TEST(Transcript, KeepsTheNewestRows) {
    Transcript transcript;
    // Five rows too many: rows 0 to 4 are dropped and "row 5" becomes the oldest. addedCount()
    // still counts the dropped ones.
    const std::size_t total = TRANSCRIPT_MAX_ROWS + 5;
    for (std::size_t i = 0; i < total; ++i) transcript.add("row " + std::to_string(i), "x");
    EXPECT_EQ(transcript.rows().size(), TRANSCRIPT_MAX_ROWS);
    EXPECT_EQ(transcript.rows().front().text, "row 5: x");
    EXPECT_EQ(transcript.rows().back().text, "row " + std::to_string(total - 1) + ": x");
    EXPECT_EQ(transcript.addedCount(), total);
}

class TranscriptFilter : public ::testing::Test {
protected:
    // The tests below name these rows by position, 0 to 4, so adding or reordering rows here
    // changes their expected indexes.
    void SetUp() override {
        transcript.add("[*]", "[mine]: Mined 3 ore.");
        transcript.add(">warp Ölfus", "Command sent.");
        transcript.add("Alice", "anyone near %s%n?", RowKind::Chat);
        transcript.add("help", "Available commands:\n  savelog [file]");
        transcript.add("Error", "Not connected.");
    }
    Transcript transcript;
};

TEST_F(TranscriptFilter, MatchesSubstringsIgnoringAsciiCase) {
    struct Case {
        std::string needle;
        std::vector<std::size_t> rows;
    };
    // The search runs over the joined text, so a needle may span the ": " between command and
    // output, or a line feed. The last needle is a whole row plus one character, and must match
    // nothing.
    const std::vector<Case> cases = {
        {"", {0, 1, 2, 3, 4}},
        {"MINE", {0}},
        {"command", {1, 3}},
        {"ÖLFUS", {1}},       // ASCII letters fold, the rest must match as typed
        {"ölfus", {}},        // no folding outside ASCII
        {"%s%n", {2}},        // format characters are plain text
        {"alice: any", {2}},  // across the command and its output
        {"commands:\n  save", {3}},
        {"error: not connected.!", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.needle);
        EXPECT_EQ(transcript.filtered(c.needle), c.rows);
    }
}

TEST_F(TranscriptFilter, FollowsNewRowsAndTheBound) {
    const std::string needle = "Mine";
    EXPECT_EQ(transcript.filtered(needle), (std::vector<std::size_t>{0}));
    // Equal addresses show that a repeated question returns a reference to the stored result, not
    // a fresh vector.
    EXPECT_EQ(&transcript.filtered(needle), &transcript.filtered(needle));

    transcript.add("[*]", "[MINE]: Mined 1 ore.");
    transcript.add("Bob", "hi", RowKind::Chat);
    // The fixture's rows end at 4, so the new match is row 5; Bob's row is 6 and does not match.
    EXPECT_EQ(transcript.filtered(needle), (std::vector<std::size_t>{0, 5}));

    // Up to the bound, then past it: the oldest rows (the first match among them) go.
    for (std::size_t i = 0; transcript.rows().size() < TRANSCRIPT_MAX_ROWS; ++i) {
        transcript.add(i % 3 == 0 ? "mine" : "scan", std::to_string(i));
    }
    // From here on the expected list is too long to write out, so the cached answer is compared
    // with one computed from scratch.
    EXPECT_EQ(transcript.filtered(needle), filterByHand(transcript, needle));
    // Each add now pushes out one old row. Four adds drop rows 0 to 3, which leaves the former row
    // 4 at the front.
    for (int i = 0; i < 4; ++i) transcript.add(i % 2 ? "mine" : "scan", "past the bound");
    EXPECT_EQ(transcript.rows().front().text, "Error: Not connected.");
    EXPECT_EQ(transcript.filtered(needle), filterByHand(transcript, needle));
    // The match at 0 is gone and the one at 5 has moved to 5 - 4 = 1. Stored indexes must
    // therefore shift with each dropped row.
    EXPECT_EQ(transcript.filtered(needle).front(), 1u);  // the second match, moved up

    // Another needle in between, then back: each answer is about the rows now held.
    transcript.add("mine", "one more");
    EXPECT_EQ(transcript.filtered("scan"), filterByHand(transcript, "scan"));
    // Added while the other needle was the last one asked for, so an answer remembered for the
    // first needle would miss this row.
    transcript.add("mine", "and another");
    EXPECT_EQ(transcript.filtered(needle), filterByHand(transcript, needle));

    // More rows than the bound since the last look: every row held is new.
    for (std::size_t i = 0; i < TRANSCRIPT_MAX_ROWS + 3; ++i) transcript.add(i % 5 == 0 ? "MINE" : "scan", "all new");
    EXPECT_EQ(transcript.filtered(needle), filterByHand(transcript, needle));
    EXPECT_EQ(transcript.filtered("").size(), TRANSCRIPT_MAX_ROWS);
}

class TranscriptSave : public ::testing::Test {
protected:
    // TZ is already set here, since members are built before SetUp runs; tzset makes the C library
    // read it again.
    void SetUp() override {
        ::tzset();
        // A clock one second further at each row, from 2023-11-14 22:13:20 UTC.
        transcript.setClock([this] { return std::chrono::system_clock::from_time_t(1700000000 + ticks++); });
        transcript.add("Alice", "%s%n%x %d", RowKind::Chat);
        transcript.add("help", "Available commands:\n  help\n  savelog [file]");
        // The next rows are the edge cases for saving: text already ending in a line feed, a tab
        // and carriage return, an empty output, and non-ASCII text flagged as a mention by the
        // last argument.
        transcript.add("help", "ends in a line feed\n");
        transcript.add("[*]", "[warp]: Warped to Ölfus.\tok\r");
        transcript.add("Error", "");
        transcript.add("太郎", "こんにちは、Pilotさん", RowKind::Chat, true);
    }
    // Saved times are local times, so the expected 22:13:20 holds only with the zone fixed to UTC.
    orbitra_test::ScopedEnv zone{"TZ", "UTC"};
    orbitra_test::TempDir dir;
    Transcript transcript;
    // Read and advanced by the clock that SetUp installs, once per row: row n gets 1700000000 + n.
    std::time_t ticks = 0;
};

TEST_F(TranscriptSave, WritesEveryRowAsReceivedAfterItsTimeAndMarksMentions) {
    const fs::path file = dir.path() / "new" / "folder" / "session.log";
    dir.write("old.log", "old contents\n");
    // Each line of a row begins with the row's time; a mention row is marked; the rest is the row's bytes.
    const std::string expected =
        "22:13:20 Alice: %s%n%x %d\n"
        "22:13:21 help: Available commands:\n22:13:21   help\n22:13:21   savelog [file]\n"
        "22:13:22 help: ends in a line feed\n"
        "22:13:23 [*]: [warp]: Warped to Ölfus.\tok\r\n"
        "22:13:24 Error: \n"
        "22:13:25 [mention] 太郎: こんにちは、Pilotさん\n";
    // The first target needs two new folders, the second already has contents. Equal results show
    // that save() creates missing folders and replaces a file instead of appending to it.
    for (const fs::path& target : {file, dir.path() / "old.log"}) {
        SCOPED_TRACE(target.string());
        std::string error;
        ASSERT_TRUE(transcript.save(target, error)) << error;
        // The row that already ends in a line feed gets no second one, while the empty "Error: "
        // row still gets its own line.
        EXPECT_EQ(readFile(target), expected);
    }
    // Saving does not use up the rows, so the same transcript can be saved again.
    EXPECT_EQ(transcript.rows().size(), 6u);
}

TEST_F(TranscriptSave, RowsKeepTheirTimeKindAndMention) {
    struct Expected {
        const char* text;
        RowKind kind;
        std::time_t time;
        bool mention;
    };
    const std::vector<Expected> expected = {
        {"Alice: %s%n%x %d", RowKind::Chat, 1700000000, false},
        {"help: Available commands:\n  help\n  savelog [file]", RowKind::Other, 1700000001, false},
        {"help: ends in a line feed\n", RowKind::Other, 1700000002, false},
        {"[*]: [warp]: Warped to Ölfus.\tok\r", RowKind::Acknowledged, 1700000003, false},
        {"Error: ", RowKind::Error, 1700000004, false},
        {"太郎: こんにちは、Pilotさん", RowKind::Chat, 1700000005, true},
    };
    ASSERT_EQ(transcript.rows().size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(expected[i].text);
        // The row's text carries neither time nor mention mark; save() adds both while writing.
        EXPECT_EQ(transcript.rows()[i].text, expected[i].text);
        EXPECT_EQ(transcript.rows()[i].kind, expected[i].kind);
        EXPECT_EQ(std::chrono::system_clock::to_time_t(transcript.rows()[i].time), expected[i].time);
        EXPECT_EQ(transcript.rows()[i].mention, expected[i].mention);
    }
    EXPECT_EQ(clockTime(transcript.rows()[5].time), "22:13:25");

    // Without a clock of its own the transcript stamps rows with the system's time.
    Transcript plain;
    // Taken just before the add, so the stamp must lie between this reading and the one after it.
    const auto before = std::chrono::system_clock::now();
    plain.add("Server", "Welcome");
    EXPECT_GE(plain.rows().back().time, before);
    EXPECT_LE(plain.rows().back().time, std::chrono::system_clock::now());
}

TEST_F(TranscriptSave, AnUnwritablePathFailsWithAReasonAndKeepsTheRows) {
    const fs::path inTheWay = dir.path() / "in-the-way";
    fs::create_directory(inTheWay);
    // Something inside the folder makes it visible at the end if a failed save removed or emptied
    // it.
    dir.write("in-the-way/keep.txt", "kept");
    const fs::path regular = dir.write("regular.txt", "not a folder");
    struct Case {
        const char* what;
        fs::path file;
    };
    const std::vector<Case> cases = {
        {"a folder where the file should be", inTheWay},
        {"a file where a folder should be", fs::path(regular) / "session.log"},
        {"a file where a parent folder should be", fs::path(regular) / "logs" / "session.log"},
        {"no path at all", fs::path()},
    };
    // A copy, not a reference, so the comparisons below are against the rows as they were before
    // the failed saves.
    const auto before = transcript.rows();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string error;
        EXPECT_FALSE(transcript.save(c.file, error));
        EXPECT_FALSE(error.empty());
        // The empty path has nothing to name, so there only a non-empty reason is required.
        if (!c.file.empty()) {
            EXPECT_NE(error.find(dir.path().string()), std::string::npos) << error;  // names the path
        }
        ASSERT_EQ(transcript.rows().size(), before.size());
        for (std::size_t i = 0; i < before.size(); ++i) EXPECT_EQ(transcript.rows()[i].text, before[i].text);
    }
    EXPECT_EQ(readFile(inTheWay / "keep.txt"), "kept");
    EXPECT_EQ(readFile(regular), "not a folder");
    // The two entries are in-the-way and regular.txt, so the failed saves left no new folders
    // either.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 2);  // no temporary file left
    // Only keep.txt: nothing was written into the folder that stood in the file's place.
    EXPECT_EQ(std::distance(fs::directory_iterator(inTheWay), fs::directory_iterator()), 1);
}

TEST_F(TranscriptSave, DefaultPathIsADatedFileUnderTheStateFolder) {
    const orbitra_test::ScopedEnv state("XDG_STATE_HOME", dir.path().string());
    const orbitra_test::ScopedEnv zone("TZ", "UTC");
    ::tzset();
    const std::time_t when = 1700000000;  // 2023-11-14 22:13:20 UTC
    const fs::path logs = dir.path() / "orbitra" / "logs";

    // All three names come from the same moment, so only the suffix can tell them apart; the first
    // has none and counting starts at 2.
    const std::vector<std::string> names = {"orbitra-20231114-221320.log", "orbitra-20231114-221320-2.log",
                                            "orbitra-20231114-221320-3.log"};
    // The order matters: each name is free only until its file is saved, and the next call skips
    // the ones already on disk. Without the save, the first name would come back each time.
    for (const std::string& name : names) {
        const fs::path path = Transcript::defaultSavePath(stateDirectory(), when);
        EXPECT_EQ(path, logs / name);
        std::string error;
        ASSERT_TRUE(transcript.save(path, error)) << error;  // creates the logs folder the first time
        EXPECT_TRUE(fs::is_regular_file(logs / name));
    }
    // With no state folder there is no default path, and save() refuses an empty path with a
    // reason.
    EXPECT_TRUE(Transcript::defaultSavePath(fs::path(), when).empty());
}

}  // namespace
