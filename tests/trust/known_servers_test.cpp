// KnownServers: every form of a good line, every kind of bad line (one warning naming the file and
// the line, the other lines kept), look-ups by name and address, and adding a server: the file
// rewritten with every other byte kept, nothing changed when it cannot be read or written.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "Trust/KnownServers.h"
#include "support/ScopedEnv.h"
#include "support/TempDir.h"

namespace fs = std::filesystem;
using ROZUdeduz::Trust::canonicalHost;
using ROZUdeduz::Trust::isFingerprint;
using ROZUdeduz::Trust::KnownServers;

namespace {

// Three distinct pins in the one accepted form: "SHA256:" and 64 lowercase hex digits. FP_C
// reaches 64 with 63 letters and a final 0.
const std::string FP_A = "SHA256:" + std::string(64, 'a');
const std::string FP_B = "SHA256:0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";
const std::string FP_C = "SHA256:" + std::string(63, 'c') + "0";

using orbitra_test::readFile;

// The folders are made first because ofstream creates only the file. A file already there is
// overwritten whole, which some tests use to play another program's change.
void writeFile(const fs::path& file, const std::string& contents) {
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << contents;
}

// GoogleTest builds a new fixture for each test, so each one starts with an empty temporary folder
// and no known_servers file.
class KnownServersTest : public ::testing::Test {
protected:
    // Two levels below the temporary folder, so neither the file nor its parent exists until a
    // test or add() makes them.
    fs::path file() const { return dir_.path() / "config" / "orbitra" / "known_servers"; }
    KnownServers loadWith(const std::string& contents) const {
        writeFile(file(), contents);
        return KnownServers::load(file());
    }
    // Root passes file permission checks, so the tests that provoke "Permission denied" skip
    // themselves then.
    static bool runningAsRoot() { return geteuid() == 0; }
    // Files in the folder other than known_servers and its lock file (a temporary file left behind, say).
    std::vector<std::string> strayFiles() const {
        std::vector<std::string> names;
        // directory_iterator throws when the folder is missing, so this is called only once the
        // folder has been made.
        for (const auto& entry : fs::directory_iterator(file().parent_path()))
            if (entry.path().filename() != "known_servers" && entry.path().filename() != "known_servers.lock")
                names.push_back(entry.path().filename().string());
        return names;
    }

    orbitra_test::TempDir dir_;
};

// The two halves cover both sources of the path: XDG_CONFIG_HOME itself, then HOME with ".config"
// added. The inner block restores the variable before the second half sets it again.
TEST_F(KnownServersTest, TheFileLivesInTheConfigFolder) {
    {
        const orbitra_test::ScopedEnv config("XDG_CONFIG_HOME", "/somewhere/config");
        EXPECT_EQ(KnownServers::defaultFile(), fs::path("/somewhere/config/orbitra/known_servers"));
    }
    const orbitra_test::ScopedEnv config("XDG_CONFIG_HOME", "");
    const orbitra_test::ScopedEnv home("HOME", "/home/player");
    EXPECT_EQ(KnownServers::defaultFile(), fs::path("/home/player/.config/orbitra/known_servers"));
}

TEST_F(KnownServersTest, GoodLines) {
    struct Case {
        std::string line;
        std::string hostKey;
        uint16_t port;
    };
    // Host names are expected in lowercase and IPv6 addresses in their shortest form without
    // brackets. Leading zeros in a port are accepted ("00080" is 80), as are blanks around the
    // fields, a carriage return at the end and a trailing comment.
    const std::vector<Case> cases = {
        {"example.org:12345 " + FP_A, "example.org", 12345},
        {"Game.Example.ORG:1 " + FP_A, "game.example.org", 1},
        {"my_host-1.lan:65535 " + FP_A, "my_host-1.lan", 65535},
        {"127.0.0.1:12345 " + FP_A, "127.0.0.1", 12345},
        {"[::1]:12345 " + FP_A, "::1", 12345},
        {"[0:0:0:0:0:0:0:1]:12345 " + FP_A, "::1", 12345},
        {"[2001:DB8::A]:443 " + FP_A, "2001:db8::a", 443},
        {"[fe80::1%eth0]:7 " + FP_A, "fe80::1%eth0", 7},
        {"host:00080 " + FP_A, "host", 80},
        {"  \thost:5\t " + FP_A + "  ", "host", 5},
        {"host:5 " + FP_A + "\r", "host", 5},
        {"host:5 " + FP_A + " # the game server", "host", 5},
        {"host:5 " + FP_A + " #", "host", 5},
        {"host:5 " + FP_A, "host", 5},  // no line feed at the end of the file
    };
    // The index is needed to find the last case, the one written without a final line feed.
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        const bool last = i + 1 == cases.size();
        const KnownServers known = loadWith("# comment\n\n   # indented comment\n" + c.line + (last ? "" : "\n"));
        SCOPED_TRACE(c.line);
        // The streamed part is evaluated only when the check fails, so front() is not called on an
        // empty list.
        EXPECT_TRUE(known.warnings().empty()) << known.warnings().front();
        ASSERT_EQ(known.entries().size(), 1u);
        EXPECT_EQ(known.entries()[0].hostKey, c.hostKey);
        EXPECT_EQ(known.entries()[0].port, c.port);
        EXPECT_EQ(known.entries()[0].fingerprint, FP_A);
        EXPECT_EQ(known.entries()[0].line, 4u);
    }
}

