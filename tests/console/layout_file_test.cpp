// LayoutFile: where the window layout lives, its atomic round trip (a reader of the old file never
// sees half a new one; a link stays a link), writing only on change, and every kind of bad file
// (one warning naming it; ignored; replaced by the next save).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "Console/LayoutFile.h"
#include "support/OutputCapture.h"
#include "support/ScopedEnv.h"
#include "support/TempDir.h"

namespace fs = std::filesystem;
using ROZUdeduz::Console::LayoutFile;

namespace {

using orbitra_test::readFile;

// Runs LayoutFile against a temporary folder that XDG_STATE_HOME points to, then checks the disk
// itself: bytes, inode, permissions and the names in the folder. Most tests call load() before
// save(), because what load() met decides what save() may do: a missing or malformed file leaves
// saving on, an unreadable one turns it off. Warnings are caught by an OutputCapture made before
// the calls under test, so their number can be checked as well as their text. The helpers here
// list a folder and tell a replaced file from an untouched one.
std::vector<std::string> filesIn(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Follows links, and gives 0 when stat fails. A file replaced by renaming another over it gets a
// new inode number, while one rewritten in place keeps its own, so comparing two results shows
// which happened.
ino_t inodeOf(const fs::path& file) {
    // The struct keyword is needed: stat also names the function called below, which hides the
    // type.
    struct stat info {};
    return ::stat(file.c_str(), &info) == 0 ? info.st_ino : 0;
}

// The table header declares three columns but two Column lines follow, and this text still counts
// as good. Its id has eight hex digits; the bad cases below use nine.
const std::string LAYOUT =
    "[Window][Debug##Default]\nPos=60,60\nSize=400,400\nCollapsed=0\n\n"
    "[Window][cmd.exe]\nPos=5,400\nSize=1265,315\nCollapsed=0\n\n"
    "[Table][0x8A2B1C3D,3]\nRefScale=15\nColumn 0  Width=120\nColumn 1  Weight=1.0000\n\n";

class LayoutFileTest : public ::testing::Test {
protected:
    // Only builds the path and creates nothing. It must stay equal to what defaultFile() derives
    // from the fixture's XDG_STATE_HOME.
    fs::path file() const { return dir_.path() / "state" / "orbitra" / "imgui.ini"; }
    // The temporary stream is closed at the end of its statement, so the bytes are on disk before
    // a LayoutFile reads them.
    void write(const std::string& contents) const {
        fs::create_directories(file().parent_path());
        std::ofstream(file(), std::ios::binary) << contents;
    }

    // Must be declared before stateHome_, whose initializer reads this folder's path; members are
    // built in declaration order.
    orbitra_test::TempDir dir_;
    orbitra_test::ScopedEnv stateHome_{"XDG_STATE_HOME", (dir_.path() / "state").string()};
};

TEST_F(LayoutFileTest, TheFileLivesInTheStateFolder) {
    EXPECT_EQ(LayoutFile::defaultFile(), file());
    {
        // With no state folder named, the path falls back to .local/state under HOME. The block
        // ends these overrides before the next pair is made.
        const orbitra_test::ScopedEnv unset("XDG_STATE_HOME", "");
        const orbitra_test::ScopedEnv home("HOME", "/home/player");
        EXPECT_EQ(LayoutFile::defaultFile(), fs::path("/home/player/.local/state/orbitra/imgui.ini"));
    }
    const orbitra_test::ScopedEnv unset("XDG_STATE_HOME", "");
    const orbitra_test::ScopedEnv home("HOME", "");
    EXPECT_TRUE(LayoutFile::defaultFile().empty());
    LayoutFile none;
    EXPECT_FALSE(none.enabled());
    EXPECT_FALSE(none.load());
    // Having no place to save to counts as success. Compare AnUnreadableFileIsNeverReplaced, where
    // a known but unreadable place makes save() return false.
    EXPECT_TRUE(none.save(LAYOUT));
}

TEST_F(LayoutFileTest, RoundTripIsAtomicAndWritesOnlyOnChange) {
    orbitra_test::OutputCapture capture;
    LayoutFile layout(file());
    EXPECT_FALSE(layout.load());  // no file yet: quiet, and nothing made
    EXPECT_FALSE(fs::exists(file().parent_path()));
    EXPECT_TRUE(layout.save(""));  // the library's text for no windows: nothing to write
    EXPECT_FALSE(fs::exists(file()));

    ASSERT_TRUE(layout.save(LAYOUT));
    EXPECT_EQ(readFile(file()), LAYOUT);
    // The mask keeps the nine rwx bits, so the file must be exactly 0600: nothing for group or
    // others.
    EXPECT_EQ(fs::status(file()).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
    // A temporary file left behind by the save would show here as a second name.
    EXPECT_EQ(filesIn(file().parent_path()), std::vector<std::string>{"imgui.ini"});

    // The same text again: the file is not touched.
    const ino_t first = inodeOf(file());
    ASSERT_TRUE(layout.save(LAYOUT));
    EXPECT_EQ(inodeOf(file()), first);

    // Another text replaces the file as a whole: a reader of the old file still reads all of it.
    const int old = ::open(file().c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(old, 0);
    const std::string moved = "[Window][cmd.exe]\nPos=40,300\nSize=900,315\nCollapsed=1\n\n";
    ASSERT_TRUE(layout.save(moved));
    EXPECT_NE(inodeOf(file()), first);
    // Ten bytes more than the expected text, so that extra bytes in the old file would be read and
    // fail the comparison instead of being cut off. The resize then trims the buffer to the count
    // read.
    std::string before(LAYOUT.size() + 10, '\0');
    before.resize(static_cast<std::size_t>(::read(old, before.data(), before.size())));
    ::close(old);
    EXPECT_EQ(before, LAYOUT);
    EXPECT_EQ(readFile(file()), moved);
    EXPECT_EQ(filesIn(file().parent_path()), std::vector<std::string>{"imgui.ini"});

    // A second object has no memory of the earlier saves, so its text must come from the disk.
    LayoutFile again(file());
    EXPECT_EQ(again.load(), moved);
    EXPECT_TRUE(warnings(capture).empty());
}

// Renaming a new file onto the link's own path would turn the link into a plain file and leave the
// real one stale. Checking both the link and the target's bytes rules that out.
TEST_F(LayoutFileTest, ALinkedLayoutFileStaysALink) {
    const fs::path real = dir_.path() / "dotfiles" / "imgui.ini";
    fs::create_directories(real.parent_path());
    fs::create_directories(file().parent_path());
    std::ofstream(real) << LAYOUT;
    fs::create_symlink(real, file());
    LayoutFile layout(file());
    EXPECT_EQ(layout.load(), LAYOUT);
    ASSERT_TRUE(layout.save("[Window][cmd.exe]\nPos=1,2\n"));
    EXPECT_TRUE(fs::is_symlink(file()));
    EXPECT_EQ(readFile(real), "[Window][cmd.exe]\nPos=1,2\n");
}

TEST_F(LayoutFileTest, ABadFileIsIgnoredWithOneWarningAndReplacedByTheNextSave) {
    struct Case {
        const char* name;
        // A std::string, not a char pointer, so that contents can hold a NUL.
        std::string contents;
        std::string reason;
    };
    // The NUL case needs its length: 18 bytes of header line, 6 of "Pos=1,", the NUL and a line
    // feed make 26, where a plain literal would stop at 24. The long line has 4 + 5000 + 2 = 5006
    // bytes against the limit of 4096. The last text is 19 bytes over the file limit.
    const std::vector<Case> cases = {
        {"NUL bytes", std::string("[Window][cmd.exe]\nPos=1,\0\n", 26), "NUL bytes"},
        {"invalid UTF-8", "[Window][cmd\xff.exe]\nPos=1,2\n", "invalid UTF-8"},
        {"an over-long line", "[Window][cmd.exe]\nPos=" + std::string(5000, '1') + ",2\n", "a line longer than 4096 bytes"},
        {"not a layout at all", "hello\n[Window][cmd.exe]\n", "text before the first [Type][Name] line"},
        {"a table of a million columns", "[Table][0x1234,1000000]\nColumn 0  Width=1\n", "[Table] entry"},
        {"a table of no columns", "[Table][0x1234,0]\n", "[Table] entry"},
        {"a table of minus one columns", "[Table][0x1234,-1]\n", "[Table] entry"},
        {"a table with a long id", "[Table][0x123456789,3]\n", "[Table] entry"},
        {"too large", "[Window][cmd.exe]\n" + std::string(LayoutFile::FILE_MAX_BYTES, ';') + "\n", "larger than 1048576 bytes"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // All cases share one path, so this overwrites the good layout saved by the round before.
        write(c.contents);
        // Made anew for each case, so the count of one below is this case's own.
        orbitra_test::OutputCapture capture;
        LayoutFile layout(file());
        EXPECT_FALSE(layout.load());
        const auto warned = warnings(capture);
        ASSERT_EQ(warned.size(), 1u);
        EXPECT_NE(warned[0].find("layout file " + file().string() + ": "), std::string::npos) << warned[0];
        EXPECT_NE(warned[0].find(c.reason), std::string::npos) << warned[0];
        EXPECT_NE(warned[0].find("ignored"), std::string::npos) << warned[0];
        EXPECT_TRUE(layout.enabled());
        ASSERT_TRUE(layout.save(LAYOUT));
        EXPECT_EQ(readFile(file()), LAYOUT);
    }
}

TEST_F(LayoutFileTest, GoodTextsHaveNoProblems) {
    // These mark the accepted side of the rules: no text at all, comments and blank lines before
    // the first header, CRLF line ends, 512 columns, and UTF-8 beyond ASCII.
    for (const std::string& text : {std::string(), LAYOUT, std::string("; a comment\n\n[Window][x]\r\nPos=1,2\r\n"),
                                    std::string("[Table][0x1,512]\n"), std::string("[Window][caf\xc3\xa9]\n")}) {
        EXPECT_EQ(LayoutFile::problemsIn(text), "") << text;
    }
    // All problems are listed, in a fixed order and not by position: the stray x comes first in
    // the text but last in the message.
    EXPECT_EQ(LayoutFile::problemsIn(std::string("x\n\0\xff", 4)), "NUL bytes, invalid UTF-8, text before the first [Type][Name] line");
}

TEST_F(LayoutFileTest, AFailedSaveWarnsOnce) {
    orbitra_test::OutputCapture capture;
    LayoutFile layout(file());
    // Loading while nothing is in the way leaves saving enabled, so the failure below comes from
    // save() itself.
    EXPECT_FALSE(layout.load());
    // Meanwhile a file took the state folder's place: the folder cannot be made (this fails for root too).
    fs::create_directories(dir_.path() / "state");
    std::ofstream(file().parent_path()) << "not a folder";
    EXPECT_FALSE(layout.save(LAYOUT));
    // A different text, so the unchanged-text shortcut cannot explain the result: it fails again
    // but adds no second warning.
    EXPECT_FALSE(layout.save(LAYOUT + "\n"));
    const auto warned = warnings(capture);
    ASSERT_EQ(warned.size(), 1u);
    EXPECT_NE(warned[0].find("layout file " + file().string()), std::string::npos) << warned[0];
    EXPECT_NE(warned[0].find("the window layout is not saved"), std::string::npos) << warned[0];
    EXPECT_EQ(readFile(file().parent_path()), "not a folder");
}

// A file that cannot be read (here: a file where the state folder should be) is left alone for
// the whole run: one warning, and no save.
TEST_F(LayoutFileTest, AnUnreadableFileIsNeverReplaced) {
    fs::create_directories(dir_.path() / "state");
    std::ofstream(file().parent_path()) << "not a folder";
    orbitra_test::OutputCapture capture;
    LayoutFile layout(file());
    EXPECT_FALSE(layout.load());
    EXPECT_FALSE(layout.enabled());
    EXPECT_FALSE(layout.save(LAYOUT));
    const auto warned = warnings(capture);
    ASSERT_EQ(warned.size(), 1u);
    // The open fails because a parent is not a directory, which is told apart from a file that
    // does not exist yet; the latter loads quietly and may be saved.
    EXPECT_NE(warned[0].find("cannot read it: Not a directory; the window layout is not saved this run"), std::string::npos) << warned[0];
}

}  // namespace
