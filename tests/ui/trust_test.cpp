// Meeting a server whose certificate no trust anchor vouches for, as a player does: the screen
// shows the certificate, Enter does not trust it, a click on "Trust this server" does and the login
// goes through; a known server with another certificate gets the warning and no way to trust it.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>

#include "Trust/CertificateSummary.h"
#include "UiHarness.h"
#include "network/TestPki.h"
#include "network/TlsTestPeer.h"
#include "shared/NetworkMessageTypes.h"
#include "shared/NetworkMessages.h"
#include "shared/TextArchive.h"
#include "support/ScopedEnv.h"
#include "support/TempDir.h"

using namespace orbitra_test;
using namespace ROZUdeduz::Core;
using ROZUdeduz::Network::NetworkMsgType;

namespace {

constexpr const char* TRUST_WINDOW = "###TrustProblem";

class TrustScreenTest : public ::testing::Test {
protected:
    void SetUp() override {
        TlsTestPeer::Options options;
        options.certPem = pki_.server.certPem();
        options.keyPem = pki_.server.keyPem();
        peer_ = std::make_unique<TlsTestPeer>(options);
        h_ = std::make_unique<UiHarness>("127.0.0.1", peer_->port());
        // The client's anchors are another authority's: the server is not vouched for.
        GameTestAccess::trustAnchorsPath(h_->game) = files_.write("anchors.crt", other_.ca.certPem());
        ASSERT_TRUE(h_->start());
        h_->frames(2);
    }

    std::filesystem::path knownServersFile() const { return config_.path() / "orbitra" / "known_servers"; }
    std::string serverLine() const {
        return "127.0.0.1:" + std::to_string(peer_->port()) + " " + ROZUdeduz::Trust::sha256Fingerprint(pki_.server.cert.get());
    }

    // Logs in with the fields and waits for the trust window; the server's side of the attempt.
    std::shared_ptr<PeerConnection> loginUntilTrustWindow() {
        EXPECT_TRUE(h_->clickItem("Login", "##Username"));
        h_->typeText("pilot");
        EXPECT_TRUE(h_->clickItem("Login", "##Password"));
        h_->typeText("secret");
        EXPECT_TRUE(h_->clickItem("Login", "Login"));
        auto conn = peer_->accept();
        EXPECT_TRUE(frameUntil([&] { return UiHarness::isOpen(TRUST_WINDOW); }));
        h_->frames(3);  // the windows' keyboard focus settles while they appear
        return conn;
    }

    bool frameUntil(const std::function<bool()>& done) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!done() && std::chrono::steady_clock::now() < deadline) h_->frame();
        return done();
    }

    TempDir config_;
    ScopedEnv configHome_{"XDG_CONFIG_HOME", config_.path().string()};
    TempDir files_;
    TestPki pki_, other_;
    std::unique_ptr<TlsTestPeer> peer_;
    std::unique_ptr<UiHarness> h_;
};

TEST_F(TrustScreenTest, UnknownServerIsTrustedByAClickNotByEnter) {
    auto conn = loginUntilTrustWindow();
    ASSERT_NE(conn, nullptr);
    const std::string fingerprint = ROZUdeduz::Trust::sha256Fingerprint(pki_.server.cert.get());
    EXPECT_NE(h_->text().find(fingerprint), std::string::npos) << h_->text();
    EXPECT_NE(h_->text().find("Issuer: CN=Orbitra Test CA"), std::string::npos) << h_->text();
    EXPECT_EQ(h_->game.getDisconnectMessage(), "SSL handshake failed.");
    // Nothing left the client: not even the login request.
    EXPECT_EQ(conn->readFrame(std::chrono::milliseconds(300)), std::nullopt);

    // Enter, however often, trusts nothing.
    for (int i = 0; i < 3; ++i) {
        h_->pressKey(SDLK_RETURN, SDL_SCANCODE_RETURN);
        h_->frame();
    }
    EXPECT_FALSE(std::filesystem::exists(knownServersFile()));
    EXPECT_EQ(peer_->acceptedCount(), 1u);
    ASSERT_TRUE(UiHarness::isOpen(TRUST_WINDOW));

    // The button is the one left of "Cancel" (it takes no keyboard focus, so it is found by its place).
    const auto cancel = h_->itemRect(TRUST_WINDOW, "Cancel");
    ASSERT_TRUE(cancel);
    h_->click(ImVec2(cancel->Min.x - ImGui::GetStyle().ItemSpacing.x - 80.0f, cancel->GetCenter().y));
    std::ifstream in(knownServersFile());
    const std::string known((std::istreambuf_iterator<char>(in)), {});
    EXPECT_NE(known.find(serverLine() + "\n"), std::string::npos) << known;

    // Connected again at once; this time the login goes out and the desktop comes.
    auto again = peer_->accept();
    ASSERT_NE(again, nullptr);
    ASSERT_TRUE(again->waitHandshake());
    ROZUdeduz::Network::ClientLoginRequestMsg login;
    login.username = "pilot";
    login.password = "secret";
    EXPECT_EQ(again->readFrame(), std::optional<std::string>(ROZUdeduz::Network::encodePayload(NetworkMsgType::C2S_LOGIN_REQUEST, login)));
    ROZUdeduz::Network::LobbyWelcomeMsg welcome;
    welcome.welcome_message = "Welcome";
    welcome.your_id = 1;
    welcome.max_players = 2;
    ASSERT_TRUE(again->send(frame(ROZUdeduz::Network::encodePayload(NetworkMsgType::S2C_LOBBY_WELCOME, welcome))));
    EXPECT_TRUE(frameUntil([&] { return h_->game.getConnectionStatusMessage() == "Connected to lobby!"; }));
    EXPECT_EQ(h_->game.getClientGameState(), IN_LOBBY);
    // Only now, on the desktop, does the server enter the recent servers.
    h_->frame();
    const auto& recent = h_->game.settings().recent_servers.entries();
    ASSERT_FALSE(recent.empty());
    EXPECT_EQ(recent.front().port, peer_->port());
}

TEST_F(TrustScreenTest, ChangedCertificateIsRefusedWithNoWayToTrustIt) {
    const std::string known = "127.0.0.1:" + std::to_string(peer_->port()) + " SHA256:" + std::string(64, 'a') + "\n";
    std::filesystem::create_directories(knownServersFile().parent_path());
    std::ofstream(knownServersFile()) << known;

    auto conn = loginUntilTrustWindow();
    ASSERT_NE(conn, nullptr);
    const std::string& text = h_->text();
    EXPECT_NE(text.find("Certificate changed"), std::string::npos) << text;
    EXPECT_NE(text.find("SHA256:" + std::string(64, 'a')), std::string::npos) << text;
    EXPECT_NE(text.find(ROZUdeduz::Trust::sha256Fingerprint(pki_.server.cert.get())), std::string::npos) << text;
    EXPECT_NE(text.find("edit line 1 of"), std::string::npos) << text;
    EXPECT_EQ(text.find("Trust this server"), std::string::npos) << text;
    EXPECT_EQ(conn->readFrame(std::chrono::milliseconds(300)), std::nullopt);
    std::ifstream in(knownServersFile());
    EXPECT_EQ(std::string((std::istreambuf_iterator<char>(in)), {}), known);
}

}  // namespace
