// The Login button with the real connection code behind it: the texts are handed over, the fields
// are cleared, and a failed connection comes back as the disconnected screen.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string_view>

#include "Settings/SettingsStore.h"
#include "UiHarness.h"
#include "network/TestPki.h"
#include "network/TlsTestPeer.h"
#include "shared/NetworkMessageTypes.h"
#include "shared/NetworkMessages.h"
#include "shared/TextArchive.h"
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
    // The screen says what happened and what to do, not the library's words.
    EXPECT_NE(h.text().find("The server at 127.0.0.1:1 refused the connection"), std::string::npos) << h.text();
    EXPECT_EQ(h.game.getDisconnectMessage(), "Could not connect to 127.0.0.1:1: Connection refused.");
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

// A server that refuses the password, then takes the right one: the keyboard alone, no Tab, no
// mouse after the first field. The refusal comes back to the login screen with the name kept and
// the keyboard in the password field; a refused chat line later names the command as typed.
class WrongPasswordTest : public ::testing::Test {
protected:
    void SetUp() override {
        TlsTestPeer::Options options;
        options.certPem = pki_.server.certPem();
        options.keyPem = pki_.server.keyPem();
        peer_ = std::make_unique<TlsTestPeer>(options);
        h_ = std::make_unique<UiHarness>("127.0.0.1", peer_->port());
        GameTestAccess::trustAnchorsPath(h_->game) = files_.write("anchors.crt", pki_.ca.certPem());
        ASSERT_TRUE(h_->start());
        h_->frames(3);
    }
    bool frameUntil(const std::function<bool()>& done) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!done() && std::chrono::steady_clock::now() < deadline) h_->frame();
        return done();
    }
    static std::string loginPayload(const std::string& user, const std::string& pass) {
        ROZUdeduz::Network::ClientLoginRequestMsg login;
        login.username = user;
        login.password = pass;
        return ROZUdeduz::Network::encodePayload(ROZUdeduz::Network::NetworkMsgType::C2S_LOGIN_REQUEST, login);
    }
    ImGuiID fieldId(const char* label) const { return UiHarness::idIn(UiHarness::findWindow("Login"), label); }

    OutputCapture capture_;
    TempDir config_;
    ScopedEnv configHome_{"XDG_CONFIG_HOME", config_.path().string()};
    ScopedEnv stateHome_{"XDG_STATE_HOME", config_.path().string()};
    TempDir files_;
    TestPki pki_;
    std::unique_ptr<TlsTestPeer> peer_;
    std::unique_ptr<UiHarness> h_;
};

TEST_F(WrongPasswordTest, TheRightPasswordAndEnterLogInWithoutTabOrMouse) {
    namespace net = ROZUdeduz::Network;
    // The user name field has the keyboard when the login screen appears.
    h_->typeText("pilot");
    h_->pressKey(SDLK_TAB, SDL_SCANCODE_TAB);
    h_->typeText("wrong");
    h_->pressKey(SDLK_RETURN, SDL_SCANCODE_RETURN);
    auto first = peer_->accept();
    ASSERT_NE(first, nullptr);
    ASSERT_TRUE(first->waitHandshake());
    ASSERT_EQ(first->readFrame(), std::optional<std::string>(loginPayload("pilot", "wrong")));
    net::ClientKickedMsg kick;
    kick.message = "Wrong password.";
    ASSERT_TRUE(first->send(frame(net::encodePayload(net::NetworkMsgType::S2C_CLIENT_KICKED, kick))));
    first->shutdown();

    ASSERT_TRUE(frameUntil([&] { return h_->game.getClientGameState() == MAIN_MENU && UiHarness::isOpen("Login"); }));
    h_->frames(2);
    EXPECT_NE(h_->text().find("Wrong password."), std::string::npos) << h_->text();
    EXPECT_STREQ(ui::userBuffer, "pilot") << "the name is kept";
    EXPECT_EQ(GImGui->ActiveId, fieldId("##Password")) << "the keyboard waits in the password field";

    h_->typeText("right");
    h_->pressKey(SDLK_RETURN, SDL_SCANCODE_RETURN);
    auto second = peer_->accept();
    ASSERT_NE(second, nullptr);
    ASSERT_TRUE(second->waitHandshake());
    EXPECT_EQ(second->readFrame(), std::optional<std::string>(loginPayload("pilot", "right")));
    net::LobbyWelcomeMsg welcome;
    welcome.welcome_message = "Welcome.";
    welcome.your_id = 1;
    ASSERT_TRUE(second->send(frame(net::encodePayload(net::NetworkMsgType::S2C_LOBBY_WELCOME, welcome))));
    ASSERT_TRUE(frameUntil([&] { return h_->game.getClientGameState() == IN_LOBBY; }));
    h_->frames(3);

    // A chat line the server refuses: the answer names "s", as typed, not the name it was sent under.
    h_->typeText("s hello");
    h_->pressKey(SDLK_RETURN, SDL_SCANCODE_RETURN);
    ASSERT_TRUE(second->readFrame().has_value());
    net::CommandAckMsg ack;
    ack.original_command_name = "chat_message";
    ack.success = false;
    ack.status_message = "Nobody hears you.";
    ASSERT_TRUE(second->send(frame(net::encodePayload(net::NetworkMsgType::S2C_COMMAND_ACK, ack))));
    ASSERT_TRUE(frameUntil([&] { return h_->text().find("Nobody hears you.") != std::string::npos; }));
    EXPECT_NE(h_->text().find("[s]: Nobody hears you."), std::string::npos) << h_->text();
    EXPECT_EQ(h_->text().find("[chat_message]"), std::string::npos);
}

// A login to a host that does not exist: a sentence that says what to do, with no line feed (nor its
// escape), whole inside its window.
TEST_F(LoginTest, AnUnknownHostIsSaidInWordsInsideTheWindow) {
    ASSERT_TRUE(h.clickItem("Login", "##Host"));
    h.pressCtrl(SDLK_A, SDL_SCANCODE_A);
    h.typeText("no-such-host.invalid");
    ASSERT_TRUE(h.clickItem("Login", "##Username"));
    h.typeText("pilot");
    h.pressKey(SDLK_RETURN, SDL_SCANCODE_RETURN);
    ASSERT_TRUE(frameUntil(DISCONNECTED));
    h.mouseMove(1, 1);  // away from the text (over it, a tooltip gives the details)
    h.frames(2);
    ASSERT_TRUE(UiHarness::isOpen("Disconnected"));
    const std::string& shown = h.text();
    EXPECT_EQ(shown.find("\\n"), std::string::npos) << shown;
    EXPECT_EQ(shown.find("resolve:"), std::string::npos) << shown;
    const bool notFound = shown.find("No server called 'no-such-host.invalid' was found. Check the address.") != std::string::npos;
    const bool noAnswer = shown.find("The address 'no-such-host.invalid' could not be looked up") != std::string::npos;
    EXPECT_TRUE(notFound || noAnswer) << shown;
    // The text wraps inside the window: nothing is drawn past its right edge, and it needs no scrolling.
    ImGuiWindow* w = UiHarness::findWindow("Disconnected");
    EXPECT_LE(w->ContentSize.x, w->ContentRegionRect.GetWidth() + 1.0f);
    EXPECT_EQ(w->ScrollMax.y, 0.0f);
}

}  // namespace
