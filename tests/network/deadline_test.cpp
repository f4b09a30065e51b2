// Deadlines and bounds of a connection against loopback peers: a connect nobody completes, a peer
// that accepts TCP and never speaks TLS, a server that completes the handshake and never answers
// the login, a server that floods faster than the client reads, one that takes nothing the client
// sends, payloads too long for a frame, and the socket's silence settings. The deadlines are
// shortened through the connection's limits; the figures in the reasons are the ones in force.
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <functional>

#include "NetworkTestSupport.h"
#include "shared/FrameLimits.h"

namespace orbitra_test {
namespace {

using ROZUdeduz::Core::DISCONNECTED;
using ROZUdeduz::Net::ConnectionLimits;
using ROZUdeduz::Network::MAX_FRAME_PAYLOAD;
using Clock = std::chrono::steady_clock;

// A loopback listener whose accept queue is full: a further connect is never completed (the SYN
// is dropped), as on a network that swallows it.
class FullListener {
public:
    FullListener() : acceptor_(io_, {boost::asio::ip::make_address("127.0.0.1"), 0}, true), filler_(io_) {
        acceptor_.listen(0);  // room for one connection, which the filler takes
        filler_.connect(acceptor_.local_endpoint());
    }
    uint16_t port() const { return acceptor_.local_endpoint().port(); }

private:
    boost::asio::io_context io_;
    boost::asio::ip::tcp::acceptor acceptor_;
    boost::asio::ip::tcp::socket filler_;
};

class DeadlineTest : public NetworkTest {
protected:
    static void setLimits(Game& game, const std::function<void(ConnectionLimits&)>& change) {
        ConnectionLimits limits;
        change(limits);
        GameTestAccess::connection(game).setLimits(limits);
    }
    static std::string shown(Game& game) { return game.disconnectedScreenText(); }
};

// Each step that waits on the server ends in its own time with the reason on the screen.
struct DeadlineCase {
    const char* name;
    std::function<void(ConnectionLimits&)> limits;
    // Sets up the server side; returns the port to log in to (and keeps what it needs alive).
    std::function<uint16_t(DeadlineTest&, std::vector<std::shared_ptr<void>>&)> server;
    // Run after the login, before waiting for the end (the peer's part, if any).
    std::function<void(Game&, std::vector<std::shared_ptr<void>>&)> after;
    std::string screen;  // the disconnected screen's text; "{port}" is the port
};

// Test names and failure messages show the case by its name.
void PrintTo(const DeadlineCase& c, std::ostream* os) { *os << c.name; }

class DeadlineCaseTest : public DeadlineTest, public ::testing::WithParamInterface<DeadlineCase> {
public:
    TestPki& pki() { return pki_; }
};

std::string replacePort(std::string text, uint16_t port) {
    const std::string mark = "{port}";
    if (const auto at = text.find(mark); at != std::string::npos) text.replace(at, mark.size(), std::to_string(port));
    return text;
}

TEST_P(DeadlineCaseTest, EndsWithTheReasonOnTheScreen) {
    const DeadlineCase& c = GetParam();
    std::vector<std::shared_ptr<void>> keep;
    const uint16_t port = c.server(*this, keep);
    auto game = makeGame("127.0.0.1", port);
    setLimits(*game, c.limits);
    const auto start = Clock::now();
    login(*game);
    c.after(*game, keep);
    ASSERT_TRUE(waitDisconnected(*game));
    const auto took = Clock::now() - start;
    EXPECT_EQ(shown(*game), replacePort(c.screen, port));
    // Not before the deadline (each case's is 1 s).
    EXPECT_GE(took, 900ms);
    EXPECT_TRUE(capture_.waitFor("Client: Disconnected"));
    EXPECT_EQ(GameTestAccess::currentSession(*game), nullptr);
    // A peer's connections go before the peer whose I/O context they use.
    game.reset();
    while (!keep.empty()) keep.pop_back();
}

std::shared_ptr<TlsTestPeer> keepPeer(DeadlineCaseTest& t, std::vector<std::shared_ptr<void>>& keep, bool deferHandshake) {
    TlsTestPeer::Options options;
    options.certPem = t.pki().server.certPem();
    options.keyPem = t.pki().server.keyPem();
    options.deferHandshake = deferHandshake;
    auto peer = std::make_shared<TlsTestPeer>(options);
    keep.push_back(peer);
    return peer;
}

INSTANTIATE_TEST_SUITE_P(
    Steps, DeadlineCaseTest,
    ::testing::Values(DeadlineCase{"ConnectNeverCompleted", [](ConnectionLimits& l) { l.connect = 1s; },
                                   [](DeadlineTest&, std::vector<std::shared_ptr<void>>& keep) {
                                       auto listener = std::make_shared<FullListener>();
                                       keep.push_back(listener);
                                       return listener->port();
                                   },
                                   [](Game&, std::vector<std::shared_ptr<void>>&) {},
                                   "Could not connect to 127.0.0.1:{port}: no answer within 1 s."},
                      DeadlineCase{"TcpAcceptedWithoutTls", [](ConnectionLimits& l) { l.handshake = 1s; },
                                   [](DeadlineTest& t, std::vector<std::shared_ptr<void>>& keep) {
                                       return keepPeer(static_cast<DeadlineCaseTest&>(t), keep, true)->port();
                                   },
                                   [](Game&, std::vector<std::shared_ptr<void>>&) {},
                                   "No answer from the server for 1 s.\nThe secure connection (TLS handshake) was not completed."},
                      DeadlineCase{"TlsAcceptedButTheLoginNeverAnswered", [](ConnectionLimits& l) { l.answer = 1s; },
                                   [](DeadlineTest& t, std::vector<std::shared_ptr<void>>& keep) {
                                       return keepPeer(static_cast<DeadlineCaseTest&>(t), keep, false)->port();
                                   },
                                   [](Game&, std::vector<std::shared_ptr<void>>& keep) {
                                       // The peer takes the login request and stays silent.
                                       auto peer = std::static_pointer_cast<TlsTestPeer>(keep.front());
                                       auto conn = peer->accept();
                                       ASSERT_NE(conn, nullptr);
                                       ASSERT_TRUE(conn->waitHandshake());
                                       ASSERT_TRUE(conn->readFrame().has_value());
                                       keep.push_back(conn);
                                   },
                                   "No answer from the server for 1 s.\nThe login was not answered."}),
    [](const ::testing::TestParamInfo<DeadlineCase>& info) { return std::string(info.param.name); });

// An answer that has begun in time lifts the deadline: the server may then stay quiet for as long
// as it likes (TCP watches the network from here).
TEST_F(DeadlineTest, AnAnswerInTimeLiftsTheDeadline) {
    TlsTestPeer peer(peerOptions(pki_.server));
    auto game = makeGame("127.0.0.1", peer.port());
    setLimits(*game, [](ConnectionLimits& l) { l.answer = 500ms; });
    auto conn = connect(*game, peer);
    ASSERT_NE(conn, nullptr);
    ASSERT_TRUE(conn->send(frame("answer")));
    ASSERT_EQ(receive(*game, 1).size(), 1u);
    // Three times the deadline without a byte: still connected.
    EXPECT_FALSE(waitUntil(
        [&] {
            GameTestAccess::poll(*game);
            return game->getClientGameState() == DISCONNECTED;
        },
        1500ms));
    EXPECT_NE(GameTestAccess::currentSession(*game), nullptr);
}

// The connected socket carries the silence settings: keepalive after 10 s of quiet, every 5 s, 4
// probes, and 30 s for unacknowledged data.
TEST_F(DeadlineTest, TheSocketNoticesASilentNetworkWithinTheSilenceLimit) {
    TlsTestPeer peer(peerOptions(pki_.server));
    auto game = makeGame("127.0.0.1", peer.port());
    auto conn = connect(*game, peer);
    ASSERT_NE(conn, nullptr);
    const auto session = GameTestAccess::currentSession(*game);
    ASSERT_NE(session, nullptr);
    std::promise<std::vector<int>> read;
    boost::asio::post(GameTestAccess::io(*game), [&] {
        const int fd = session->get_ssl_socket().lowest_layer().native_handle();
        std::vector<int> values;
        for (auto [level, name] : std::vector<std::pair<int, int>>{{SOL_SOCKET, SO_KEEPALIVE},
                                                                   {IPPROTO_TCP, TCP_KEEPIDLE},
                                                                   {IPPROTO_TCP, TCP_KEEPINTVL},
                                                                   {IPPROTO_TCP, TCP_KEEPCNT},
                                                                   {IPPROTO_TCP, TCP_USER_TIMEOUT}}) {
            int value = -1;
            socklen_t size = sizeof value;
            ::getsockopt(fd, level, name, &value, &size);
            values.push_back(value);
        }
        read.set_value(values);
    });
    auto values = read.get_future();
    ASSERT_EQ(values.wait_for(10s), std::future_status::ready);
    EXPECT_EQ(values.get(), (std::vector<int>{1, 10, 5, 4, 30'000}));
    EXPECT_EQ(ROZUdeduz::Network::SILENCE_LIMIT_SECONDS, 30);
}

// ---- Bounds

// A server that sends faster than the client reads ends the connection; what waits stays bounded.
TEST_F(DeadlineTest, AFloodBeyondTheUnreadBoundEndsTheConnection) {
    TlsTestPeer peer(peerOptions(pki_.server));
    auto game = makeGame("127.0.0.1", peer.port());
    setLimits(*game, [](ConnectionLimits& l) { l.maxUnreadPayloads = 50; });
    auto conn = connect(*game, peer);
    ASSERT_NE(conn, nullptr);
    std::string flood;
    for (int i = 0; i < 200; ++i) flood += frame("row " + std::to_string(i));
    ASSERT_TRUE(conn->send(flood));
    // Nobody reads meanwhile (the frame loop is stalled).
    ASSERT_TRUE(capture_.waitFor("Client: The server sends faster than the client reads: 50 messages"));
    const auto got = takeInbound(*game);
    EXPECT_EQ(got.size(), 50u);
    ASSERT_TRUE(waitDisconnected(*game));
    EXPECT_EQ(shown(*game), "The server sent more than the client could take in.\nMore than 50 messages or 32 MiB waited to be read.");
    EXPECT_TRUE(conn->waitClosed());
}

// The default bound holds 20 s of a 200 rows/s chat flood with the frame loop stalled throughout.
TEST_F(DeadlineTest, TheDefaultBoundHoldsALongChatFloodUnread) {
    TlsTestPeer peer(peerOptions(pki_.server));
    auto game = makeGame("127.0.0.1", peer.port());
    auto conn = connect(*game, peer);
    ASSERT_NE(conn, nullptr);
    const std::string row(120, 'c');
    std::string flood;
    for (int i = 0; i < 4000; ++i) flood += frame(row);
    flood += frame("last");
    ASSERT_TRUE(conn->send(flood));
    // Everything is received and waits unread.
    ASSERT_TRUE(
        waitUntil([&] { return ROZUdeduz::Net::ConnectionTestAccess::waitingCount(GameTestAccess::connection(*game)) == 4001; }, 20s));
    const auto got = takeInbound(*game);
    ASSERT_EQ(got.size(), 4001u);
    EXPECT_EQ(got.back(), "last");
    EXPECT_NE(game->getClientGameState(), DISCONNECTED);
}

// A server that takes nothing the client sends ends the connection once the write queue is full,
// rather than the queue growing (here the handshake never comes, so everything waits).
TEST_F(DeadlineTest, AWriteQueueBeyondItsBoundEndsTheConnection) {
    TlsTestPeer::Options options = peerOptions(pki_.server);
    options.deferHandshake = true;
    TlsTestPeer peer(options);
    auto game = makeGame("127.0.0.1", peer.port());
    setLimits(*game, [](ConnectionLimits& l) {
        l.handshake = 60s;
        l.maxQueuedFrames = 10;
    });
    login(*game);
    auto conn = peer.accept();
    ASSERT_NE(conn, nullptr);
    ASSERT_TRUE(waitUntil([&] { return GameTestAccess::currentSession(*game) != nullptr; }));
    for (int i = 0; i < 11; ++i) EXPECT_TRUE(GameTestAccess::connection(*game).send("command " + std::to_string(i)));
    ASSERT_TRUE(waitDisconnected(*game));
    EXPECT_EQ(shown(*game), "The server is not taking what the client sends.\nMore than 10 messages or 4096 KiB waited to be sent.");
    EXPECT_TRUE(capture_.waitFor("Client: Write queue full: 10 messages, "));
}

// A payload longer than a frame carries is refused before it is queued; the largest one goes out.
TEST_F(DeadlineTest, OnlyPayloadsAFrameCarriesAreSent) {
    TlsTestPeer peer(peerOptions(pki_.server));
    auto game = makeGame("127.0.0.1", peer.port());
    auto conn = connect(*game, peer);
    ASSERT_NE(conn, nullptr);
    struct Case {
        std::size_t size;
        bool sent;
    };
    for (const Case c : {Case{MAX_FRAME_PAYLOAD + 1, false}, Case{std::size_t{16} << 20, false}, Case{MAX_FRAME_PAYLOAD, true}}) {
        SCOPED_TRACE(c.size);
        const std::string payload(c.size, 'x');
        EXPECT_EQ(GameTestAccess::connection(*game).send(payload), c.sent);
        ASSERT_TRUE(GameTestAccess::connection(*game).send("marker"));
        if (c.sent) {
            const auto got = conn->readFrame(20s);
            ASSERT_TRUE(got.has_value());
            EXPECT_EQ(got->size(), c.size);
        } else {
            EXPECT_TRUE(capture_.waitFor("Client: Not sending a message of " + std::to_string(c.size) +
                                         " bytes: a frame carries at most 1048575."));
        }
        EXPECT_EQ(conn->readFrame(), std::optional<std::string>("marker"));
    }
    EXPECT_NE(game->getClientGameState(), DISCONNECTED);
}

}  // namespace
}  // namespace orbitra_test