TEST_F(KnownServersTest, EachBadLineIsSkippedWithOneWarningNamingIt) {
    struct Case {
        std::string line;
        std::string reason;  // a part of the warning
    };
    // Most ports here sit just outside a rule: 0 and 65536 are the neighbours of the range 1 to
    // 65535, and signs or letters are refused even after valid digits. With the fields swapped,
    // "SHA256" is read as the host and the digits as its port, hence the "port" reason.
    const std::vector<Case> cases = {
        {"host " + FP_A, "no :PORT"},
        {"host: " + FP_A, "port"},
        {"host:0 " + FP_A, "port"},
        {"host:65536 " + FP_A, "port"},
        {"host:123456 " + FP_A, "port"},
        {"host:-1 " + FP_A, "port"},
        {"host:+5 " + FP_A, "port"},
        {"host:12a " + FP_A, "port"},
        {":12345 " + FP_A, "no host"},
        {"::1:12345 " + FP_A, "brackets"},
        {"[::1:12345 " + FP_A, "'['"},
        {"[::1]12345 " + FP_A, "no :PORT"},
        {"[::1]: " + FP_A, "port"},
        {"[localhost]:1 " + FP_A, "IPv6"},
        {"[]:1 " + FP_A, "IPv6"},
        {"[::g]:1 " + FP_A, "host"},
        {"[fe80::1%]:1 " + FP_A, "host"},
        {"ho$t:1 " + FP_A, "host"},
        {"h\xC3\xB4st:1 " + FP_A, "host"},
        {std::string("ho\0st:1 ", 8) + FP_A, "host"},
        {"host:1", "no fingerprint"},
        {"host:1 sha256:" + std::string(64, 'a'), "fingerprint"},
        {"host:1 SHA256:" + std::string(63, 'a'), "fingerprint"},
        {"host:1 SHA256:" + std::string(65, 'a'), "fingerprint"},
        {"host:1 SHA256:" + std::string(64, 'A'), "fingerprint"},
        {"host:1 SHA256:" + std::string(63, 'a') + "g", "fingerprint"},
        {"host:1 SHA1:" + std::string(40, 'a'), "fingerprint"},
        {"host:1 SHA256:aa:bb:cc:dd:ee:ff:00:11:22:33:44:55:66:77:88:99:aa:bb:cc:dd:ee:ff:00:11:22:33:44:55:66:77:88:99", "fingerprint"},
        {"host:1 " + FP_A + " extra", "more than"},
        {"host:1 " + FP_A + " " + FP_B, "more than"},
        {FP_A + " host:1", "port"},
        // Duplicates of the good line 2 (by case, by spelling of the address): the first one stays.
        {"GOOD.example:1 " + FP_B, "already listed on line 2"},
        {"good.example:1 " + FP_A, "already listed on line 2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        const KnownServers known = loadWith("# header\ngood.example:1 " + FP_A + "\n" + c.line + "\nother.example:2 " + FP_B + "\n");
        ASSERT_EQ(known.warnings().size(), 1u);
        const std::string& warning = known.warnings()[0];
        EXPECT_NE(warning.find(file().string() + " line 3: "), std::string::npos) << warning;
        EXPECT_NE(warning.find(c.reason), std::string::npos) << warning;
        EXPECT_NE(warning.find("skipped"), std::string::npos) << warning;
        // Exactly the two good lines remain. This is an ASSERT, so the look-ups below, which
        // dereference their result, do not run on a list of another size.
        ASSERT_EQ(known.entries().size(), 2u);
        EXPECT_EQ(known.lookup("good.example", 1)->fingerprint, FP_A);
        EXPECT_EQ(known.lookup("good.example", 1)->line, 2u);
        EXPECT_EQ(known.lookup("other.example", 2)->line, 4u);
    }
    // "[::1]" and "[0::1]" are the same address, so the second line is a duplicate although its
    // text differs. The warning names it in the canonical spelling, and the first pin stays in
    // force.
    const KnownServers addresses = loadWith("[::1]:9 " + FP_A + "\n[0::1]:9 " + FP_B + "\n");
    ASSERT_EQ(addresses.warnings().size(), 1u);
    EXPECT_NE(addresses.warnings()[0].find("line 2: [::1]:9 is already listed on line 1"), std::string::npos) << addresses.warnings()[0];
    EXPECT_EQ(addresses.lookup("::1", 9)->fingerprint, FP_A);
}

TEST_F(KnownServersTest, LookUpByNameIgnoringCaseAndByAddressInAnySpelling) {
    const KnownServers known =
        loadWith("# servers\nGame.Example:12345 " + FP_A + "\n[::1]:12345 " + FP_B + "\n127.0.0.1:12345 " + FP_C + "\n");
    ASSERT_TRUE(known.warnings().empty());
    struct Case {
        std::string host;
        uint16_t port;
        std::string fingerprint;  // empty: no pin
        std::size_t line;
    };
    // Name and port must both match: port 12346 finds nothing. Names are compared as text apart
    // from case, so "game.example." with its final dot is another host, and "localhost" does not
    // find the pin of 127.0.0.1. Addresses match in any spelling, with or without brackets.
    const std::vector<Case> cases = {
        {"game.example", 12345, FP_A, 2}, {"GAME.EXAMPLE", 12345, FP_A, 2},    {"game.example", 12346, "", 0},
        {"game.example.", 12345, "", 0},  {"other.example", 12345, "", 0},     {"::1", 12345, FP_B, 3},
        {"[::1]", 12345, FP_B, 3},        {"0:0:0:0:0:0:0:1", 12345, FP_B, 3}, {"::2", 12345, "", 0},
        {"127.0.0.1", 12345, FP_C, 4},    {"localhost", 12345, "", 0},         {"", 12345, "", 0},
        {"bad host", 12345, "", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.host + ":" + std::to_string(c.port));
        const auto pin = known.lookup(c.host, c.port);
        // Where no pin is expected, the line number 0 of the case is just a filler and is not
        // compared.
        if (c.fingerprint.empty()) {
            EXPECT_FALSE(pin.has_value());
        } else {
            ASSERT_TRUE(pin.has_value());
            EXPECT_EQ(pin->fingerprint, c.fingerprint);
            EXPECT_EQ(pin->line, c.line);
        }
    }
}

TEST_F(KnownServersTest, HostsAndFingerprints) {
    // Brackets are removed and hex letters lowered, while the dotted IPv4 tail stays as it is.
    // Brackets are accepted around an IPv6 address only, so "[host]" gives no result.
    EXPECT_EQ(canonicalHost("[::FFFF:1.2.3.4]"), "::ffff:1.2.3.4");
    EXPECT_FALSE(canonicalHost("[]"));
    EXPECT_FALSE(canonicalHost("[host]"));
    EXPECT_FALSE(canonicalHost("a b"));
    // The label puts brackets around an IPv6 address, without which its last colon could not be
    // told from the one before the port. A host that already has brackets does not get a second
    // pair.
    EXPECT_EQ(ROZUdeduz::Trust::serverLabel("::1", 5), "[::1]:5");
    EXPECT_EQ(ROZUdeduz::Trust::serverLabel("[::1]", 5), "[::1]:5");
    EXPECT_EQ(ROZUdeduz::Trust::serverLabel("game.example", 5), "game.example:5");
    EXPECT_TRUE(isFingerprint(FP_B));
    EXPECT_FALSE(isFingerprint(FP_B + " "));
    EXPECT_FALSE(isFingerprint(""));
}

// A player who has not trusted a server yet has no file, so this is no reason for a warning.
// Loading must not create the folder either; only adding does that.
TEST_F(KnownServersTest, AMissingFileIsEmptyAndQuiet) {
    const KnownServers known = KnownServers::load(file());
    EXPECT_TRUE(known.entries().empty());
    EXPECT_TRUE(known.warnings().empty());
    EXPECT_FALSE(fs::exists(file().parent_path()));
    EXPECT_TRUE(KnownServers::load(fs::path()).warnings().empty());
}

TEST_F(KnownServersTest, AFileThatCannotBeReadMeansNoPinsAndAWarning) {
    // A folder can't be read as a file even by root, so this case, unlike the one with
    // permissions, runs for every user.
    fs::create_directories(file());  // a folder in the way
    KnownServers known = KnownServers::load(file());
    EXPECT_TRUE(known.entries().empty());
    ASSERT_EQ(known.warnings().size(), 1u);
    EXPECT_NE(known.warnings()[0].find("cannot read " + file().string()), std::string::npos) << known.warnings()[0];
    EXPECT_FALSE(known.lookup("game.example", 1));
    std::string error;
    // Adding has to fail as well: writing a new file without knowing the old content could drop
    // pins. The folder must still be there, and empty, afterwards.
    EXPECT_FALSE(known.add("game.example", 1, FP_A, error));
    EXPECT_NE(error.find("cannot read"), std::string::npos) << error;
    EXPECT_TRUE(fs::is_directory(file()));
    EXPECT_TRUE(fs::is_empty(file()));
}

TEST_F(KnownServersTest, AnUnreadableFileMeansNoPinsAndIsNeverReplaced) {
    if (runningAsRoot()) GTEST_SKIP() << "permission checks do not apply to root";
    const std::string contents = "game.example:1 " + FP_A + "\n";
    writeFile(file(), contents);
    // The content is good, so it is the permission alone that hides the pin. An add that went by
    // the empty list in memory would replace the file and lose that pin.
    fs::permissions(file(), fs::perms::none);
    KnownServers known = KnownServers::load(file());
    EXPECT_TRUE(known.entries().empty());
    ASSERT_EQ(known.warnings().size(), 1u);
    EXPECT_NE(known.warnings()[0].find("Permission denied"), std::string::npos) << known.warnings()[0];
    std::string error;
    EXPECT_FALSE(known.add("other.example", 2, FP_B, error));
    EXPECT_NE(error.find("cannot read"), std::string::npos) << error;
    // Read permission has to come back before the test itself can compare the content.
    fs::permissions(file(), fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(readFile(file()), contents);
}

TEST_F(KnownServersTest, AddingCreatesTheFolderAndTheFile) {
    KnownServers known = KnownServers::load(file());
    std::string error;
    // Added in mixed case, but expected in the file in lowercase, the form in which names are
    // compared.
    ASSERT_TRUE(known.add("Game.Example", 12345, FP_A, error)) << error;
    const std::string contents = readFile(file());
    EXPECT_TRUE(contents.starts_with("# ")) << contents;
    EXPECT_TRUE(contents.ends_with("\ngame.example:12345 " + FP_A + "\n")) << contents;
    // The mask leaves the nine permission bits; what remains must be read and write for the owner
    // and nothing for group and others.
    EXPECT_EQ((fs::status(file()).permissions() & fs::perms::all), fs::perms::owner_read | fs::perms::owner_write);
    ASSERT_TRUE(known.lookup("game.example", 12345));
    // Loading again proves that the written line parses, and that the line number kept in memory
    // by add() is the one a fresh read gives.
    const KnownServers again = KnownServers::load(file());
    EXPECT_TRUE(again.warnings().empty());
    ASSERT_TRUE(again.lookup("GAME.example", 12345));
    EXPECT_EQ(again.lookup("GAME.example", 12345)->line, known.lookup("game.example", 12345)->line);
}

TEST_F(KnownServersTest, AddingKeepsEveryOtherByteOfTheFile) {
    // Comments, a blank line, a bad line, a carriage return and no line feed at the end.
    const std::string before = "# my servers\n\nfirst.example:1 " + FP_B + "\r\nthis line is bad\n  # indented\nlast.example:2 " + FP_C;
    KnownServers known = loadWith(before);
    // The one warning is for the bad line; the carriage return after first.example is accepted.
    // Adding must leave both in place.
    ASSERT_EQ(known.warnings().size(), 1u);
    std::string error;
    ASSERT_TRUE(known.add("::1", 12345, FP_A, error)) << error;
    EXPECT_EQ(readFile(file()), before + "\n[::1]:12345 " + FP_A + "\n");
    EXPECT_EQ(known.lookup("[::1]", 12345)->line, 7u);
    EXPECT_EQ(known.lookup("first.example", 1)->fingerprint, FP_B);
    EXPECT_TRUE(strayFiles().empty());
}

TEST_F(KnownServersTest, AddingKeepsLinesWrittenSinceTheFileWasLoaded) {
    KnownServers known = loadWith("first.example:1 " + FP_B + "\n");
    // Another client trusted a server meanwhile.
    writeFile(file(), "first.example:1 " + FP_B + "\nsecond.example:2 " + FP_C + "\n");
    std::string error;
    // `known` was loaded when the file had one line. Adding has to start from the file as it is
    // now: appending to the remembered content would drop second.example. The object takes over
    // that line as well, as the look-up below shows.
    ASSERT_TRUE(known.add("third.example", 3, FP_A, error)) << error;
    EXPECT_EQ(readFile(file()), "first.example:1 " + FP_B + "\nsecond.example:2 " + FP_C + "\nthird.example:3 " + FP_A + "\n");
    EXPECT_TRUE(known.lookup("second.example", 2));
}

TEST_F(KnownServersTest, AddingTheSameLineAgainChangesNothing) {
    const std::string before = "# mine\ngame.example:1 " + FP_A + "\n";
    KnownServers known = loadWith(before);
    std::string error;
    // Host, port and pin are already listed, only in another case, so the wish is already met:
    // success, and not a byte of the file changes.
    EXPECT_TRUE(known.add("GAME.EXAMPLE", 1, FP_A, error)) << error;
    EXPECT_EQ(readFile(file()), before);
}

TEST_F(KnownServersTest, AddingNeverReplacesAnotherPinOfTheSameServer) {
    const std::string before = "# mine\n[::1]:1 " + FP_A + "\n";
    KnownServers known = loadWith(before);
    std::string error;
    // "0::1" is the pinned "[::1]" in another spelling, so the clash must be found on canonical
    // addresses. The error names the file and line, so the player can find the entry and settle it
    // by hand.
    EXPECT_FALSE(known.add("0::1", 1, FP_B, error));
    EXPECT_NE(error.find(file().string() + " line 2 already holds another certificate for [::1]:1"), std::string::npos) << error;
    EXPECT_EQ(readFile(file()), before);
    EXPECT_EQ(known.lookup("::1", 1)->fingerprint, FP_A);
}

TEST_F(KnownServersTest, AddingRefusesWhatCannotBeWrittenAsALine) {
    struct Case {
        std::string host;
        uint16_t port;
        std::string fingerprint;
    };
    // A '#' would turn the rest of the line into a comment, and a line feed in the host or the
    // fingerprint would add a second entry of the caller's choosing. Both the host and the
    // fingerprint must therefore be checked before anything is written.
    const std::vector<Case> cases = {
        {"", 1, FP_A},
        {"bad host", 1, FP_A},
        {"host#1", 1, FP_A},
        {"host\nother.example:2", 1, FP_A},
        {"[localhost]", 1, FP_A},
        {"host", 0, FP_A},
        {"host", 1, "SHA256:" + std::string(64, 'A')},
        {"host", 1, std::string(64, 'a')},
        {"host", 1, FP_A + "\nevil:1 " + FP_B},
    };
    // Nothing exists at this path yet, so the check after each case that there is still no file
    // proves that a refused add wrote nothing.
    KnownServers known = KnownServers::load(file());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.host + " " + c.fingerprint);
        std::string error;
        EXPECT_FALSE(known.add(c.host, c.port, c.fingerprint, error));
        EXPECT_FALSE(error.empty());
        EXPECT_FALSE(fs::exists(file()));
    }
    std::string error;
    // A default-constructed object has no file path, so a valid entry is refused too, with a
    // reason of its own.
    KnownServers nowhere;
    EXPECT_FALSE(nowhere.add("host", 1, FP_A, error));
    EXPECT_NE(error.find("no folder"), std::string::npos) << error;
}

