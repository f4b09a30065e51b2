// Reconnecting on its own after a lost connection, and never after an end that was meant, against
// the loopback TLS peer. The backoff's waits are skipped by moving the series' clock on.
#include <gtest/gtest.h>

#include "NetworkTestSupport.h"

namespace orbitra_test {
namespace {

using ROZUdeduz::Core::DISCONNECTED;
using ROZUdeduz::Core::IN_LOBBY;
using ROZUdeduz::Network::NetworkMsgType;
using ROZUdeduz::Settings::EndReason;

constexpr uint64_t LONGEST_FIRST_WAIT_MS = 1200;  // 1 s and 20 % jitter

std::string welcomeFrame() {
    ROZUdeduz::Network::LobbyWelcomeMsg welcome;
    welcome.welcome_message = "Welcome back";
    welcome.your_id = 7;
    welcome.max_players = 2;
    return frame(ROZUdeduz::Network::encodePayload(NetworkMsgType::S2C_LOBBY_WELCOME, welcome));
}

std::string kickFrame() {
    ROZUdeduz::Network::ClientKickedMsg kick;
    kick.player_id = 7;
    kick.message = "Kicked by an admin.";
    return frame(ROZUdeduz::Network::encodePayload(NetworkMsgType::S2C_CLIENT_KICKED, kick));
}

class ReconnectTest : public NetworkTest {
protected:
    // Steps the main loop until `done`, or the timeout.
    static bool stepUntil(Game& game, const std::function<bool()>& done) {
        return waitUntil([&] {
            GameTestAccess::mainStep(game);
            return done();
        });
    }

    // The server welcomes the login on `conn`: the client is on the desktop.
    static bool welcome(Game& game, PeerConnection& conn) {
        if (!conn.send(welcomeFrame())) return false;
        return stepUntil(
            game, [&] { return game.getClientGameState() == IN_LOBBY && game.getConnectionStatusMessage() == "Connected to lobby!"; });
    }

    // Logs in and is welcomed: the client is on the desktop; null on failure.
    static std::shared_ptr<PeerConnection> connectToDesktop(Game& game, TlsTestPeer& peer) {
        auto conn = connect(game, peer);
        return conn && welcome(game, *conn) ? conn : nullptr;
    }

    // The connection ended: the main loop takes note (and the series starts when the rules allow it).
    static bool noteEnd(Game& game) {
        if (!waitDisconnected(game)) return false;
        GameTestAccess::mainStep(game);
        return true;
    }

