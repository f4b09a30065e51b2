// HistoryStore: the file's name for hostile user names, its round trip, compaction, appends from
// two processes at once, and every kind of bad file (each one warning naming the file, the good
// lines kept, the file never lost).
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <functional>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "Console/HistoryStore.h"
#include "Console/StateFiles.h"
#include "support/OutputCapture.h"
#include "support/ScopedEnv.h"
#include "support/TempDir.h"

namespace fs = std::filesystem;
using ROZUdeduz::Console::HistoryStore;
using ROZUdeduz::Console::stateDirectory;

namespace {

using orbitra_test::readFile;

std::vector<std::string> fileLines(const fs::path& file) {
    std::vector<std::string> lines;
    std::istringstream in(readFile(file));
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

std::string joined(const std::vector<std::string>& lines) {
    std::string text;
    for (const auto& line : lines) text += line + "\n";
    return text;
}

std::vector<std::string> numbered(const std::string& stem, int count) {
    std::vector<std::string> lines;
    for (int i = 0; i < count; ++i) lines.push_back(stem + std::to_string(i));
    return lines;
}

// State files go to a fresh folder through $XDG_STATE_HOME, as the client finds it.
class HistoryStoreTest : public ::testing::Test {
protected:
    fs::path historyFile(const std::string& user = "alice") const {
        return HistoryStore::pathFor(stateDirectory(), "localhost", 4000, user);
    }
    // A history file with `contents`, its folder made first.
    fs::path writeHistory(const std::string& contents) const {
        const fs::path file = historyFile();
        fs::create_directories(file.parent_path());
        std::ofstream(file, std::ios::binary) << contents;
        return file;
    }

    orbitra_test::TempDir dir_;
    orbitra_test::ScopedEnv stateHome_{"XDG_STATE_HOME", (dir_.path() / "state").string()};
};

TEST_F(HistoryStoreTest, FileNamesStayInTheirFolderAndApart) {
    struct Name {
        std::string server;
        uint16_t port;
        std::string user;
    };
    std::vector<Name> names = {
        {"localhost", 4000, "alice"},
        {"localhost", 4000, "Alice"},
        {"localhost", 4000, "../x"},
        {"localhost", 4000, ".."},
        {"localhost", 4000, "."},
        {"localhost", 4000, ".hidden"},
        {"localhost", 4000, "a/b"},
        {"localhost", 4000, "a%2Fb"},
        {"localhost", 4000, ""},
        {"localhost", 4000, std::string("a\0b", 3)},
        {"localhost", 4000, std::string("a\0c", 3)},
        {"localhost", 4000, "line\nfeed"},
        {"localhost", 4000, "\xc3\xbc"},  // ü
        {"localhost", 4000, std::string(300, 'x')},
        {"localhost", 4000, std::string(299, 'x') + "y"},
        {"localhost", 4000, std::string(200, '%')},
        {"localhost", 4000, std::string(200, '/')},
        {"localhost", 4000, std::string(4000, 'a')},
        {"localhost", 4001, "alice"},
        {"a_1", 2, "b"},  // these two must not meet at "a_1_2_b"
        {"a", 1, "2_b"},
        {".evil", 4000, "u"},
        {"", 4000, "u"},
        {"../../etc", 4000, "passwd"},
    };
    const fs::path state = stateDirectory();
    std::set<std::string> fileNames;
    for (const Name& n : names) {
        const fs::path file = HistoryStore::pathFor(state, n.server, n.port, n.user);
        const std::string name = file.filename().string();
        SCOPED_TRACE(name);
        EXPECT_EQ(file.parent_path(), state / "history");
        EXPECT_NE(name.front(), '.');
        EXPECT_TRUE(name.ends_with(".txt"));
        EXPECT_LE(name.size(), HistoryStore::FILE_NAME_MAX);
        EXPECT_EQ(name.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789._-%~"), std::string::npos);
        EXPECT_TRUE(fileNames.insert(name).second) << "two names share a file";
        EXPECT_EQ(HistoryStore::pathFor(state, n.server, n.port, n.user), file);

        // The name is usable as it is: the file, its lock and its temporary file all fit.
        HistoryStore store(file, 3);
        for (int i = 0; i < 6; ++i) store.append("line " + std::to_string(i));
        EXPECT_EQ(store.load(), (std::vector<std::string>{"line 3", "line 4", "line 5"}));
    }
    // Nothing landed outside the history folder.
    std::vector<fs::path> top;
    for (const auto& entry : fs::directory_iterator(state)) top.push_back(entry.path());
    EXPECT_EQ(top, std::vector<fs::path>{state / "history"});

    EXPECT_TRUE(HistoryStore::pathFor({}, "localhost", 4000, "alice").empty());
}

TEST_F(HistoryStoreTest, RoundTrip) {
    const std::vector<std::string> lines = {
        "mine",
        "say h\xc3\xa9llo w\xc3\xb6rld",  // UTF-8 kept as it is
        "50% done %s %n",
        "tab\there  ",
        std::string(1000, 'a'),
        [] {
            std::string s;
            for (int i = 0; i < 500; ++i) s += "\xc3\xa9";  // é: 1,000 bytes
            return s;
        }(),
        "mine",
    };
    const fs::path file = historyFile();
    ASSERT_FALSE(fs::exists(file.parent_path()));
    orbitra_test::OutputCapture capture;
    {
        HistoryStore store(file);
        EXPECT_TRUE(store.load().empty());  // a missing file is no warning
        for (const auto& line : lines) store.append(line);
        // Lines the file could not give back are not written.
        for (const std::string& line :
             {std::string(), std::string("two\nlines"), std::string("nul\0byte", 8), std::string(1001, 'a'), std::string("bad \xff")})
            store.append(line);
    }
    EXPECT_EQ(readFile(file), joined(lines));
    EXPECT_EQ(HistoryStore(file).load(), lines);
    EXPECT_TRUE(warnings(capture).empty());
    EXPECT_EQ(fs::status(file).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
}

TEST_F(HistoryStoreTest, AppendsCompactTheFileKeepingTheNewestInOrder) {
    const fs::path file = historyFile();
    HistoryStore store(file, 10);
    const std::vector<std::string> appended = numbered("line ", 45);
    for (std::size_t i = 0; i < appended.size(); ++i) {
        store.append(appended[i]);
        const auto now = fileLines(file);
        ASSERT_LE(now.size(), 20u) << "after " << i + 1 << " appends";
        ASSERT_GE(now.size(), std::min<std::size_t>(10, i + 1));
        // The file holds the newest lines, in order.
        ASSERT_EQ(now, std::vector<std::string>(appended.begin() + static_cast<std::ptrdiff_t>(i + 1 - now.size()),
                                                appended.begin() + static_cast<std::ptrdiff_t>(i + 1)));
    }
    EXPECT_EQ(store.load(), std::vector<std::string>(appended.end() - 10, appended.end()));
}

TEST_F(HistoryStoreTest, LoadCompactsALongFile) {
    const auto lines = numbered("line ", 25);
    const fs::path file = writeHistory(joined(lines));
    orbitra_test::OutputCapture capture;
    const std::vector<std::string> newest(lines.end() - 10, lines.end());
    EXPECT_EQ(HistoryStore(file, 10).load(), newest);
    EXPECT_EQ(readFile(file), joined(newest));
    EXPECT_TRUE(warnings(capture).empty());
}

TEST_F(HistoryStoreTest, CompactionKeepsALineAnotherClientAppended) {
    const fs::path file = writeHistory(joined({"old 0", "old 1", "old 2"}));
    HistoryStore mine(file, 5);
    HistoryStore theirs(file, 5);
    ASSERT_EQ(mine.load().size(), 3u);
    for (int i = 1; i <= 6; ++i) mine.append("a" + std::to_string(i));
    theirs.append("b");  // after `mine` read the file
    mine.append("a7");   // `mine` has seen 10 lines now: it compacts
    EXPECT_EQ(fileLines(file), (std::vector<std::string>{"a4", "a5", "a6", "b", "a7"}));
}

TEST_F(HistoryStoreTest, AFailedRewriteKeepsTheFile) {
    // A file name so long that the temporary file beside it cannot be made (this fails for root too).
    const fs::path file = dir_.path() / (std::string(240, 'h') + ".txt");
    const auto lines = numbered("line ", 25);
    std::ofstream(file, std::ios::binary) << joined(lines);
    orbitra_test::OutputCapture capture;

    HistoryStore store(file, 10);
    EXPECT_EQ(store.load(), std::vector<std::string>(lines.end() - 10, lines.end()));
    auto warned = warnings(capture);
    ASSERT_EQ(warned.size(), 1u);
    EXPECT_NE(warned[0].find(file.string()), std::string::npos);
    EXPECT_NE(warned[0].find("cannot rewrite"), std::string::npos);
    EXPECT_EQ(readFile(file), joined(lines));

    // Appends go on; the failing compactions warn once and lose nothing.
    capture.clear();
    const auto more = numbered("more ", 30);
    for (const auto& line : more) store.append(line);
    EXPECT_EQ(warnings(capture).size(), 1u);
    auto all = lines;
    all.insert(all.end(), more.begin(), more.end());
    EXPECT_EQ(readFile(file), joined(all));
}

// Two processes append at once; every line must arrive whole and none may be lost, not even while a
// third client rewrites the file (it starts up and finds an empty line to drop) or the writers
// compact it themselves. Compaction may drop only the file's oldest lines, so what is left of a
// writer's lines runs without a gap up to its last one.
TEST_F(HistoryStoreTest, ConcurrentAppendsFromTwoProcesses) {
    struct Case {
        const char* name;
        std::size_t maxLines;
        int perChild;
        bool rewriter;  // a third process keeps rewriting the file
        bool compacts;  // the writers drop old lines
    };
    const Case cases[] = {
        {"two writers", 1000, 400, false, false},
        {"two writers and a client rewriting the file", 1000, 400, true, false},
        {"two writers that compact", 300, 1500, false, true},
    };
    auto lineOf = [](int child, int i) {
        // Lengths up to ~900 bytes, so an interleaved write would show.
        return "child " + std::to_string(child) + " line " + std::to_string(i) + " " +
               std::string(static_cast<std::size_t>(i * 37 % 900), 'x');
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path file = historyFile(c.name);
        int gate[2];  // the children start together when the parent closes its end
        ASSERT_EQ(pipe(gate), 0);
        std::vector<pid_t> children;
        for (int child = 0; child < (c.rewriter ? 3 : 2); ++child) {
            const pid_t pid = fork();
            ASSERT_GE(pid, 0);
            if (pid == 0) {
                alarm(60);  // a hung child dies instead of hanging the test
                close(gate[1]);
                char byte;
                while (read(gate[0], &byte, 1) < 0 && errno == EINTR) {
                }
                if (child == 2) {
                    std::string error;
                    for (int i = 0; i < 300; ++i) {
                        ROZUdeduz::Console::appendLine(file, "", error);
                        HistoryStore(file, c.maxLines).load();
                    }
                } else {
                    HistoryStore store(file, c.maxLines);
                    store.load();
                    for (int i = 0; i < c.perChild; ++i) store.append(lineOf(child, i));
                }
                _exit(0);
            }
            children.push_back(pid);
        }
        close(gate[0]);
        close(gate[1]);
        for (const pid_t pid : children) {
            int status = 0;
            ASSERT_EQ(waitpid(pid, &status, 0), pid);
            ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "child status " << status;
        }

        const auto lines = fileLines(file);
        ASSERT_FALSE(lines.empty());
        EXPECT_LE(lines.size(), 5 * c.maxLines);
        std::vector<std::vector<int>> seen(2);
        for (const auto& line : lines) {
            int child = -1, i = -1;
            ASSERT_EQ(std::sscanf(line.c_str(), "child %d line %d", &child, &i), 2) << line.substr(0, 80);
            ASSERT_TRUE(child == 0 || child == 1);
            ASSERT_EQ(line, lineOf(child, i)) << "a line not whole";
            seen[static_cast<std::size_t>(child)].push_back(i);
        }
        for (int child = 0; child < 2; ++child) {
            const auto& got = seen[static_cast<std::size_t>(child)];
            if (!c.compacts) {
                ASSERT_EQ(got.size(), static_cast<std::size_t>(c.perChild)) << "child " << child << " lost lines";
            }
            if (got.empty()) continue;  // the other writer went on long enough to push them all out
            EXPECT_EQ(got.back(), c.perChild - 1) << "child " << child << " lost its last line";
            for (std::size_t k = 1; k < got.size(); ++k) ASSERT_EQ(got[k], got[k - 1] + 1) << "child " << child << " lost a line";
        }
    }
}

TEST_F(HistoryStoreTest, BadContentsWarnOnceAndKeepTheGoodLines) {
    std::string e500;
    for (int i = 0; i < 500; ++i) e500 += "\xc3\xa9";
    struct Case {
        const char* name;
        std::string contents;
        std::vector<std::string> good;
        std::vector<std::string> reasons;  // none: no warning
    };
    const std::vector<Case> cases = {
        {"NUL bytes", std::string("good 1\nba\0d\ngood 2\n", 19), {"good 1", "good 2"}, {"1 bad line", "NUL bytes"}},
        {"invalid UTF-8",
         "ok\n\xff\n\xc0\xaf\n\xed\xa0\x80\n\xe2\x82\n\xf4\x90\x80\x80\nlast \xc3\xa9\n",
         {"ok", "last \xc3\xa9"},
         {"5 bad lines", "invalid UTF-8"}},
        {"over-long lines",
         std::string(1001, 'a') + "\n" + std::string(1000, 'b') + "\n" + std::string(100000, 'c') + "\n" + e500 + "\n",
         {std::string(1000, 'b'), e500},
         {"2 bad lines", "longer than 1000 bytes"}},
        {"every fault at once",
         std::string("a\n\0\n\xfe\n", 6) + std::string(2000, 'x') + "\nb\n",
         {"a", "b"},
         {"3 bad lines", "NUL bytes", "invalid UTF-8", "longer than 1000 bytes"}},
        {"a good last line without its line feed", "a\nb", {"a", "b"}, {}},
        {"a bad last line without its line feed", "a\n\xff", {"a"}, {"invalid UTF-8"}},
        {"an over-long last line without its line feed", "a\n" + std::string(5000, 'z'), {"a"}, {"longer than 1000 bytes"}},
        {"empty lines", "a\n\n\nb\n", {"a", "b"}, {}},
        {"nothing good", "\xff\n", {}, {"invalid UTF-8"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path file = writeHistory(c.contents);
        orbitra_test::OutputCapture capture;
        EXPECT_EQ(HistoryStore(file).load(), c.good);
        const auto warned = warnings(capture);
        if (c.reasons.empty()) {
            EXPECT_TRUE(warned.empty());
        } else {
            ASSERT_EQ(warned.size(), 1u);
            EXPECT_NE(warned[0].find(file.string()), std::string::npos) << warned[0];
            for (const auto& reason : c.reasons) EXPECT_NE(warned[0].find(reason), std::string::npos) << warned[0];
        }
        // The bad lines are gone from the file, so the next start is quiet, and an append starts
        // on a line of its own.
        capture.clear();
        HistoryStore again(file);
        EXPECT_EQ(again.load(), c.good);
        again.append("next");
        EXPECT_TRUE(warnings(capture).empty());
        auto expected = c.good;
        expected.push_back("next");
        EXPECT_EQ(readFile(file), joined(expected));
    }
}

// Files that cannot be read or written: one warning from load() and one from the appends (however
// many), each naming the file; what is in the way is left alone.
struct UnusableCase {
    const char* name;
    std::function<fs::path(const fs::path& state)> setUp;  // returns the history file
    std::string loadReason;                                // empty: load() is quiet
    std::vector<std::string> loaded;
};

void expectOneWarningEach(const UnusableCase& c, const fs::path& state) {
    SCOPED_TRACE(c.name);
    const fs::path file = c.setUp(state);
    const std::string before = fs::is_regular_file(file) ? readFile(file) : std::string();
    orbitra_test::OutputCapture capture;
    HistoryStore store(file);
    EXPECT_EQ(store.load(), c.loaded);
    auto warned = warnings(capture);
    if (c.loadReason.empty()) {
        EXPECT_TRUE(warned.empty());
    } else {
        ASSERT_EQ(warned.size(), 1u);
        EXPECT_NE(warned[0].find(file.string()), std::string::npos) << warned[0];
        EXPECT_NE(warned[0].find(c.loadReason), std::string::npos) << warned[0];
    }

    capture.clear();
    for (int i = 0; i < 25; ++i) store.append("line " + std::to_string(i));
    warned = warnings(capture);
    ASSERT_EQ(warned.size(), 1u);
    EXPECT_NE(warned[0].find(file.empty() ? "history" : file.string()), std::string::npos) << warned[0];
    if (fs::is_regular_file(file)) {
        EXPECT_EQ(readFile(file), before);
    }

    std::error_code ec;  // let the temporary folder be removed
    if (!file.empty()) fs::permissions(file.parent_path(), fs::perms::owner_all, ec);
}

TEST_F(HistoryStoreTest, UnusableFilesWarnOnce) {
    const std::vector<UnusableCase> cases = {
        {"a folder in the way",
         [](const fs::path& state) {
             const fs::path file = state / "history" / "x.txt";
             fs::create_directories(file / "inside");
             return file;
         },
         "a folder is in the way",
         {}},
        {"the history folder is a file",
         [](const fs::path& state) {
             fs::create_directories(state);
             std::ofstream(state / "history") << "not a folder\n";
             return state / "history" / "x.txt";
         },
         "Not a directory",
         {}},
        {"no state folder at all", [](const fs::path&) { return fs::path(); }, "", {}},
    };
    for (const UnusableCase& c : cases) expectOneWarningEach(c, dir_.path() / c.name);
    // What was in the way is still there.
    EXPECT_TRUE(fs::is_directory(dir_.path() / "a folder in the way" / "history" / "x.txt" / "inside"));
    EXPECT_EQ(readFile(dir_.path() / "the history folder is a file" / "history"), "not a folder\n");
}

TEST_F(HistoryStoreTest, FilesWithoutPermissionWarnOnce) {
    if (geteuid() == 0) GTEST_SKIP() << "permission checks do not apply to root";
    const std::vector<UnusableCase> cases = {
        {"an unreadable file",
         [](const fs::path& state) {
             const fs::path file = state / "history" / "x.txt";
             fs::create_directories(file.parent_path());
             std::ofstream(file) << "a\n";
             fs::permissions(file, fs::perms::none);
             return file;
         },
         "Permission denied",
         {}},
        {"an unwritable folder",
         [](const fs::path& state) {
             const fs::path file = state / "history" / "x.txt";
             fs::create_directories(file.parent_path());
             std::ofstream(file) << "a\n";
             fs::permissions(file, fs::perms::owner_read);
             fs::permissions(file.parent_path(), fs::perms::owner_read | fs::perms::owner_exec);
             return file;
         },
         "",
         {"a"}},
    };
    for (const UnusableCase& c : cases) expectOneWarningEach(c, dir_.path() / c.name);
}

TEST_F(HistoryStoreTest, LoadingAMissingFileCreatesNothing) {
    orbitra_test::OutputCapture capture;
    EXPECT_TRUE(HistoryStore(historyFile()).load().empty());
    EXPECT_FALSE(fs::exists(stateDirectory()));
    EXPECT_TRUE(warnings(capture).empty());
}

}  // namespace
