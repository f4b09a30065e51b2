// The Login button with the real connection code behind it: the texts are handed over, the fields
// are cleared, and a failed connection comes back as the disconnected screen.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string_view>

#include "Settings/SettingsStore.h"
#include "UiHarness.h"
#include "support/OutputCapture.h"
#include "support/ScopedEnv.h"
#include "support/TempDir.h"

using namespace orbitra_test;
namespace ui = ROZUdeduz::UI;
using namespace ROZUdeduz::Core;

namespace {

// Nothing listens on port 1 of the loopback interface: every attempt is refused.
class LoginTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(h.start());
        h.frames(2);
    }

    // Frames until the state is reached, at most ten seconds.
    bool frameUntil(ClientGameState state) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (h.game.getClientGameState() != state && std::chrono::steady_clock::now() < deadline) h.frame();
        return h.game.getClientGameState() == state;
    }

    // Declared first: it outlives the Game, whose network thread logs until it is joined.
    OutputCapture capture_;
    UiHarness h{"127.0.0.1", 1};
};

TEST_F(LoginTest, LoginHandsOverTheTextsAndClearsBothFields) {
    ASSERT_TRUE(h.clickItem("Login", "##Username"));
    h.typeText("pilot");
    ASSERT_TRUE(h.clickItem("Login", "##Password"));
    h.typeText("secret");
    ASSERT_TRUE(h.clickItem("Login", "Login"));

    EXPECT_EQ(h.game.username, "pilot");
    EXPECT_EQ(h.game.password, "secret");
    EXPECT_NE(h.game.getClientGameState(), MAIN_MENU);
    EXPECT_EQ(std::string(ui::userBuffer, sizeof(ui::userBuffer)), std::string(64, '\0'));
    EXPECT_EQ(std::string(ui::passwordBuffer, sizeof(ui::passwordBuffer)), std::string(64, '\0'));

    // The refused connection ends on the disconnected screen; "Ok" leads back to empty fields.
    ASSERT_TRUE(frameUntil(DISCONNECTED));
    h.frame();
    ASSERT_TRUE(UiHarness::isOpen("Disconnected"));
    EXPECT_NE(h.text().find(h.game.getDisconnectMessage()), std::string::npos) << h.text();
    EXPECT_NE(h.text().find("Connection refused"), std::string::npos) << h.text();
    ASSERT_TRUE(h.clickItem("Disconnected", "Ok"));
    h.frame();
    EXPECT_EQ(h.game.getClientGameState(), MAIN_MENU);
    // The remembered user name is filled in again; the password never is.
    EXPECT_NE(h.text().find("Username: { pilot }"), std::string::npos) << h.text();
    EXPECT_EQ(std::string(ui::passwordBuffer), "");
}

// An empty (or blank) user name is refused on the screen and never sent.
TEST_F(LoginTest, EmptyUserNameIsRefusedOnTheScreen) {
    for (const char* typed : {"", "   "}) {
        SCOPED_TRACE(std::string("\"") + typed + "\"");
        std::memset(ui::userBuffer, 0, sizeof(ui::userBuffer));
        if (*typed) {
            ASSERT_TRUE(h.clickItem("Login", "##Username"));
            h.typeText(typed);
        }
        ASSERT_TRUE(h.clickItem("Login", "Login"));
        h.frame();
        EXPECT_EQ(h.game.getClientGameState(), MAIN_MENU);
        EXPECT_NE(h.text().find("Enter a user name."), std::string::npos) << h.text();
    }
    const auto lines = capture_.lines();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "Client: User initiated connection."), 0);
}

// Enter in either field presses Login.
TEST_F(LoginTest, EnterInEitherFieldLogsIn) {
    for (const char* field : {"##Username", "##Password"}) {
        SCOPED_TRACE(field);
        ASSERT_TRUE(frameUntil(MAIN_MENU));
        h.frames(2);
        ASSERT_TRUE(h.clickItem("Login", field));
        h.typeText("pilot");
        h.pressKey(SDLK_RETURN, SDL_SCANCODE_RETURN);
        h.frame();
        EXPECT_NE(h.game.getClientGameState(), MAIN_MENU);
        EXPECT_EQ(std::string_view(field) == "##Username" ? h.game.username : h.game.password, "pilot");
        ASSERT_TRUE(frameUntil(DISCONNECTED));
        h.frame();
        ASSERT_TRUE(h.clickItem("Disconnected", "Ok"));
    }
}

// The server fields below the Login button: filled from the last server used and its user name,
// changed by picking a recent server, and kept (without the password) in the settings file.
class RememberedLoginTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::filesystem::create_directories(config_.path() / "orbitra");
        std::ofstream(config_.path() / "orbitra" / "settings.toml")
            << "[[recent_servers]]\nhost = \"127.0.0.1\"\nport = 2\n"
            << "[[recent_servers]]\nhost = \"localhost\"\nport = 3\n"
            << "[last_user]\n\"127.0.0.1:2\" = \"ace\"\n\"localhost:3\" = \"wing\"\n";
        h.game.loadSettings(false, false);
        ASSERT_TRUE(h.start());
        h.frames(2);
    }

    ROZUdeduz::Settings::Settings savedSettings() const {
        return ROZUdeduz::Settings::SettingsStore(config_.path() / "orbitra" / "settings.toml").load();
    }

    // Every byte of every file the client wrote under its config and state folders.
    std::string everyFileWritten() const {
        std::string all;
        for (const TempDir* dir : {&config_, &state_}) {
            for (const auto& entry : std::filesystem::recursive_directory_iterator(dir->path())) {
                if (!entry.is_regular_file()) continue;
                std::ifstream in(entry.path(), std::ios::binary);
                all += std::string(std::istreambuf_iterator<char>(in), {});
            }
        }
        return all;
    }

    TempDir config_, state_;
    ScopedEnv configHome_{"XDG_CONFIG_HOME", config_.path().string()};
    ScopedEnv stateHome_{"XDG_STATE_HOME", state_.path().string()};
    UiHarness h{"127.0.0.1", 1};
};