    // The first try's wait is over: the client starts it.
    static void skipWait(Game& game, uint64_t ms = LONGEST_FIRST_WAIT_MS) {
        GameTestAccess::advanceReconnectClock(game, ms);
        GameTestAccess::mainStep(game);
    }
};

// The connection drops under a player on the desktop: the client connects again on its own with
// the same login and is back on the desktop.
TEST_F(ReconnectTest, LostConnectionIsReestablishedWithTheSameLogin) {
    TlsTestPeer peer(peerOptions(pki_.server));
    auto game = makeGame("127.0.0.1", peer.port());
    auto conn = connectToDesktop(*game, peer);
    ASSERT_NE(conn, nullptr);

    conn->abort();
    ASSERT_TRUE(noteEnd(*game));
    EXPECT_EQ(game->getDisconnectMessage(), "Connection to server lost.");
    const Game::ReconnectStatus waiting = game->reconnectStatus();
    EXPECT_TRUE(waiting.active);
    EXPECT_EQ(waiting.attempt, 1);
    EXPECT_EQ(waiting.maxAttempts, 10);
    EXPECT_GE(waiting.secondsLeft, 1);
    EXPECT_TRUE(capture_.waitFor("Client: Connection lost; reconnecting in "));

    // Nothing happens before the wait is over.
    GameTestAccess::mainStep(*game);
    EXPECT_EQ(peer.acceptedCount(), 1u);

    skipWait(*game);
    auto again = peer.accept();
    ASSERT_NE(again, nullptr);
    ASSERT_TRUE(again->waitHandshake());
    EXPECT_EQ(again->readFrame(), std::optional<std::string>(loginPayload()));
    ASSERT_TRUE(welcome(*game, *again));
    GameTestAccess::mainStep(*game);
    EXPECT_TRUE(capture_.waitFor("Client: Connection re-established (try 1 of 10)."));
    EXPECT_FALSE(game->reconnectStatus().active);
    // The Part's own lines of the connection are all there, as for a login.
    EXPECT_TRUE(linesInOrder({"Client: Reconnecting to 127.0.0.1:", "Client: Starting Asio I/O thread...",
                              "Client (client_connect): Attempting to resolve and connect to 127.0.0.1:",
                              "Client: Successfully connected/reconnected to server."}));
}

// A write that fails under a player on the desktop ends the connection as a failed read does: the
// reason, the close, and a reconnect series.
TEST_F(ReconnectTest, FailedWriteOnTheDesktopEndsAndReconnects) {
    TlsTestPeer peer(peerOptions(pki_.server));
    auto game = makeGame("127.0.0.1", peer.port());
    auto conn = connectToDesktop(*game, peer);
    ASSERT_NE(conn, nullptr);
    const auto session = GameTestAccess::currentSession(*game);
    ASSERT_NE(session, nullptr);
    boost::asio::post(GameTestAccess::io(*game), [session] {
        boost::system::error_code ignored;
        session->get_ssl_socket().lowest_layer().shutdown(boost::asio::ip::tcp::socket::shutdown_send, ignored);
    });
    game->client_send_to_server("fails");
    ASSERT_TRUE(noteEnd(*game));
    EXPECT_TRUE(capture_.contains("Client: Write error: "));
    EXPECT_EQ(game->getDisconnectMessage(), "Connection to server lost.");
    EXPECT_EQ(game->getConnectionStatusMessage(), "Disconnected.");
    EXPECT_TRUE(conn->waitClosed());
    EXPECT_TRUE(game->reconnectStatus().active);
    skipWait(*game);
    auto again = peer.accept();
    ASSERT_NE(again, nullptr);
    ASSERT_TRUE(again->waitHandshake());
    EXPECT_EQ(again->readFrame(), std::optional<std::string>(loginPayload()));
}

// Ends that were meant, and connections that never reached the desktop, are never retried.
TEST_F(ReconnectTest, NeverAfterAnEndThatWasMeant) {
    enum class End { Kick, Logout, NeverWelcomed, WrongCertificate };
    const struct {
        End end;
        const char* name;
    } cases[] = {
        {End::Kick, "kick"},
        {End::Logout, "logout"},
        {End::NeverWelcomed, "closed before the welcome"},
        {End::WrongCertificate, "certificate of another authority"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TestPki other;
        TlsTestPeer peer(peerOptions(c.end == End::WrongCertificate ? other.server : pki_.server));
        auto game = makeGame("127.0.0.1", peer.port());
        if (c.end == End::WrongCertificate) {
            login(*game);
            auto conn = peer.accept();
            ASSERT_NE(conn, nullptr);
            ASSERT_TRUE(noteEnd(*game));
            EXPECT_EQ(game->getDisconnectMessage(), "SSL handshake failed.");
        } else {
            auto conn = connect(*game, peer);
            ASSERT_NE(conn, nullptr);
            if (c.end != End::NeverWelcomed) {
                ASSERT_TRUE(welcome(*game, *conn));
            }
            switch (c.end) {
                case End::Kick:
                    ASSERT_TRUE(conn->send(kickFrame()));
                    conn->shutdown();
                    ASSERT_TRUE(stepUntil(*game, [&] { return game->getDisconnectMessage() == "Kicked by an admin."; }));
                    break;
                case End::Logout: game->handleDisconnection("Logged Out!", EndReason::LoggedOut); break;
                default: conn->abort(); break;
            }
            ASSERT_TRUE(noteEnd(*game));
        }
        for (int i = 0; i < 3; ++i) skipWait(*game, 60'000);
        EXPECT_FALSE(game->reconnectStatus().active);
        EXPECT_EQ(game->getClientGameState(), DISCONNECTED);
        EXPECT_EQ(peer.acceptedCount(), 1u);
        EXPECT_EQ(countLines("Client: Reconnecting to 127.0.0.1:" + std::to_string(peer.port()) + " (try 1 of 10)."), 0u);
    }
}

// A kick that arrives just before the server closes ends the series the closed connection began.
TEST_F(ReconnectTest, KickDrainedAfterTheCloseStopsTheSeries) {
    TlsTestPeer peer(peerOptions(pki_.server));
    auto game = makeGame("127.0.0.1", peer.port());
    auto conn = connectToDesktop(*game, peer);
    ASSERT_NE(conn, nullptr);
    ASSERT_TRUE(conn->send(kickFrame()));
    conn->abort();
    // The network thread reports the lost connection before the main loop drains the kick.
    ASSERT_TRUE(waitDisconnected(*game));
    GameTestAccess::mainStep(*game);
    EXPECT_EQ(game->getDisconnectMessage(), "Kicked by an admin.");
    skipWait(*game, 60'000);
    EXPECT_FALSE(game->reconnectStatus().active);
    EXPECT_EQ(peer.acceptedCount(), 1u);
    // The log tells the kick alone: the close that came with it is no lost connection.
    std::vector<std::string> rows;
    for (const auto& row : GameTestAccess::commandLine(*game).transcript().rows()) {
        if (row.text.rfind("Connection: ", 0) == 0) rows.push_back(row.text.substr(0, row.text.find(" at ")));
    }
    EXPECT_EQ(rows, std::vector<std::string>{"Connection: Kicked"});
}

TEST_F(ReconnectTest, CancelStopsTheSeries) {
    TlsTestPeer peer(peerOptions(pki_.server));
    auto game = makeGame("127.0.0.1", peer.port());
    auto conn = connectToDesktop(*game, peer);
    ASSERT_NE(conn, nullptr);
    conn->abort();
    ASSERT_TRUE(noteEnd(*game));
    ASSERT_TRUE(game->reconnectStatus().active);
    game->cancelReconnect();
    EXPECT_TRUE(capture_.waitFor("Client: Automatic reconnect cancelled."));
    skipWait(*game, 60'000);
    EXPECT_FALSE(game->reconnectStatus().active);
    EXPECT_EQ(peer.acceptedCount(), 1u);
    // The "Reconnect" button still logs in again by hand.
    EXPECT_TRUE(game->reconnectStatus().canReconnect);
    game->reconnectNow();
    auto again = peer.accept();
    ASSERT_NE(again, nullptr);
    ASSERT_TRUE(again->waitHandshake());
    EXPECT_EQ(again->readFrame(), std::optional<std::string>(loginPayload()));
}

// A server that stays away: every try fails, the waits grow, and the client gives up after ten.
TEST_F(ReconnectTest, GivesUpAfterTenFailedTries) {
    auto peer = std::make_unique<TlsTestPeer>(peerOptions(pki_.server));
    const uint16_t port = peer->port();
    auto game = makeGame("127.0.0.1", port);
    auto conn = connectToDesktop(*game, *peer);
    ASSERT_NE(conn, nullptr);
    conn.reset();
    peer.reset();  // closes the connection and the listening socket
    ASSERT_TRUE(noteEnd(*game));
    for (int attempt = 1; attempt <= 10; ++attempt) {
        SCOPED_TRACE(attempt);
        ASSERT_TRUE(game->reconnectStatus().active);
        ASSERT_EQ(game->reconnectStatus().attempt, attempt);
        skipWait(*game, 40'000);
        ASSERT_TRUE(waitDisconnected(*game));
        ASSERT_TRUE(stepUntil(*game, [&] { return game->reconnectStatus().attempt != attempt || !game->reconnectStatus().active; }));
    }
    EXPECT_FALSE(game->reconnectStatus().active);
    EXPECT_EQ(countLines("Client: Reconnect gave up after 10 tries."), 1u);
    EXPECT_EQ(game->getDisconnectMessage().rfind("Could not connect to 127.0.0.1:", 0), 0u) << game->getDisconnectMessage();
}

// Drop and reconnect many times (also run under ThreadSanitizer: the network thread is stopped and
// started for every try).
TEST_F(ReconnectTest, RepeatedDropAndReconnectCycles) {
    constexpr int CYCLES = 100;
    TlsTestPeer peer(peerOptions(pki_.server));
    auto game = makeGame("127.0.0.1", peer.port());
    auto conn = connect(*game, peer);
    ASSERT_NE(conn, nullptr);
    for (int i = 0; i < CYCLES; ++i) {
        ASSERT_TRUE(welcome(*game, *conn)) << "cycle " << i;
        GameTestAccess::mainStep(*game);  // the series of the previous cycle ends here
        ASSERT_FALSE(game->reconnectStatus().active) << "cycle " << i;
        conn->abort();
        ASSERT_TRUE(noteEnd(*game)) << "cycle " << i;
        ASSERT_TRUE(game->reconnectStatus().active) << "cycle " << i;
        skipWait(*game);
        conn = peer.accept();
        ASSERT_NE(conn, nullptr) << "cycle " << i;
        ASSERT_TRUE(conn->waitHandshake()) << "cycle " << i;
        ASSERT_EQ(conn->readFrame(), std::optional<std::string>(loginPayload())) << "cycle " << i;
    }
    EXPECT_EQ(countLines("Client: Starting Asio I/O thread..."), static_cast<std::size_t>(CYCLES + 1));
    capture_.clear();  // keep a failure's dump short
}

// The player coming back finds the connection's story in the log, each row with its time: lost
// (with the reason), the reconnect try, reconnected, kicked (with the server's reason), logged out.
TEST_F(ReconnectTest, ConnectionEventsAreTimedRowsInTheLog) {
    TlsTestPeer peer(peerOptions(pki_.server));
    auto game = makeGame("127.0.0.1", peer.port());
    auto conn = connectToDesktop(*game, peer);
    ASSERT_NE(conn, nullptr);
    auto& log = GameTestAccess::commandLine(*game);
    // The connection rows of the log, from `from` on, without their times ("HH:MM:SS").
    auto connectionRows = [&](std::size_t from) {
        std::vector<std::string> rows;
        const auto& all = log.transcript().rows();
        for (std::size_t i = from; i < all.size(); ++i) {
            std::string text = all[i].text;
            if (text.rfind("Connection: ", 0) != 0) continue;
            for (std::size_t at = text.find(" at "); at != std::string::npos; at = text.find(" at ", at + 1)) {
                if (at + 12 <= text.size() && text[at + 6] == ':' && text[at + 9] == ':') text.replace(at + 4, 8, "T");
            }
            rows.push_back(text);
        }
        return rows;
    };

    conn->abort();
    ASSERT_TRUE(noteEnd(*game));
    skipWait(*game);
    auto again = peer.accept();
    ASSERT_NE(again, nullptr);
    ASSERT_TRUE(again->waitHandshake());
    ASSERT_EQ(again->readFrame(), std::optional<std::string>(loginPayload()));
    ASSERT_TRUE(welcome(*game, *again));
    GameTestAccess::mainStep(*game);
    ASSERT_TRUE(again->send(kickFrame()));
    ASSERT_TRUE(stepUntil(*game, [&] { return game->getDisconnectMessage() == "Kicked by an admin."; }));
    GameTestAccess::mainStep(*game);
    const std::vector<std::string> expected = {
        "Connection: Lost at T: Connection to server lost.",
        "Connection: Reconnect try 1 of 10 at T.",
        "Connection: Reconnected (try 1 of 10) at T.",
        "Connection: Kicked at T: Kicked by an admin.",
    };
    EXPECT_EQ(connectionRows(0), expected);
    // In cmd.exe too (the kick's row included, though the disconnected screen shows the reason).
    ASSERT_FALSE(log.getCommandHistory().empty());
    EXPECT_EQ(log.getCommandHistory().back().output.rfind("Connection: Kicked at ", 0), 0u) << log.getCommandHistory().back().output;

    const std::size_t before = log.transcript().rows().size();
    game->reconnectNow();
    auto third = peer.accept();
    ASSERT_NE(third, nullptr);
    ASSERT_TRUE(third->waitHandshake());
    ASSERT_EQ(third->readFrame(), std::optional<std::string>(loginPayload()));
    ASSERT_TRUE(welcome(*game, *third));
    game->handleDisconnection("Logged Out!", EndReason::LoggedOut);
    GameTestAccess::mainStep(*game);
    EXPECT_EQ(connectionRows(before), std::vector<std::string>{"Connection: Logged out at T."}) << "a login by hand is no reconnect";
}

// A command that the server leaves unanswered is noticed before the socket gives up: one row and the
// menu bar's status after 15 s, one row when answers come again.
TEST_F(ReconnectTest, UnansweredCommandIsNoticedOnceAndClearedByTheNextAnswer) {
    TlsTestPeer peer(peerOptions(pki_.server));
    auto game = makeGame("127.0.0.1", peer.port());
    auto conn = connectToDesktop(*game, peer);
    ASSERT_NE(conn, nullptr);
    auto& log = GameTestAccess::commandLine(*game);
    auto rowsWith = [&](const std::string& part) {
        std::size_t n = 0;
        for (const auto& row : log.transcript().rows()) n += row.text.find(part) != std::string::npos;
        return n;
    };
    game->client_package_and_send_command("scan", {});
    ASSERT_TRUE(conn->readFrame().has_value());
    ASSERT_TRUE(game->nextTimedWakeMs().has_value()) << "an idle loop must wake to say it";
    GameTestAccess::advanceReconnectClock(*game, 14'000);
    GameTestAccess::mainStep(*game);
    EXPECT_FALSE(game->serverNotAnswering());
    GameTestAccess::advanceReconnectClock(*game, 1'000);
    GameTestAccess::mainStep(*game);
    EXPECT_TRUE(game->serverNotAnswering());
    EXPECT_EQ(rowsWith("Connection: No answer from the server for 15 s at "), 1u);
    GameTestAccess::advanceReconnectClock(*game, 30'000);
    GameTestAccess::mainStep(*game);
    EXPECT_EQ(rowsWith("Connection: No answer from the server for "), 1u) << "said once";

    ROZUdeduz::Network::CommandAckMsg ack;
    ack.original_command_name = "scan";
    ack.success = true;
    ack.status_message = "Nothing here.";
    ASSERT_TRUE(conn->send(frame(ROZUdeduz::Network::encodePayload(NetworkMsgType::S2C_COMMAND_ACK, ack))));
    ASSERT_TRUE(stepUntil(*game, [&] { return !game->serverNotAnswering(); }));
    EXPECT_EQ(rowsWith("Connection: The server answers again at "), 1u);
    EXPECT_FALSE(game->nextTimedWakeMs().has_value()) << "nothing waits any more";
}

}  // namespace
}  // namespace orbitra_test