// Two clients whose players trust servers at the same moment: each add takes the lock from its
// read to its rename, so a line the other process added meanwhile is never lost.
TEST_F(KnownServersTest, AddsFromTwoProcessesAtOnceKeepEveryLine) {
    constexpr int PER_CHILD = 60;
    // The names differ by child and index, such as "child0-7.example", so no two adds clash and
    // each missing line can be traced to its writer.
    const auto hostOf = [](int child, int i) { return "child" + std::to_string(child) + "-" + std::to_string(i) + ".example"; };
    int gate[2];  // the children start together when the parent closes its end
    ASSERT_EQ(pipe(gate), 0);
    std::vector<pid_t> children;
    for (int child = 0; child < 2; ++child) {
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            alarm(60);  // a hung child dies instead of hanging the test
            // The read below ends only when every copy of the write end is closed. Fork gave this
            // child a copy too, so keeping it open would leave the child waiting for itself.
            close(gate[1]);
            char byte;
            // Nothing is ever written to the pipe: read returns 0 once it is closed, which is the
            // signal to start. Only a read interrupted by a signal is repeated.
            while (read(gate[0], &byte, 1) < 0 && errno == EINTR) {
            }
            KnownServers known = KnownServers::load(file());  // stale at once: the other child adds too
            for (int i = 0; i < PER_CHILD; ++i) {
                std::string error;
                // _exit ends the child without running destructors or the rest of the tests. A
                // normal return would go on inside GoogleTest and remove the temporary folder that
                // the parent and the other child still use. Ports start at 1, since 0 is refused.
                if (!known.add(hostOf(child, i), static_cast<uint16_t>(1 + i), child == 0 ? FP_A : FP_B, error)) _exit(1);
            }
            _exit(0);
        }
        children.push_back(pid);
    }
    close(gate[0]);
    // This closes the parent's copy of the write end, which opens the gate for both children.
    close(gate[1]);
    for (const pid_t pid : children) {
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        // A child killed by its alarm did not exit normally, so WIFEXITED tells a hang from a
        // failed add, which exits with 1.
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "child status " << status;
    }
    const KnownServers known = KnownServers::load(file());
    EXPECT_TRUE(known.warnings().empty());
    // 60 adds from each of two children make 120 entries. A lost update would leave fewer, and a
    // torn or doubled line would have given a warning above.
    EXPECT_EQ(known.entries().size(), 2u * PER_CHILD);
    for (int child = 0; child < 2; ++child) {
        for (int i = 0; i < PER_CHILD; ++i) {
            const auto pin = known.lookup(hostOf(child, i), static_cast<uint16_t>(1 + i));
            ASSERT_TRUE(pin) << hostOf(child, i) << " was lost";
            EXPECT_EQ(pin->fingerprint, child == 0 ? FP_A : FP_B);
        }
    }
    // Each add must also have cleaned up after itself: apart from the list and its lock file, the
    // folder has to be empty.
    EXPECT_TRUE(strayFiles().empty());
}

