// The network thread and the connection lifecycle: logins, failed connects, disconnections,
// re-logins and exit, with their log lines; reports of sessions that were already dropped.
#include <stdexcept>

#include "NetworkTestSupport.h"

namespace orbitra_test {
namespace {

using ROZUdeduz::Core::CONNECTING;
using ROZUdeduz::Core::DISCONNECTED;
using ROZUdeduz::Core::IN_LOBBY;

// A loopback port on which nothing listens.
uint16_t closedPort() {
    // Port 0 lets the system choose a free port, and this constructor also binds and listens. The
    // number is read while the acceptor is open; returning closes it, so a later connect to that
    // port is refused rather than left unanswered. The context is declared first because the
    // acceptor must be destroyed before it.
    boost::asio::io_context io;
    boost::asio::ip::tcp::acceptor acceptor(io, {boost::asio::ip::make_address("127.0.0.1"), 0});
    return acceptor.local_endpoint().port();
}

// gtest builds a new fixture object for each test. The exact line counts and the whole-log
// comparison below depend on a capture that starts empty.
class LifecycleTest : public NetworkTest {};

TEST_F(LifecycleTest, FirstLoginConnectsAndEntersTheLobby) {
    TlsTestPeer peer(peerOptions(pki_.server));
    auto game = makeGame("127.0.0.1", peer.port());
    auto conn = connect(*game, peer);
    // A fatal assertion, because the lines after it use what a successful connect leaves behind.
    // The same check follows the other connects here.
    ASSERT_NE(conn, nullptr);
    EXPECT_EQ(game->username, "pilot");
    EXPECT_EQ(game->password, "secret");
    // The success line is waited for first, since the order checks below look at what has already
    // been captured.
    ASSERT_TRUE(capture_.waitFor("Client: Successfully connected/reconnected to server."));
    // The new thread's first line and the main thread's connect line may come in either order.
    EXPECT_TRUE(linesInOrder({"Client: User initiated connection.", "Client: Starting Asio I/O thread...",
                              "Client (client_connect): Attempting to resolve and connect to 127.0.0.1:" + std::to_string(peer.port()),
                              "Client: Successfully connected/reconnected to server."}));
    EXPECT_TRUE(linesInOrder({"Client: Starting Asio I/O thread...",
                              "Client: Asio I/O thread started. TID: ", "Client: Successfully connected/reconnected to server."}));
    // A first login has no earlier thread to end, so the stop sequence that a second login logs
    // must be absent here.
    EXPECT_EQ(countLines("Client: Attempting to stop Asio I/O thread..."), 0u);
    GameTestAccess::poll(*game);
    EXPECT_EQ(game->getConnectionStatusMessage(), "Connected! Waiting for server data...");

    // A completed connection does not change the state by itself: after the poll the game is still
    // CONNECTING, and it is updateConnecting() that moves it to the lobby.
    EXPECT_EQ(game->getClientGameState(), CONNECTING);
    game->updateConnecting();
    EXPECT_EQ(game->getClientGameState(), IN_LOBBY);
    EXPECT_EQ(countLines("Client: Transitioning to IN_LOBBY state."), 1u);
}

TEST_F(LifecycleTest, NothingListening) {
    // Taken before the game exists, because the expected message contains the number.
    const uint16_t port = closedPort();
    auto game = makeGame("127.0.0.1", port);
    login(*game);
    ASSERT_TRUE(waitDisconnected(*game));
    // The screen names the failure (the log line stays as it is).
    EXPECT_EQ(game->getDisconnectMessage(), "Could not connect to 127.0.0.1:" + std::to_string(port) + ": Connection refused.");
    // The state can change before the network thread has logged the end, so this line is awaited
    // before the log is examined.
    EXPECT_TRUE(capture_.waitFor("Client: Disconnected"));
    EXPECT_NE(capture_.err().find("Client: Connect/Reconnect attempt failed: Connection refused\n"), std::string::npos);
    EXPECT_TRUE(
        linesInOrder({"Client: Connect/Reconnect attempt failed: ", "Client: handleDisconnection called.", "Client: Disconnected"}));
    // The attempt failed before the game had a current session, so there is none to reset. A
    // logout from a live connection does log this line.
    EXPECT_EQ(countLines("Client: resetting asio session."), 0u);
    EXPECT_EQ(GameTestAccess::currentSession(*game), nullptr);
    // The reason is the screen's whole text.
    EXPECT_EQ(game->disconnectedScreenText(), game->getDisconnectMessage());
    // A further update of the connecting screen must not carry a failed attempt into the lobby.
    game->updateConnecting();
    EXPECT_EQ(game->getClientGameState(), DISCONNECTED);
}

TEST_F(LifecycleTest, UnresolvableHost) {
    // The .invalid domain is reserved and does not resolve, so the attempt ends at the lookup and
    // the port number plays no part.
    auto game = makeGame("orbitra-test.invalid", 12345);
    login(*game);  // the lookup runs apart: the connecting screen shows meanwhile
    ASSERT_TRUE(waitDisconnected(*game));
    // The state changes before the network thread has logged the end.
    ASSERT_TRUE(capture_.waitFor("Client: Disconnected"));
    // The screen gets a fixed text here. The resolver's own wording goes to the log, where just
    // the prefix is compared because the rest depends on the system.
    EXPECT_EQ(game->getDisconnectMessage(), "Failed to connect.");
    EXPECT_TRUE(capture_.err().starts_with("Client (client_connect): Exception during connect setup: "));
    EXPECT_TRUE(linesInOrder({"Client (client_connect): Attempting to resolve and connect to orbitra-test.invalid:12345",
                              "Client (client_connect): Exception during connect setup: ", "Client: handleDisconnection called.",
                              "Client: Disconnected"}));
    EXPECT_EQ(countLines("Client: resetting asio session."), 0u);
}

TEST_F(LifecycleTest, ReloginAfterDisconnectionReplacesTheThread) {
    TlsTestPeer peer(peerOptions(pki_.server));
    auto game = makeGame("127.0.0.1", peer.port());
    auto first = connect(*game, peer);
    ASSERT_NE(first, nullptr);
    // The connection ends from the peer's side. The client's old thread is not joined at this
    // point; that is left to the next login, whose log lines are checked below.
    first->abort();
    ASSERT_TRUE(waitDisconnected(*game));
    EXPECT_EQ(game->getDisconnectMessage(), "Connection to server lost.");
    // Both logins write many of the same lines. Searching from this count onwards keeps the first
    // login's lines from satisfying the checks on the second.
    const std::size_t mark = capture_.lines().size();

    auto second = connect(*game, peer);
    ASSERT_NE(second, nullptr);
    // With nothing left to do, releasing the work guard already ends the loop ("io_context already
    // stopped."); while a session operation is still pending, the stop is posted.
    const std::string stopLine =
        countLines("Client: Posting stop to io_context.") ? "Client: Posting stop to io_context." : "Client: io_context already stopped.";
    // The order matters to Asio: a context may be restarted only after run() has returned, hence
    // the join first, and without the restart run() would return at once in the new thread.
    EXPECT_TRUE(linesInOrder({"Client: User initiated connection.", "Client: Attempting to stop Asio I/O thread...",
                              "Client: Resetting Asio work_guard.", stopLine, "Client: Joining Asio I/O thread...",
                              "Client: Asio I/O thread joined.", "Client: Resetting (restarting) stopped io_context.",
                              "Client: Starting Asio I/O thread...", "Client (client_connect): Attempting to resolve and connect to "},
                             mark));
    EXPECT_TRUE(linesInOrder({"Client: Starting Asio I/O thread...", "Client: Asio I/O thread started. TID: "}, mark));
    // The old thread ran out before the join returned.
    EXPECT_TRUE(linesInOrder(
        {"Client: io_context_.run() has returned. Asio I/O thread finishing. TID: ", "Client: Asio I/O thread joined."}, mark));
    EXPECT_EQ(countLines("Client: Asio I/O thread exception: "), 0u);
    // The log shows that a thread was started; a frame that reaches the second peer connection
    // shows that its loop really serves the new session.
    game->client_send_to_server("again");
    EXPECT_EQ(second->readFrame(), std::optional<std::string>("again"));
}

TEST_F(LifecycleTest, ExitWithoutLoginLogsOnlyTheStopAttempt) {
    { auto game = makeGame("127.0.0.1", 12345); }
    // The braces destroy the game first, so its exit lines are complete. The entire log is
    // compared: one extra line fails the test. The stop is posted even though no thread was ever
    // started, and the join is then skipped.
    EXPECT_EQ(capture_.lines(), (std::vector<std::string>{
                                    "Client: Attempting to stop Asio I/O thread...",
                                    "Client: Posting stop to io_context.",
                                    "Client: Asio I/O thread was not joinable (already joined, never started, or exited due to error).",
                                }));
}

TEST_F(LifecycleTest, ExitWhileConnectedStopsTheLoop) {
    TlsTestPeer peer(peerOptions(pki_.server));
    auto game = makeGame("127.0.0.1", peer.port());
    auto conn = connect(*game, peer);
    ASSERT_NE(conn, nullptr);
    // That this call returns is part of the test. The pending read counts as work for run(), so
    // joining the thread without stopping the loop would block forever.
    game.reset();  // a read is pending
    EXPECT_TRUE(linesInOrder(
        {"Client: Attempting to stop Asio I/O thread...", "Client: Joining Asio I/O thread...", "Client: Asio I/O thread joined."}));
}

TEST_F(LifecycleTest, SendingWhileDisconnectedDropsThePayload) {
    TlsTestPeer peer(peerOptions(pki_.server));
    auto game = makeGame("127.0.0.1", peer.port());
    // No login has happened, so there is no session to carry the payload.
    game->client_send_to_server("too early");
    EXPECT_NE(capture_.err().find("Client: Not connected, cannot send message.\n"), std::string::npos);
    auto conn = connect(*game, peer);
    ASSERT_NE(conn, nullptr);
    game->client_send_to_server("marker");
    // The first frame the peer reads is the marker, which proves that "too early" was dropped and
    // not kept for the next connection.
    EXPECT_EQ(conn->readFrame(), std::optional<std::string>("marker"));
}

// "Logged Out!" (or a kick's reason) stays although the dropped session reports its own end later.
TEST_F(LifecycleTest, LateReportOfADroppedSessionIsIgnored) {
    TlsTestPeer peer(peerOptions(pki_.server));
    auto game = makeGame("127.0.0.1", peer.port());
    auto conn = connect(*game, peer);
    ASSERT_NE(conn, nullptr);
    game->updateConnecting();
    ASSERT_EQ(game->getClientGameState(), IN_LOBBY);
    ASSERT_TRUE(conn->send(frame("welcome")));
    ASSERT_EQ(receive(*game, 1), std::vector<std::string>{"welcome"});  // the read loop runs

    // A weak pointer, so that the test does not keep the session alive itself. Once it expires, no
    // pending handler holds the session any more, and a late report has had its chance to do harm.
    std::weak_ptr<AsioSession> session = GameTestAccess::currentSession(*game);
    game->handleDisconnection("Logged Out!");
    EXPECT_TRUE(conn->waitClosed());
    ASSERT_TRUE(waitUntil([&] { return session.expired(); }));  // its pending read has completed
    EXPECT_EQ(game->getClientGameState(), DISCONNECTED);
    EXPECT_EQ(game->getDisconnectMessage(), "Logged Out!");
    EXPECT_EQ(game->getConnectionStatusMessage(), "Disconnected.");
    // Counted after the session has expired. A second line would mean that the dropped session's
    // own end had been handled as a new disconnection.
    EXPECT_EQ(countLines("Client: handleDisconnection called."), 1u);
    EXPECT_TRUE(linesInOrder({"Client: handleDisconnection called.", "Client: resetting asio session.", "Client: Disconnected"}));
}

TEST_F(LifecycleTest, FramesOfADroppedSessionAreNotDelivered) {
    TlsTestPeer peer(peerOptions(pki_.server));
    auto game = makeGame("127.0.0.1", peer.port());
    auto conn = connect(*game, peer);
    ASSERT_NE(conn, nullptr);
    ASSERT_TRUE(conn->send(frame("before")));
    ASSERT_EQ(receive(*game, 1), std::vector<std::string>{"before"});  // a read is pending

    // The frame waits in the socket while the network thread is held; the session is dropped
    // meanwhile and its pending read then completes with the frame.
    std::promise<void> release;
    // Shared with the handler, so the promise outlives whichever side finishes first.
    auto held = std::make_shared<std::promise<void>>();
    auto holding = held->get_future();
    // Blocks the network thread inside a handler until the gate opens. If an assertion leaves the
    // test early, release is destroyed before game, and its broken promise also makes the gate
    // ready, so the game's join does not hang.
    boost::asio::post(GameTestAccess::io(*game), [held, gate = release.get_future().share()] {
        held->set_value();
        gate.wait();
    });
    // Until the handler has been entered the thread is not held, and the read could still deliver
    // the frame before the logout.
    ASSERT_EQ(holding.wait_for(10s), std::future_status::ready);
    ASSERT_TRUE(conn->send(frame("after logout")));
    std::weak_ptr<AsioSession> session = GameTestAccess::currentSession(*game);
    game->handleDisconnection("Logged Out!");
    release.set_value();
    // An empty queue means something only after the read has completed; checked earlier, it could
    // simply be too soon.
    ASSERT_TRUE(waitUntil([&] { return session.expired(); }));
    EXPECT_TRUE(takeInbound(*game).empty());
    EXPECT_EQ(game->getDisconnectMessage(), "Logged Out!");
}

TEST_F(LifecycleTest, NewAttemptEmptiesTheInboundQueue) {
    TlsTestPeer peer(peerOptions(pki_.server));
    auto game = makeGame("127.0.0.1", peer.port());
    // Placed straight into the queue, standing for a message left over from an earlier connection.
    // The peer sends nothing in this test, so whatever came out after the login would be this
    // entry.
    GameTestAccess::enqueue(*game, "stale kick");
    login(*game);
    EXPECT_TRUE(takeInbound(*game).empty());
}

TEST_F(LifecycleTest, LoginWhileConnectedClosesThePreviousSession) {
    TlsTestPeer peer(peerOptions(pki_.server));
    auto game = makeGame("127.0.0.1", peer.port());
    auto first = connect(*game, peer);
    ASSERT_NE(first, nullptr);
    const std::size_t mark = capture_.lines().size();
    // No disconnection comes in between: the login itself has to end the live session and its
    // thread.
    auto second = connect(*game, peer);
    ASSERT_NE(second, nullptr);
    // The first session's read kept the loop busy: the stop had to be posted.
    EXPECT_TRUE(
        linesInOrder({"Client: Attempting to stop Asio I/O thread...", "Client: Resetting Asio work_guard.",
                      "Client: Posting stop to io_context.", "Client: Joining Asio I/O thread...", "Client: Asio I/O thread joined.",
                      "Client: Resetting (restarting) stopped io_context.", "Client: Starting Asio I/O thread..."},
                     mark));
    EXPECT_TRUE(first->waitClosed());
    game->client_send_to_server("to the new one");
    EXPECT_EQ(second->readFrame(), std::optional<std::string>("to the new one"));
    // The end of the first session must not be taken for the end of the second.
    EXPECT_NE(game->getClientGameState(), DISCONNECTED);
}

// A loop ended by an exception leaves the next login's stop request queued; the next thread
// must still run.
TEST_F(LifecycleTest, StopRequestLeftByADeadLoopDoesNotEndTheNextOne) {
    TlsTestPeer peer(peerOptions(pki_.server));
    auto game = makeGame("127.0.0.1", peer.port());
    auto first = connect(*game, peer);
    ASSERT_NE(first, nullptr);
    // Asio lets a handler's exception propagate out of run(), which ends the loop without marking
    // the context as stopped.
    boost::asio::post(GameTestAccess::io(*game), [] { throw std::runtime_error("handler failed"); });
    ASSERT_TRUE(capture_.waitFor("Client: Asio I/O thread exception: handler failed"));
    // The log line may appear before the flag falls. Waiting for both makes sure that the second
    // login meets a loop that is already dead.
    ASSERT_TRUE(waitUntil([&] { return !GameTestAccess::ioShouldRun(*game).load(); }));

    const std::size_t mark = capture_.lines().size();
    auto second = connect(*game, peer);
    ASSERT_NE(second, nullptr);
    // No restart line is listed, as the context was not in the stopped state. With nobody running
    // the loop, the posted stop stays queued until the next thread calls run().
    EXPECT_TRUE(
        linesInOrder({"Client: Attempting to stop Asio I/O thread...", "Client: Posting stop to io_context.",
                      "Client: Joining Asio I/O thread...", "Client: Asio I/O thread joined.", "Client: Starting Asio I/O thread..."},
                     mark));
    game->client_send_to_server("still running");
    EXPECT_EQ(second->readFrame(), std::optional<std::string>("still running"));
    // The new thread's loop is still running: no thread has finished since the dead one was joined.
    const auto lines = capture_.lines();
    // Checked after the frame has gone through: the old stop was queued ahead of the second
    // login's work, so it has had its turn by now. The thread's id follows the text, hence the
    // prefix match.
    for (std::size_t i = mark; i < lines.size(); ++i)
        EXPECT_FALSE(startsWith(lines[i], "Client: io_context_.run() has returned.")) << lines[i];
    EXPECT_TRUE(GameTestAccess::ioShouldRun(*game).load());
}

// Connect, log out, log in again, many times (also run under ThreadSanitizer).
TEST_F(LifecycleTest, RepeatedLoginLogoutCycles) {
    constexpr int CYCLES = 200;
    TlsTestPeer peer(peerOptions(pki_.server));
    auto game = makeGame("127.0.0.1", peer.port());
    for (int i = 0; i < CYCLES; ++i) {
        auto conn = connect(*game, peer);
        ASSERT_NE(conn, nullptr) << "cycle " << i;
        game->updateConnecting();
        ASSERT_EQ(game->getClientGameState(), IN_LOBBY) << "cycle " << i;
        // The cycle number in each message makes a frame left over from an earlier cycle show up
        // as a mismatch.
        const std::string ping = "ping " + std::to_string(i);
        game->client_send_to_server(ping);
        ASSERT_EQ(conn->readFrame(), std::optional<std::string>(ping)) << "cycle " << i;
        ASSERT_TRUE(conn->send(frame("pong " + std::to_string(i))));
        const auto got = receive(*game, 1);
        ASSERT_EQ(got, std::vector<std::string>{"pong " + std::to_string(i)}) << "cycle " << i;

        std::weak_ptr<AsioSession> session = GameTestAccess::currentSession(*game);
        game->handleDisconnection("Logged Out!");
        ASSERT_TRUE(conn->waitClosed()) << "cycle " << i;
        // The old session must be gone before the next login, so that each cycle starts without a
        // read still pending from the one before.
        ASSERT_TRUE(waitUntil([&] { return session.expired(); })) << "cycle " << i;
        ASSERT_EQ(game->getDisconnectMessage(), "Logged Out!") << "cycle " << i;
        ASSERT_EQ(game->getClientGameState(), DISCONNECTED) << "cycle " << i;
    }
    // Each login starts one thread and each login after the first joins its predecessor: 200
    // starts and 199 joins. The last thread is joined when the game is destroyed, after these
    // counts.
    EXPECT_EQ(countLines("Client: Starting Asio I/O thread..."), static_cast<std::size_t>(CYCLES));
    EXPECT_EQ(countLines("Client: Asio I/O thread joined."), static_cast<std::size_t>(CYCLES - 1));
    capture_.clear();  // keep a failure's dump short
}

}  // namespace
}  // namespace orbitra_test
