// A player who cannot see the screen: speech on, a real speech server (the test SSIP server on a
// Unix socket, reached through the real libspeechd), a real TLS peer, and only the keyboard.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Trust/CertificateSummary.h"
#include "UiHarness.h"
#include "network/TestPki.h"
#include "network/TlsTestPeer.h"
#include "shared/NetworkMessageTypes.h"
#include "shared/NetworkMessages.h"
#include "shared/TextArchive.h"
#include "speech/SsipTestServer.h"
#include "support/OutputCapture.h"
#include "support/ScopedEnv.h"
#include "support/TempDir.h"

using namespace orbitra_test;
using namespace ROZUdeduz::Core;
using ROZUdeduz::Network::NetworkMsgType;
namespace net = ROZUdeduz::Network;

namespace {

bool contains(const std::vector<std::string>& list, const std::string& item) {
    return std::find(list.begin(), list.end(), item) != list.end();
}

class SpeechUiTest : public ::testing::Test {
protected:
    void start(bool trusted) {
        TlsTestPeer::Options options;
        options.certPem = pki_.server.certPem();
        options.keyPem = pki_.server.keyPem();
        peer_ = std::make_unique<TlsTestPeer>(options);
        h_ = std::make_unique<UiHarness>("127.0.0.1", peer_->port());
        GameTestAccess::trustAnchorsPath(h_->game) = files_.write("anchors.crt", trusted ? pki_.ca.certPem() : other_.ca.certPem());
        h_->game.setSpeech(true, false);  // --speech
        ASSERT_TRUE(h_->start());
        h_->frames(3);
    }

    bool frameUntil(const std::function<bool()>& done) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!done() && std::chrono::steady_clock::now() < deadline) h_->frame();
        return done();
    }
    bool spokenIncludes(const std::string& text) {
        return frameUntil([&] { return contains(ssip_.spoken(), text); });
    }
    void type(const std::string& text) { h_->typeText(text); }
    // As a keyboard types lower-case letters: each key's press, its text and its release, one frame
    // of the loop per key.
    void typeKeys(const std::string& letters) {
        for (char c : letters) {
            const auto key = static_cast<SDL_Keycode>(c);
            const auto scancode = static_cast<SDL_Scancode>(SDL_SCANCODE_A + (c - 'a'));
            h_->pushKey(true, key, scancode);
            h_->pushText(std::string(1, c));
            h_->pushKey(false, key, scancode);
            h_->frame();
        }
    }
    void enter() { h_->pressKey(SDLK_RETURN, SDL_SCANCODE_RETURN); }

    // The user name, Tab, the password and Enter: no click.
    void keyboardLogin() {
        type("pilot");
        h_->pressKey(SDLK_TAB, SDL_SCANCODE_TAB);
        type("secret");
        enter();
    }

    static std::string command(const std::string& name, std::vector<std::string> args = {}) {
        net::ClientCommandMsg msg;
        msg.command_name = name;
        msg.args = std::move(args);
        return net::encodePayload(NetworkMsgType::C2S_CLIENT_COMMAND, msg);
    }

    // Declared first: outlives the Game, whose threads log until they are joined.
    OutputCapture capture_;
    TempDir dir_;
    SsipTestServer ssip_{dir_.path()};
    ScopedEnv address_{"SPEECHD_ADDRESS", ssip_.address()};
    TempDir config_;
    ScopedEnv configHome_{"XDG_CONFIG_HOME", config_.path().string()};
    ScopedEnv stateHome_{"XDG_STATE_HOME", config_.path().string()};
    TempDir files_;
    TestPki pki_, other_;
    std::unique_ptr<TlsTestPeer> peer_;
    std::unique_ptr<UiHarness> h_;
};

