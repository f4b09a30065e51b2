// `cmake --install` of this build folder into a temporary prefix, then the installed client and
// development server started as a player would, from a folder that has no assets of its own, with
// no library path set: the client must find its private SDL3 libraries through its run path and
// its assets beside its executable.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "support/ChildProcess.h"
#include "support/TempDir.h"

namespace {

namespace fs = std::filesystem;
using orbitra_test::ChildProcess;
using orbitra_test::TempDir;

const std::map<std::string, std::string> kHeadless{{"SDL_VIDEODRIVER", "dummy"},
                                                   {"SDL_RENDER_DRIVER", "software"},
                                                   {"SDL_AUDIO_DRIVER", "dummy"},
                                                   {"LD_LIBRARY_PATH", ""}};  // removed: the run path alone must do

using orbitra_test::readFile;

class Installed : public ::testing::Test {
protected:
    void SetUp() override {
        ChildProcess install(ORBITRA_CMAKE, {"--install", ORBITRA_BUILD_DIR, "--prefix", prefix_.path().string()});
        ASSERT_TRUE(install.started());
        ASSERT_EQ(install.wait(std::chrono::minutes(3)), 0) << install.out() << install.err();
        // The programs see their own location with every link resolved.
        prefixReal_ = fs::canonical(prefix_.path());
    }

    fs::path at(const std::string& relative) const { return prefixReal_ / relative; }

    TempDir prefix_;
    fs::path prefixReal_;
    TempDir work_;  // the working directory the programs start in: no assets/, no server.crt
};

TEST_F(Installed, TreeHoldsTheProgramsLibrariesAssetsAndMenuEntry) {
    for (const char* program : {"bin/orbitra", "bin/orbitra-devserver"}) {
        const auto perms = fs::status(at(program)).permissions();
        EXPECT_NE(perms & fs::perms::owner_exec, fs::perms::none) << program;
    }
    for (const char* file :
         {"share/orbitra/assets/wallpapers/main.png", "share/orbitra/assets/fonts/default.ttf", "share/orbitra/assets/sounds/keypress.wav",
          "share/orbitra/assets/sounds/command_enter.wav", "share/orbitra/assets/sounds/command_confirm.wav",
          "share/orbitra/assets/sounds/command_fail.wav", "share/orbitra/assets/sounds/alert.wav"}) {
        std::error_code ec;
        EXPECT_GT(fs::file_size(at(file), ec), 0u) << file;
    }
    // Each private library with its soname link, as the dynamic loader looks them up.
    for (const char* soname : {"libSDL3.so.0", "libSDL3_image.so.0", "libSDL3_ttf.so.0"}) {
        const fs::path link = at(std::string("lib/orbitra/") + soname);
        EXPECT_TRUE(fs::is_symlink(link)) << link;
        EXPECT_TRUE(fs::is_regular_file(link)) << link << " does not lead to the library";
    }

    const std::string desktop = readFile(at("share/applications/orbitra.desktop"));
    for (const char* line : {"[Desktop Entry]\n", "\nType=Application\n", "\nName=Orbitra\n", "\nExec=orbitra\n", "\nIcon=orbitra\n",
                             "\nCategories=Game;\n"}) {
        EXPECT_NE(desktop.find(line), std::string::npos) << line << " missing from\n" << desktop;
    }

    // The icon: a PNG of 256 by 256 pixels with an alpha channel (colour type 6), as its folder says.
    const std::string icon = readFile(at("share/icons/hicolor/256x256/apps/orbitra.png"));
    ASSERT_GE(icon.size(), 33u);
    EXPECT_EQ(icon.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
    EXPECT_EQ(icon.substr(12, 4), "IHDR");
    EXPECT_EQ(icon.substr(16, 8), std::string("\0\0\1\0\0\0\1\0", 8));
    EXPECT_EQ(icon[25], '\6');
}

TEST_F(Installed, ClientFindsEveryAssetFromAnotherWorkingDirectory) {
    // A window layout in the state folder (the tests' own, through XDG_STATE_HOME): read at start,
    // written again at exit, even when the client stops before its first frame.
    const char* state = std::getenv("XDG_STATE_HOME");
    ASSERT_NE(state, nullptr);
    const fs::path layout = fs::path(state) / "orbitra" / "imgui.ini";
    fs::create_directories(layout.parent_path());
    std::ofstream(layout) << "[Window][Login]\nPos=1,2\n";
    struct stat before {};
    ASSERT_EQ(::stat(layout.c_str(), &before), 0);
    ChildProcess client(at("bin/orbitra").string(), {}, kHeadless, work_.path().string());
    ASSERT_TRUE(client.started());
    const std::string chosen = "Client: Using assets from " + at("share/orbitra/assets").string() + "\n";
    ASSERT_TRUE(client.waitForOutput(chosen)) << client.out() << client.err();
    ASSERT_TRUE(client.waitForOutput("Client master loop started.")) << client.out() << client.err();

    // SDL3 came from the installed private folder, not from the build's dependency prefix.
    const std::string maps = readFile("/proc/" + std::to_string(client.pid()) + "/maps");
    EXPECT_NE(maps.find(at("lib/orbitra/libSDL3.so.0").string()), std::string::npos) << maps;
    EXPECT_NE(maps.find(at("lib/orbitra/libSDL3_ttf.so.0").string()), std::string::npos);
    EXPECT_NE(maps.find(at("lib/orbitra/libSDL3_image.so.0").string()), std::string::npos);

    client.signal(SIGTERM);
    EXPECT_EQ(client.wait(), 0) << client.err();
    const std::string err = client.err();
    for (const char* warning : {"not found", "Failed to load", "No assets folder"}) {
        EXPECT_EQ(err.find(warning), std::string::npos) << warning << " in:\n" << err;
    }
    EXPECT_FALSE(fs::exists(work_.path() / "assets"));
    // The layout went back to the state folder (a new file renamed over the old one), in the UI
    // library's own words, and not here.
    struct stat after {};
    ASSERT_EQ(::stat(layout.c_str(), &after), 0);
    EXPECT_NE(after.st_ino, before.st_ino);
    const std::string saved = readFile(layout);
    EXPECT_NE(saved.find("[Window][Login]\nPos="), std::string::npos) << saved;
    EXPECT_NE(saved, "[Window][Login]\nPos=1,2\n");
    EXPECT_FALSE(fs::exists(work_.path() / "imgui.ini"));
}

TEST_F(Installed, DevServerStartsFromAnotherWorkingDirectory) {
    {
        ChildProcess help(at("bin/orbitra-devserver").string(), {"--help"}, kHeadless, work_.path().string());
        EXPECT_EQ(help.wait(), 0) << help.err();
        EXPECT_EQ(help.out().rfind("Usage: orbitra-devserver", 0), 0u) << help.out();
    }
    // It keeps its key and writes the certificate in the folder it is started from.
    ChildProcess server(at("bin/orbitra-devserver").string(), {"--port", "0"}, kHeadless, work_.path().string());
    ASSERT_TRUE(server.waitForOutput("Server: Listening on 127.0.0.1:")) << server.out() << server.err();
    EXPECT_TRUE(fs::is_regular_file(work_.path() / "server.crt"));
    EXPECT_TRUE(fs::is_directory(work_.path() / ".devserver"));
    server.signal(SIGTERM);
    EXPECT_EQ(server.wait(), 0) << server.err();
}

}  // namespace
