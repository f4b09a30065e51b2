// The client's files through the headless client: a FIFO as settings.toml never keeps the login
// screen from opening, and the window layout is read from and written to the state folder (never
// the working folder), a bad layout file costing one warning and the first-use places.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "Console/LayoutFile.h"
#include "Console/StateFiles.h"
#include "files/NonRegularFiles.h"
#include "support/OutputCapture.h"
#include "support/ScopedEnv.h"
#include "support/TempDir.h"
#include "ui/UiHarness.h"

namespace fs = std::filesystem;
using namespace orbitra_test;
using ROZUdeduz::Console::LayoutFile;
using ROZUdeduz::Core::IN_LOBBY;

namespace {

using orbitra_test::readFile;

// Both variables point into the temporary folder, so dir_ is declared first: members are built in
// declaration order and destroyed in reverse.
class ClientFilesTest : public ::testing::Test {
protected:
    TempDir dir_;
    ScopedEnv config_{"XDG_CONFIG_HOME", (dir_.path() / "config").string()};
    ScopedEnv state_{"XDG_STATE_HOME", (dir_.path() / "state").string()};
};

TEST_F(ClientFilesTest, AFifoAsTheSettingsFileStillOpensTheLoginScreen) {
    const fs::path settings = dir_.path() / "config" / "orbitra" / "settings.toml";
    makeNonRegular(nonRegularKinds().front(), settings);
    // Capturing starts before loadSettings(), whose warning is checked below.
    OutputCapture capture;
    UiHarness h;
    // The body runs on this thread. If opening the FIFO blocked, the watchdog would fail the test
    // after 10 s and open both ends to free it.
    failIfBlocked({settings}, [&] { h.game.loadSettings(false, false); });
    ASSERT_TRUE(h.start());
    h.frames(2);
    EXPECT_TRUE(UiHarness::isOpen("Login"));
    const auto warned = warnings(capture);
    // An ASSERT, because the next check indexes warned[0].
    ASSERT_EQ(warned.size(), 1u);
    EXPECT_NE(warned[0].find(settings.string() + ": it is a FIFO, not a regular file"), std::string::npos) << warned[0];
    EXPECT_EQ(fs::symlink_status(settings).type(), fs::file_type::fifo);
}

TEST_F(ClientFilesTest, TheWindowLayoutIsReadFromAndWrittenToTheStateFolder) {
    struct Case {
        const char* name;
        std::string contents;
        ImVec2 characterPos;  // where character.db opens
        bool warns;
    };
    // The two bad files also hold Pos=100,120 yet expect 925,30, so a bad file is dropped whole,
    // not used up to the bad part. The NUL case gives its length because a plain literal would end
    // at the NUL, after 34 characters; 37 also takes in the newline and the literal's own
    // terminator.
    const std::vector<Case> cases = {
        {"a layout the player left", "[Window][character.db]\nPos=100,120\nSize=345,365\nCollapsed=0\n", {100, 120}, false},
        {"NUL bytes", std::string("[Window][character.db]\nPos=100,120\0\n", 37), {925, 30}, true},
        {"a table of a million columns", "[Window][character.db]\nPos=100,120\n[Table][0x1234,1000000]\n", {925, 30}, true},
        {"no layout file yet", "", {925, 30}, false},
    };
    // Compared again at the end, so a file already there before the test does not fail it.
    const bool layoutInWorkingFolder = fs::exists("imgui.ini");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path file = dir_.path() / "state" / "orbitra" / "imgui.ini";
        // The cases share one folder, and each saves a layout at exit that the next would
        // otherwise read.
        fs::remove(file);
        if (!c.contents.empty()) {
            fs::create_directories(file.parent_path());
            std::ofstream(file, std::ios::binary) << c.contents;
        }
        OutputCapture capture;
        {
            UiHarness h;
            // Set before start(), since the harness's game has no layout file of its own.
            GameTestAccess::layoutFile(h.game) = LayoutFile(LayoutFile::defaultFile());  // as run() names it
            ASSERT_TRUE(h.start());
            h.game.transitionToState(IN_LOBBY);
            h.frames(2);
            ImGuiWindow* character = UiHarness::findWindow("character.db");
            ASSERT_NE(character, nullptr);
            EXPECT_EQ(character->Pos.x, c.characterPos.x);
            EXPECT_EQ(character->Pos.y, c.characterPos.y);
            EXPECT_EQ(warnings(capture).size(), c.warns ? 1u : 0u);
            GameTestAccess::cleanup(h.game);  // the layout is saved at exit
        }
        const std::string saved = readFile(file);
        // No case's contents name cmd.exe, so this section shows that the client rewrote the file.
        EXPECT_NE(saved.find("[Window][cmd.exe]"), std::string::npos) << saved;
        // The casts matter: std::to_string on a float gives 925.000000, while the file holds
        // Pos=925,30.
        const std::string character = "[Window][character.db]\nPos=" + std::to_string(static_cast<int>(c.characterPos.x)) + "," +
                                      std::to_string(static_cast<int>(c.characterPos.y)) + "\n";
        EXPECT_NE(saved.find(character), std::string::npos) << saved;
        EXPECT_EQ(LayoutFile::problemsIn(saved), "");
        EXPECT_EQ(fs::status(file).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
    }
    EXPECT_EQ(fs::exists("imgui.ini"), layoutInWorkingFolder) << "a layout file appeared in the working folder";
}

// A Game that was given no layout file (the tests' harness) neither reads nor writes one.
TEST_F(ClientFilesTest, AGameWithoutALayoutFileKeepsItsLayoutInMemory) {
    const fs::path file = LayoutFile::defaultFile();
    fs::create_directories(file.parent_path());
    std::ofstream(file) << "[Window][character.db]\nPos=100,120\n";
    {
        UiHarness h;
        ASSERT_TRUE(h.start());
        // With a null IniFilename, ImGui neither loads nor saves an ini file by itself.
        EXPECT_EQ(ImGui::GetIO().IniFilename, nullptr);
        h.game.transitionToState(IN_LOBBY);
        h.frames(2);
        // Had the planted file been read, this would be 100.
        EXPECT_EQ(UiHarness::findWindow("character.db")->Pos.x, 925);
    }
    // Read after the harness is destroyed, so a save during its teardown would show too.
    EXPECT_EQ(readFile(file), "[Window][character.db]\nPos=100,120\n");
}

}  // namespace