TEST_F(SpeechUiTest, AKeyboardLoginAndTheServersRowsAreSpoken) {
    start(true);
    ASSERT_TRUE(ssip_.ok());
    keyboardLogin();
    auto conn = peer_->accept();
    ASSERT_NE(conn, nullptr);
    ASSERT_TRUE(conn->waitHandshake());
    net::ClientLoginRequestMsg login;
    login.username = "pilot";
    login.password = "secret";
    EXPECT_EQ(conn->readFrame(), std::optional<std::string>(net::encodePayload(NetworkMsgType::C2S_LOGIN_REQUEST, login)));

    net::LobbyWelcomeMsg welcome;
    welcome.welcome_message = "Welcome aboard, pilot.";
    welcome.your_id = 1;
    welcome.max_players = 2;
    ASSERT_TRUE(conn->send(frame(net::encodePayload(NetworkMsgType::S2C_LOBBY_WELCOME, welcome))));
    ASSERT_TRUE(frameUntil([&] { return h_->game.getClientGameState() == IN_LOBBY; }));
    EXPECT_TRUE(spokenIncludes("Welcome aboard, pilot.")) << ::testing::PrintToString(ssip_.events());
    EXPECT_TRUE(spokenIncludes("Connected."));

    // The command line has the keyboard: a command typed the moment the desktop appears is sent.
    typeKeys("look");
    enter();
    EXPECT_EQ(conn->readFrame(), std::optional<std::string>(command("look")));

    net::CommandAckMsg ack;
    ack.original_command_name = "look";
    ack.success = true;
    ack.status_message = "You are at the \x1b[1mgate\x1b[0m.";
    ASSERT_TRUE(conn->send(frame(net::encodePayload(NetworkMsgType::S2C_COMMAND_ACK, ack))));
    net::ServerChatBroadcastMsg chat;
    chat.sender_name = "alice";
    chat.text = "hello";
    ASSERT_TRUE(conn->send(frame(net::encodePayload(NetworkMsgType::S2C_CHAT_BROADCAST, chat))));
    EXPECT_TRUE(spokenIncludes("Done: You are at the gate."));
    EXPECT_TRUE(spokenIncludes("alice says hello"));
    // The echo of the typed line is not said.
    for (const std::string& s : ssip_.spoken()) EXPECT_EQ(s.find("Command sent"), std::string::npos) << s;

    // A click on a map window takes the keyboard; Escape gives it back and a typed command is sent.
    ImGuiWindow* map = UiHarness::findWindow("system_map.exe");
    ASSERT_NE(map, nullptr);
    h_->click(map->InnerRect.GetCenter());
    h_->frame();
    h_->pressKey(SDLK_ESCAPE, SDL_SCANCODE_ESCAPE);
    h_->frame();
    type("scan");
    enter();
    EXPECT_EQ(conn->readFrame(), std::optional<std::string>(command("scan")));
    // Without Escape: what is typed into a map window, and Enter, go to the command line (SDL
    // keeps sending text though no text field has the keyboard).
    h_->click(map->InnerRect.GetCenter());
    h_->frame();
    EXPECT_NE(ImGui::GetActiveID(), UiHarness::idIn(UiHarness::findWindow("cmd.exe"), "##Input"));
    EXPECT_TRUE(SDL_TextInputActive(GameTestAccess::window(h_->game)));
    type("scan");
    enter();
    EXPECT_EQ(conn->readFrame(), std::optional<std::string>(command("scan")));

    // #speak says a text and sends nothing.
    type("#speak all is well");
    enter();
    EXPECT_TRUE(spokenIncludes("all is well"));
    EXPECT_EQ(conn->readFrame(std::chrono::milliseconds(200)), std::nullopt);

    // F4 says the last row again; F3 stops speaking.
    const std::size_t before = ssip_.spoken().size();
    h_->pressKey(SDLK_F4, SDL_SCANCODE_F4);
    EXPECT_TRUE(frameUntil([&] { return ssip_.spoken().size() > before; }));
    h_->pressKey(SDLK_F3, SDL_SCANCODE_F3);
    EXPECT_TRUE(frameUntil([&] { return !ssip_.events().empty() && ssip_.events().back() == "cancel"; }));

    // #speech off: nothing more is said.
    type("#speech off");
    enter();
    h_->frames(2);
    const std::size_t atOff = ssip_.spoken().size();
    ASSERT_TRUE(conn->send(frame(net::encodePayload(NetworkMsgType::S2C_CHAT_BROADCAST, chat))));
    EXPECT_TRUE(frameUntil([&] { return h_->game.getMutableCommandLine().transcript().rows().back().text == "alice: hello"; }));
    h_->frames(2);
    EXPECT_EQ(ssip_.spoken().size(), atOff);
}

// The end of a session is said in the words the disconnected screen shows, not the library's.
TEST_F(SpeechUiTest, TheEndOfASessionIsSaidAsTheScreenShowsIt) {
    start(true);
    keyboardLogin();
    auto conn = peer_->accept();
    ASSERT_NE(conn, nullptr);
    ASSERT_TRUE(conn->waitHandshake());
    ASSERT_TRUE(conn->readFrame().has_value());  // the login request
    net::LobbyWelcomeMsg welcome;
    welcome.welcome_message = "Welcome aboard, pilot.";
    welcome.your_id = 1;
    welcome.max_players = 2;
    ASSERT_TRUE(conn->send(frame(net::encodePayload(NetworkMsgType::S2C_LOBBY_WELCOME, welcome))));
    ASSERT_TRUE(spokenIncludes("Welcome aboard, pilot."));

    conn->shutdown();
    EXPECT_TRUE(spokenIncludes("Disconnected: The server closed the connection.")) << ::testing::PrintToString(ssip_.spoken());
    for (const std::string& s : ssip_.spoken()) {
        if (s.starts_with("Disconnected: ")) {
            EXPECT_EQ(s, "Disconnected: The server closed the connection.");
        }
    }
}

TEST_F(SpeechUiTest, TypingTheFingerprintsFirstDigitsTrustsTheServer) {
    start(false);
    keyboardLogin();
    auto conn = peer_->accept();
    ASSERT_NE(conn, nullptr);
    ASSERT_TRUE(frameUntil([&] { return UiHarness::isOpen("###TrustProblem"); }));
    h_->frames(3);
    const std::string fingerprint = ROZUdeduz::Trust::sha256Fingerprint(pki_.server.cert.get());
    EXPECT_TRUE(frameUntil([&] {
        const auto s = ssip_.spoken();
        return std::any_of(s.begin(), s.end(), [](const std::string& t) { return t.starts_with("Unknown server 127.0.0.1:"); });
    }));

    // Wrong digits trust nothing.
    type("00000000");
    enter();
    h_->frames(2);
    EXPECT_FALSE(std::filesystem::exists(config_.path() / "orbitra" / "known_servers"));

    std::string digits = fingerprint.substr(7, 8);
    for (char& c : digits) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    type(digits);
    enter();
    auto again = peer_->accept();
    ASSERT_NE(again, nullptr);
    ASSERT_TRUE(again->waitHandshake());
    std::ifstream in(config_.path() / "orbitra" / "known_servers");
    const std::string known((std::istreambuf_iterator<char>(in)), {});
    EXPECT_NE(known.find(fingerprint), std::string::npos) << known;
    EXPECT_TRUE(again->readFrame().has_value());  // the login request
}

}  // namespace