TEST_F(KnownServersTest, AddingThroughALinkReplacesTheFileItPointsTo) {
    const fs::path real = dir_.path() / "dotfiles" / "known_servers";
    writeFile(real, "first.example:1 " + FP_B + "\n");
    fs::create_directories(file().parent_path());
    // Some players keep their settings in another folder and link to them. A rename onto the
    // link's own path would put a plain file in its place and leave the real one out of date.
    fs::create_symlink(real, file());
    KnownServers known = KnownServers::load(file());
    std::string error;
    ASSERT_TRUE(known.add("second.example", 2, FP_A, error)) << error;
    // Both halves matter: the link must still be a link, and the new line must be in the file it
    // points to.
    EXPECT_TRUE(fs::is_symlink(file()));
    EXPECT_EQ(readFile(real), "first.example:1 " + FP_B + "\nsecond.example:2 " + FP_A + "\n");
}

TEST_F(KnownServersTest, AddingToAnUnwritableFolderOrFileChangesNothing) {
    if (runningAsRoot()) GTEST_SKIP() << "permission checks do not apply to root";
    // Read and search without write: the file can still be opened, but no temporary or lock file
    // can be created beside it.
    const fs::perms readOnlyFolder = fs::perms::owner_read | fs::perms::owner_exec;
    struct Case {
        const char* name;
        bool fileExists;
        fs::perms folder;
        fs::perms fileMode;
    };
    // The third case has a writable folder, where a rename would succeed whatever the mode of the
    // old file. The refusal must therefore come from the file's own permission, so that a list
    // made read-only on purpose stays as it is.
    const std::vector<Case> cases = {
        {"no file, unwritable folder", false, readOnlyFolder, fs::perms::none},
        {"file in an unwritable folder", true, readOnlyFolder, fs::perms::owner_read | fs::perms::owner_write},
        {"read-only file", true, fs::perms::owner_all, fs::perms::owner_read},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string before = "# mine\nfirst.example:1 " + FP_B + "\n";
        fs::create_directories(file().parent_path());
        if (c.fileExists) {
            writeFile(file(), before);
            fs::permissions(file(), c.fileMode);
        }
        KnownServers known = KnownServers::load(file());
        const auto entriesBefore = known.entries().size();
        // The folder is locked only now, because the file had to be created in it first.
        fs::permissions(file().parent_path(), c.folder);
        std::string error;
        EXPECT_FALSE(known.add("second.example", 2, FP_A, error));
        EXPECT_NE(error.find("Permission denied"), std::string::npos) << error;
        // A failed write must not leave the entry in memory either, or the object would trust a
        // server that the file does not list.
        EXPECT_EQ(known.entries().size(), entriesBefore);
        EXPECT_FALSE(known.lookup("second.example", 2));
        // Write permission comes back before the checks, so that the file can be removed below and
        // the temporary folder at the end of the test.
        fs::permissions(file().parent_path(), fs::perms::owner_all);
        EXPECT_TRUE(strayFiles().empty());
        if (c.fileExists) {
            EXPECT_EQ(readFile(file()), before);
            // The next case writes the file again, which would fail on a read-only one, so it is
            // made writable and removed.
            fs::permissions(file(), fs::perms::owner_read | fs::perms::owner_write);
            fs::remove(file());
        } else {
            EXPECT_FALSE(fs::exists(file()));
        }
    }
}

TEST_F(KnownServersTest, AddingWhereTheConfigFolderIsAFileFails) {
    // The parent path itself becomes a file, so known_servers cannot exist below it. Unlike a
    // folder that is merely missing, this is expected to give a warning on loading.
    writeFile(file().parent_path(), "not a folder\n");
    KnownServers known = KnownServers::load(file());
    EXPECT_EQ(known.warnings().size(), 1u);
    std::string error;
    EXPECT_FALSE(known.add("game.example", 1, FP_A, error));
    EXPECT_FALSE(error.empty());
    // The file in the way belongs to someone else, so a failed add must neither remove nor change
    // it.
    EXPECT_EQ(readFile(file().parent_path()), "not a folder\n");
}

}  // namespace