TEST_F(RememberedLoginTest, FieldsComeFromTheLastServerAndARecentPick) {
    EXPECT_STREQ(ui::login_form.host, "127.0.0.1");
    EXPECT_STREQ(ui::login_form.port, "2");
    EXPECT_STREQ(ui::userBuffer, "ace");
    EXPECT_TRUE(ui::passwordBuffer[0] == '\0');
    EXPECT_EQ(GameTestAccess::serverPort(h.game), 2);
    // The server rows fit below the Login button: the window needs no scrolling.
    EXPECT_EQ(UiHarness::findWindow("Login")->ScrollMax.y, 0.0f);

    ASSERT_TRUE(h.clickItem("Login", "##Recent"));
    h.frame();
    ASSERT_TRUE(h.clickItem("##Combo_00", "localhost:3"));
    h.frame();
    EXPECT_STREQ(ui::login_form.host, "localhost");
    EXPECT_STREQ(ui::login_form.port, "3");
    EXPECT_STREQ(ui::userBuffer, "wing");

    // Log in there as someone else: the server keeps the new name, but stays where it was in the
    // recent list, as nothing answers there (a server moves to the front once a login reaches its desktop).
    ASSERT_TRUE(h.clickItem("Login", "##Username"));
    h.pressCtrl(SDLK_A, SDL_SCANCODE_A);
    h.typeText("rook");
    ASSERT_TRUE(h.clickItem("Login", "##Password"));
    h.typeText("hunter2-secret");
    h.pressKey(SDLK_RETURN, SDL_SCANCODE_RETURN);
    h.frame();
    EXPECT_EQ(GameTestAccess::targetServerIp(h.game), "localhost");
    EXPECT_EQ(GameTestAccess::serverPort(h.game), 3);
    const ROZUdeduz::Settings::Settings saved = savedSettings();
    ASSERT_EQ(saved.recent_servers.entries().size(), 2u);
    EXPECT_EQ(saved.recent_servers.entries()[0].host, "127.0.0.1");
    EXPECT_EQ(saved.lastUser("localhost", 3), "rook");
    EXPECT_EQ(saved.lastUser("127.0.0.1", 2), "ace");
    EXPECT_EQ(everyFileWritten().find("hunter2"), std::string::npos);
}

TEST_F(RememberedLoginTest, UncheckedBoxForgetsTheName) {
    ASSERT_TRUE(h.clickItem("Login", "Remember user name"));
    h.frame();
    EXPECT_FALSE(h.game.settings().remember_user_name);
    EXPECT_EQ(h.game.settings().lastUser("127.0.0.1", 2), "");
    ASSERT_TRUE(h.clickItem("Login", "Login"));
    const ROZUdeduz::Settings::Settings saved = savedSettings();
    EXPECT_FALSE(saved.remember_user_name);
    EXPECT_EQ(saved.lastUser("127.0.0.1", 2), "");
}

TEST_F(RememberedLoginTest, PortOutOfRangeDisablesLogin) {
    ASSERT_TRUE(h.clickItem("Login", "##Port"));
    h.pressCtrl(SDLK_A, SDL_SCANCODE_A);
    h.typeText("70000");
    h.frame();
    h.pressKey(SDLK_RETURN, SDL_SCANCODE_RETURN);
    ASSERT_TRUE(h.clickItem("Login", "Login"));
    h.frame();
    EXPECT_EQ(h.game.getClientGameState(), MAIN_MENU);
}

// The disconnected screen after a login: "Reconnect" logs in again with the texts the login held.
TEST_F(LoginTest, ReconnectButtonLogsInAgain) {
    ASSERT_TRUE(h.clickItem("Login", "##Username"));
    h.typeText("pilot");
    ASSERT_TRUE(h.clickItem("Login", "##Password"));
    h.typeText("secret");
    ASSERT_TRUE(h.clickItem("Login", "Login"));
    ASSERT_TRUE(frameUntil(DISCONNECTED));
    h.frame();
    EXPECT_NE(h.text().find("[ Reconnect ]"), std::string::npos) << h.text();
    h.frames(3);  // the window's keyboard focus settles on its first button while it appears
    ASSERT_TRUE(h.clickItem("Disconnected", "Reconnect"));
    const auto lines = capture_.lines();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "Client: User initiated connection."), 2);
    EXPECT_EQ(h.game.username, "pilot");
    EXPECT_EQ(h.game.password, "secret");
    ASSERT_TRUE(frameUntil(DISCONNECTED));
}

}  // namespace
