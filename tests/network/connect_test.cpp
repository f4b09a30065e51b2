// Connecting without ever blocking the main thread: a name lookup that never answers is abandoned at
// once (Cancel, exit), a late answer changes nothing, the desktop waits for a secured connection,
// a relogin during a handshake sends one login per session, and connect/cancel cycles.
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>

#include "Net/NameLookup.h"
#include "NetworkTestSupport.h"

namespace orbitra_test {
namespace {

using ROZUdeduz::Core::CONNECTING;
using ROZUdeduz::Core::DISCONNECTED;
using ROZUdeduz::Core::IN_LOBBY;
using ROZUdeduz::Core::MAIN_MENU;
using ROZUdeduz::Net::LookupResult;
using Clock = std::chrono::steady_clock;

// A resolver that answers only when the test says so (never, if it does not). Shared with the
// lookup threads, which may outlive the test's Game.
class HeldResolver {
public:
    ROZUdeduz::Net::LookupFunction function() {
        return [state = state_](const std::string&, uint16_t port) {
            std::unique_lock<std::mutex> lock(state->mutex);
            ++state->asked;
            state->cv.notify_all();
            state->cv.wait(lock, [&] { return state->answer.has_value(); });
            LookupResult result = *state->answer;
            for (auto& a : result.addresses) a.port = port;
            return result;
        };
    }
    // Every waiting and later lookup answers with 127.0.0.1.
    void answerLoopback() {
        std::lock_guard<std::mutex> lock(state_->mutex);
        state_->answer = ROZUdeduz::Net::systemLookup("127.0.0.1", 0);
        state_->cv.notify_all();
    }
    bool waitAsked(int n) {
        std::unique_lock<std::mutex> lock(state_->mutex);
        return state_->cv.wait_for(lock, 10s, [&] { return state_->asked >= n; });
    }

private:
    struct State {
        std::mutex mutex;
        std::condition_variable cv;
        int asked = 0;
        std::optional<LookupResult> answer;
    };
    std::shared_ptr<State> state_ = std::make_shared<State>();
};

// Runs `f` on another thread; how long it took, or nothing when it had not returned after 10 s.
std::optional<std::chrono::milliseconds> timed(const std::function<void()>& f) {
    auto done = std::async(std::launch::async, [f] {
        const auto start = Clock::now();
        f();
        return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
    });
    if (done.wait_for(10s) != std::future_status::ready) return std::nullopt;
    return done.get();
}

class ConnectTest : public NetworkTest {};

TEST_F(ConnectTest, AbandonedLookupNeverCallsBack) {
    HeldResolver resolver;
    auto called = std::make_shared<std::atomic<bool>>(false);
    auto lookup = ROZUdeduz::Net::NameLookup::start(resolver.function(), "never.test", 1, [called](LookupResult) { *called = true; });
    ASSERT_TRUE(resolver.waitAsked(1));
    lookup->abandon();
    resolver.answerLoopback();
    // The answer has been handed to nobody: a second lookup's answer shows the thread had its turn.
    std::promise<void> second;
    auto next = ROZUdeduz::Net::NameLookup::start(resolver.function(), "later.test", 1, [&second](LookupResult) { second.set_value(); });
    ASSERT_EQ(second.get_future().wait_for(10s), std::future_status::ready);
    EXPECT_FALSE(*called);
}

// The player logs in to a host whose name server never answers: the connecting screen says so, and
// Cancel returns to the login screen at once; the answer that comes later changes nothing.
TEST_F(ConnectTest, CancelDuringALookupThatNeverAnswers) {
    TlsTestPeer peer(peerOptions(pki_.server));
    HeldResolver resolver;
    auto game = makeGame("never.test", peer.port());
    GameTestAccess::connection(*game).setLookup(resolver.function());
    const auto loginTime = timed([&] { login(*game); });
    ASSERT_TRUE(loginTime.has_value());
    ASSERT_TRUE(resolver.waitAsked(1));
    EXPECT_EQ(game->getClientGameState(), CONNECTING);
    EXPECT_EQ(game->getConnectionStatusMessage(), "Looking up never.test\u2026");
    EXPECT_TRUE(game->connectionAttemptRunning());
    game->updateConnecting();
    EXPECT_EQ(game->getClientGameState(), CONNECTING);

    const auto cancelTime = timed([&] { game->cancelConnecting(); });
    ASSERT_TRUE(cancelTime.has_value()) << "Cancel waited for the lookup";
    std::printf("login returned in %lld ms, Cancel in %lld ms with the lookup still waiting\n", static_cast<long long>(loginTime->count()),
                static_cast<long long>(cancelTime->count()));
    EXPECT_EQ(game->getClientGameState(), MAIN_MENU);
    EXPECT_TRUE(capture_.contains("Client: Connection attempt cancelled."));

    const std::size_t mark = capture_.lines().size();
    resolver.answerLoopback();
    ASSERT_TRUE(drainNetworkQueue(*game));
    GameTestAccess::mainStep(*game);
    EXPECT_EQ(game->getClientGameState(), MAIN_MENU);
    EXPECT_EQ(peer.accept(200ms), nullptr);
    EXPECT_EQ(capture_.lines().size(), mark);
}

// Closing the client while a lookup hangs: the Game goes at once, the resolver's thread is left.
TEST_F(ConnectTest, ExitDuringALookupThatNeverAnswers) {
    HeldResolver resolver;
    auto game = makeGame("never.test", 12345);
    GameTestAccess::connection(*game).setLookup(resolver.function());
    login(*game);
    ASSERT_TRUE(resolver.waitAsked(1));
    const auto exitTime = timed([&] { game.reset(); });
    ASSERT_TRUE(exitTime.has_value()) << "the exit waited for the lookup";
    std::printf("exit took %lld ms with the lookup still waiting\n", static_cast<long long>(exitTime->count()));
    resolver.answerLoopback();  // the thread ends; nothing of the Game is touched
}

// The desktop appears only once the handshake is done and the server trusted.
TEST_F(ConnectTest, DesktopOnlyOnceSecured) {
    auto options = peerOptions(pki_.server);
    options.deferHandshake = true;
    TlsTestPeer peer(options);
    auto game = makeGame("127.0.0.1", peer.port());
    login(*game);
    auto conn = peer.accept();
    ASSERT_NE(conn, nullptr);
    ASSERT_TRUE(capture_.waitFor("Client: Successfully connected/reconnected to server."));
    ASSERT_TRUE(waitUntil([&] {
        game->updateConnecting();
        return game->getConnectionStatusMessage() == "Securing the connection\u2026";
    }));
    EXPECT_EQ(game->getClientGameState(), CONNECTING);
    conn->startHandshake();
    ASSERT_TRUE(conn->waitHandshake());
    ASSERT_TRUE(waitUntil([&] {
        game->updateConnecting();
        return game->getClientGameState() == IN_LOBBY;
    }));
    EXPECT_FALSE(game->connectionAttemptRunning());
}

TEST_F(ConnectTest, UntrustedServerNeverShowsTheDesktop) {
    TestPki other;
    TlsTestPeer peer(peerOptions(other.server));
    auto game = makeGame("127.0.0.1", peer.port());
    login(*game);
    bool sawDesktop = false;
    ASSERT_TRUE(waitUntil([&] {
        game->updateConnecting();
        sawDesktop = sawDesktop || game->getClientGameState() == IN_LOBBY;
        return game->getClientGameState() == DISCONNECTED;
    }));
    EXPECT_FALSE(sawDesktop);
    EXPECT_EQ(game->getDisconnectMessage(), "SSL handshake failed.");
}

// A relogin while the first session's handshake is still running: the old session sends nothing
// (in particular not the new login), the new one sends its own login exactly once.
TEST_F(ConnectTest, ReloginDuringAHandshakeSendsOneLoginPerSession) {
    auto options = peerOptions(pki_.server);
    options.deferHandshake = true;
    TlsTestPeer peer(options);
    auto game = makeGame("127.0.0.1", peer.port());
    char user1[] = "first", pass1[] = "one";
    game->clientInitiateConnection(user1, pass1);
    auto first = peer.accept();
    ASSERT_NE(first, nullptr);
    ASSERT_TRUE(capture_.waitFor("Client: Successfully connected/reconnected to server."));

    char user2[] = "second", pass2[] = "two";
    game->clientInitiateConnection(user2, pass2);
    auto second = peer.accept();
    ASSERT_NE(second, nullptr);
    first->startHandshake();
    second->startHandshake();
    ASSERT_TRUE(second->waitHandshake());
    ROZUdeduz::Network::ClientLoginRequestMsg request;
    request.username = "second";
    request.password = "two";
    const std::string secondLogin = ROZUdeduz::Network::encodePayload(ROZUdeduz::Network::NetworkMsgType::C2S_LOGIN_REQUEST, request);
    EXPECT_EQ(second->readFrame(), std::optional<std::string>(secondLogin));
    game->client_send_to_server("marker");
    EXPECT_EQ(second->readFrame(), std::optional<std::string>("marker"));  // no second login
    // The first connection was closed by the client during its handshake: not one frame came.
    EXPECT_TRUE(first->waitClosed());
    EXPECT_FALSE(first->readFrame(200ms).has_value());
}

// Connect and cancel at every stage, many times (also run under ThreadSanitizer).
TEST_F(ConnectTest, RepeatedConnectCancelCycles) {
    constexpr int CYCLES = 1000;
    TlsTestPeer peer(peerOptions(pki_.server));
    HeldResolver resolver;
    resolver.answerLoopback();  // answers at once, on the lookup's own thread
    auto game = makeGame("127.0.0.1", peer.port());
    GameTestAccess::connection(*game).setLookup(resolver.function());
    for (int i = 0; i < CYCLES; ++i) {
        const int stage = i % 4;
        GameTestAccess::targetServerIp(*game) = stage == 0 ? "loopback.test" : "127.0.0.1";
        const std::size_t accepted = peer.acceptedCount();
        login(*game);
        if (stage == 2) {
            ASSERT_TRUE(waitUntil([&] { return peer.acceptedCount() > accepted; })) << "cycle " << i;
        }
        if (stage == 3) {
            // A connection of an earlier, cancelled cycle may be accepted only now: its handshake
            // fails at once, and the next one is this cycle's.
            bool secured = false;
            for (int tries = 0; tries < 4 && !secured; ++tries) {
                auto conn = peer.accept();
                ASSERT_NE(conn, nullptr) << "cycle " << i;
                secured = conn->waitHandshake();
            }
            ASSERT_TRUE(secured) << "cycle " << i;
        }
        game->updateConnecting();
        if (game->getClientGameState() == CONNECTING) game->cancelConnecting();
        if (game->getClientGameState() == IN_LOBBY) game->handleDisconnection("Logged Out!");
        ASSERT_NE(game->getClientGameState(), CONNECTING) << "cycle " << i;
        while (peer.accept(0ms)) {
        }
    }
    EXPECT_EQ(countLines("Client: User initiated connection."), static_cast<std::size_t>(CYCLES));
    capture_.clear();  // keep a failure's dump short
}

}  // namespace
}  // namespace orbitra_test
