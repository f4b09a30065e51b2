// The framed TLS session against a real TLS peer over loopback: framing in both directions,
// rejected lengths, closes, write order, certificate and host-name checks.
#include <openssl/ssl.h>

#include <random>
#include <thread>

#include "NetworkTestSupport.h"

namespace orbitra_test {
namespace {

using ROZUdeduz::Core::DISCONNECTED;

// The same seed gives the same bytes on every run, so a failure can be repeated. Each byte is the
// low eight bits of one generator value, so zeros and line breaks can turn up in the payload.
std::string randomBytes(std::size_t n, unsigned seed) {
    std::mt19937 rng(seed);
    std::string s(n, '\0');
    for (auto& c : s) c = static_cast<char>(rng());
    return s;
}

// Each test starts with a client whose login the peer has already read and not yet answered with a
// welcome. The first frame a test reads is therefore its own, and the client is still CONNECTING.
class SessionTest : public NetworkTest {
protected:
    // The peer must exist before the client, which needs its port. The assertion is fatal, so
    // googletest skips the test body when no connection came about.
    void SetUp() override {
        NetworkTest::SetUp();
        peer_ = std::make_unique<TlsTestPeer>(peerOptions(pki_.server));
        game_ = makeGame("127.0.0.1", peer_->port());
        conn_ = connect(*game_, *peer_);
        ASSERT_NE(conn_, nullptr);
    }
    // The client goes first, while the peer and its connection still exist. Left to the
    // destructor, the members would go in reverse order of declaration and the connection would
    // end before the client.
    void TearDown() override {
        NetworkTest::TearDown();
        game_.reset();
        conn_.reset();
        peer_.reset();
    }

    std::unique_ptr<TlsTestPeer> peer_;
    std::unique_ptr<Game> game_;
    std::shared_ptr<PeerConnection> conn_;
};

// The wire form is 17 bytes, a 4-byte length and 13 of payload. Cutting it at k = 1 to 16 gives 16
// pairs: 1 to 3 cut inside the length, 4 falls just behind it, and the rest cut the payload. One
// more send goes byte by byte, so 17 payloads must arrive.
TEST_F(SessionTest, FrameSplitAtEveryByteIsDeliveredOnceAndWhole) {
    // Zero bytes inside the payload belong to it.
    const std::string payload("\x07hello\0world\0", 13);
    const std::string wire = frame(payload);
    std::vector<std::vector<std::string>> splits;
    for (std::size_t k = 1; k < wire.size(); ++k) splits.push_back({wire.substr(0, k), wire.substr(k)});
    std::vector<std::string> bytes;
    for (char c : wire) bytes.emplace_back(1, c);
    splits.push_back(bytes);

    for (const auto& pieces : splits) ASSERT_TRUE(conn_->send(pieces));
    const auto got = receive(*game_, splits.size());
    ASSERT_EQ(got.size(), splits.size());
    for (const auto& p : got) EXPECT_EQ(p, payload);
    // A frame delivered twice, or a remainder taken for a frame, would still be waiting here.
    EXPECT_TRUE(takeInbound(*game_).empty());
}

TEST_F(SessionTest, TwoFramesInOneSegmentAreTwoPayloadsInOrder) {
    const std::string p256 = randomBytes(256, 1);  // announced by 00 00 01 00
    // 256 shows the byte order: read from the wrong end, the same four bytes would mean 65536. The
    // explicit size of 4 is needed because the literal starts with a zero byte.
    ASSERT_EQ(frame(p256).substr(0, 4), std::string("\x00\x00\x01\x00", 4));
    // Both frames go out in a single send, so the client has to find the second one by the length
    // of the first.
    ASSERT_TRUE(conn_->send(frame("first") + frame(p256)));
    const auto got = receive(*game_, 2);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0], "first");
    EXPECT_EQ(got[1], p256);
}

TEST_F(SessionTest, LargestAllowedFrameIsDelivered) {
    // This is 2^20 - 1 bytes; one byte more is among the rejected lengths below.
    const std::string big = randomBytes(1'048'575, 2);
    ASSERT_TRUE(conn_->send(frame(big)));
    const auto got = receive(*game_, 1);
    ASSERT_EQ(got.size(), 1u);
    // Compared inside EXPECT_TRUE so that a failure does not print two strings of a megabyte each.
    EXPECT_TRUE(got[0] == big);
    EXPECT_EQ(game_->getClientGameState(), ROZUdeduz::Core::CONNECTING);
}

class RejectedLengthTest : public SessionTest, public ::testing::WithParamInterface<uint32_t> {};

TEST_P(RejectedLengthTest, EndsTheConnectionWithTheLoggedLength) {
    const uint32_t n = GetParam();
    // Only a few bytes follow the length, far fewer than the two large values announce. The client
    // must reject on the length alone; waiting for the whole payload would run into the timeout.
    ASSERT_TRUE(conn_->send(lengthPrefix(n) + "trailing bytes that are never read"));
    ASSERT_TRUE(waitDisconnected(*game_));
    // The state changes before the network thread has logged the end.
    ASSERT_TRUE(capture_.waitFor("Client: Disconnected"));
    EXPECT_EQ(game_->getDisconnectMessage(), "Connection to server lost.");
    EXPECT_TRUE(linesInOrder({"Client: Invalid incoming message length: " + std::to_string(n), "Client: Read error: Invalid argument",
                              "Client: handleDisconnection called.", "Client: resetting asio session.", "Client: Disconnected"}));
    // The order check above does not look at the stream. These lines must be on the error stream,
    // and the newline pins the whole number: without it, "0" would also match a longer number that
    // begins with 0.
    const std::string err = capture_.err();
    EXPECT_NE(err.find("Client: Invalid incoming message length: " + std::to_string(n) + "\n"), std::string::npos);
    EXPECT_NE(err.find("Client: Read error: Invalid argument\n"), std::string::npos);
    EXPECT_EQ(GameTestAccess::currentSession(*game_), nullptr);
    EXPECT_TRUE(takeInbound(*game_).empty());
    EXPECT_TRUE(conn_->waitClosed());
}

// Zero, the first length above the limit, and 2^24. The last one has only its highest byte set (01
// 00 00 00), so a reader that dropped that byte would log 0 instead of 16777216.
INSTANTIATE_TEST_SUITE_P(Lengths, RejectedLengthTest, ::testing::Values(0u, 1'048'576u, 16'777'216u));

TEST_F(SessionTest, CleanCloseByPeerIsNotAReadError) {
    ASSERT_TRUE(conn_->send(frame("last words")));
    conn_->shutdown();
    ASSERT_TRUE(waitDisconnected(*game_));
    EXPECT_EQ(game_->getDisconnectMessage(), "Connection to server lost.");
    EXPECT_EQ(countLines("Client: Connection closed by peer."), 1u);
    // An orderly end is reported on the normal output, unlike the rejected lengths, which go to
    // the error stream.
    EXPECT_NE(capture_.out().find("Client: Connection closed by peer.\n"), std::string::npos);
    EXPECT_EQ(capture_.err().find("Read error"), std::string::npos);
    // The payload that came before the close was handed over.
    EXPECT_EQ(takeInbound(*game_), std::vector<std::string>{"last words"});
    EXPECT_TRUE(conn_->waitClosed());
}

// The peer ends the connection without the TLS goodbye. The player's message and the log line must
// be the same as for a clean close, with no read error.
TEST_F(SessionTest, TcpCloseWithoutCloseNotifyIsAClosedPeerToo) {
    conn_->abort();
    ASSERT_TRUE(waitDisconnected(*game_));
    EXPECT_EQ(game_->getDisconnectMessage(), "Connection to server lost.");
    EXPECT_EQ(countLines("Client: Connection closed by peer."), 1u);
    EXPECT_EQ(capture_.err().find("Read error"), std::string::npos);
}

// Order is promised per sender only: frames of A and B may interleave in any way, but each
// sender's numbers must rise without a gap.
TEST_F(SessionTest, WriteOrderHoldsUnderBurstsFromTwoThreads) {
    constexpr int PER_SENDER = 400;
    auto burst = [this](char tag) {
        for (int i = 0; i < PER_SENDER; ++i) {
            // Some large payloads keep a write in flight while the others queue up.
            std::string payload = std::string(1, tag) + ":" + std::to_string(i) + ":";
            // True for i = 0, 50, ... 350, which makes 8 large payloads per sender. Each stays
            // well below the length limit.
            if (i % 50 == 0) payload += std::string(200'000, tag);
            game_->client_send_to_server(payload);
        }
    };
    std::thread a(burst, 'A');
    std::thread b(burst, 'B');
    // Both senders finish before the first frame is read, so sending must queue the payload and
    // return without waiting for the reader.
    a.join();
    b.join();

    int next[2] = {0, 0};
    for (int received = 0; received < 2 * PER_SENDER; ++received) {
        const auto f = conn_->readFrame(20s);
        ASSERT_TRUE(f.has_value()) << "after " << received << " frames";
        ASSERT_GE(f->size(), 3u);
        const int who = (*f)[0] == 'A' ? 0 : 1;
        ASSERT_TRUE((*f)[0] == 'A' || (*f)[0] == 'B');
        // The search starts at 2, behind the tag and the first colon. For "A:50:" the second colon
        // is at index 4, so the number is 50 and the expected size is 5 + 200000 = 200005; for
        // "A:7:" it is 4.
        const auto colon = f->find(':', 2);
        ASSERT_NE(colon, std::string::npos);
        const int i = std::stoi(f->substr(2, colon - 2));
        EXPECT_EQ(i, next[who]++) << "sender " << (*f)[0];
        const std::size_t expectedSize = colon + 1 + (i % 50 == 0 ? 200'000 : 0);
        EXPECT_EQ(f->size(), expectedSize);
        // Behind the second colon only the sender's own tag may appear, so bytes of another frame
        // mixed into this one are found. A short frame has nothing there, and the search gives
        // npos.
        EXPECT_EQ(f->find_first_not_of((*f)[0], colon + 1), std::string::npos);
    }
    EXPECT_EQ(next[0], PER_SENDER);
    EXPECT_EQ(next[1], PER_SENDER);
}

// Sending differs from receiving here: the client rejects an incoming length of 0 but does send an
// empty payload. The second frame shows that the stream is still in step afterwards, and that a
// leading zero byte does not cut a payload short.
TEST_F(SessionTest, EmptyPayloadGoesOutAsFourZeroBytes) {
    game_->client_send_to_server("");
    game_->client_send_to_server(std::string("\0x", 2));
    EXPECT_EQ(conn_->readFrame(), std::optional<std::string>(""));
    EXPECT_EQ(conn_->readFrame(), std::optional<std::string>(std::string("\0x", 2)));
}

// A failed write ends the connection as a failed read does: the reason, the close, the reconnect rules.
TEST_F(SessionTest, FailedWriteStallsTheQueueAndEndsTheConnection) {
    // A round trip first, so that the write error below can only come from the shutdown and no
    // earlier frame is still under way.
    game_->client_send_to_server("sent");
    ASSERT_EQ(conn_->readFrame(), std::optional<std::string>("sent"));
    // Our sending side is shut (on the network thread, which owns the stream): the next write fails.
    const auto session = GameTestAccess::currentSession(*game_);
    ASSERT_NE(session, nullptr);
    // The shutdown is made on the TCP socket beneath the TLS stream. The handler holds its own
    // reference, so the session exists until it has run.
    boost::asio::post(GameTestAccess::io(*game_), [session] {
        boost::system::error_code ignored;
        session->get_ssl_socket().lowest_layer().shutdown(boost::asio::ip::tcp::socket::shutdown_send, ignored);
    });
    // Held on the network thread until both payloads are queued: the second waits behind the first.
    std::promise<void> release;
    boost::asio::post(GameTestAccess::io(*game_), [gate = release.get_future().share()] { gate.wait(); });
    game_->client_send_to_server("fails");
    session->write("queued, never sent");
    release.set_value();
    ASSERT_TRUE(waitDisconnected(*game_));
    // The state changes before the network thread has logged the end.
    ASSERT_TRUE(capture_.waitFor("Client: Disconnected"));
    EXPECT_EQ(game_->getDisconnectMessage(), "Connection to server lost.");
    EXPECT_TRUE(linesInOrder(
        {"Client: Write error: ", "Client: handleDisconnection called.", "Client: resetting asio session.", "Client: Disconnected"}));
    // Lets the network thread finish what is queued, so that a second write error would already be
    // in the log when the lines are counted.
    ASSERT_TRUE(drainNetworkQueue(*game_));
    // One failed write only: the frame behind it is never sent.
    EXPECT_EQ(countLines("Client: Write error: Broken pipe"), 1u);
    EXPECT_EQ(GameTestAccess::currentSession(*game_), nullptr);
    ASSERT_TRUE(conn_->waitClosed());  // the peer saw our FIN
    // Neither "fails" nor the payload behind it reached the peer.
    EXPECT_FALSE(conn_->readFrame().has_value());
    // The session was closed: what the peer still sends is not delivered.
    conn_->send(frame("never read"));
    ASSERT_TRUE(drainNetworkQueue(*game_));
    EXPECT_TRUE(takeInbound(*game_).empty());
}

// ---- Payloads submitted before the handshake has completed.

class HandshakeTest : public NetworkTest {};

// The peer accepts the TCP connection but holds back its side of TLS until startHandshake.
// Payloads sent in between must be kept, not written to a stream that is not ready or dropped.
TEST_F(HandshakeTest, PayloadSubmittedDuringHandshakeWaitsForIt) {
    auto options = peerOptions(pki_.server);
    options.deferHandshake = true;
    TlsTestPeer peer(options);
    auto game = makeGame("127.0.0.1", peer.port());
    login(*game);
    auto conn = peer.accept();
    ASSERT_NE(conn, nullptr);
    // This line is logged once TCP is connected, before the handshake, so it marks the moment from
    // which the early payloads can be submitted.
    ASSERT_TRUE(capture_.waitFor("Client: Successfully connected/reconnected to server."));
    game->client_send_to_server("early");
    game->client_send_to_server("early 2");
    ASSERT_TRUE(drainNetworkQueue(*game));  // both are queued on the session now
    EXPECT_FALSE(conn->handshakeFinished());

    conn->startHandshake();
    ASSERT_TRUE(conn->waitHandshake());
    game->client_send_to_server("after");
    // The login request opens the connection; the held frames follow in submission order.
    EXPECT_EQ(conn->readFrame(), std::optional<std::string>(loginPayload()));
    EXPECT_EQ(conn->readFrame(), std::optional<std::string>("early"));
    EXPECT_EQ(conn->readFrame(), std::optional<std::string>("early 2"));
    EXPECT_EQ(conn->readFrame(), std::optional<std::string>("after"));
    EXPECT_EQ(capture_.err().find("Write error"), std::string::npos);
    EXPECT_NE(game->getClientGameState(), DISCONNECTED);
}

// ---- Who the client accepts as its server.

struct TrustCase {
    // Also the last part of the test's name, so it must be unique and made of letters and digits
    // only.
    const char* name;
    const char* host;      // as given by --connect
    // Only "self" is tested for; any other text means a certificate issued by the test CA.
    const char* issuer;    // "ca" or "self"
    const char* altNames;  // of the server's certificate
    bool tls13Only;
    bool accepted;
    // Empty when the host is an address, since server name indication carries host names only. The
    // rejected cases do not look at it.
    const char* sni;  // sent by the client, when accepted
};

// googletest finds this by the argument's type and prints the case's name; without it, a failure
// would show the raw bytes of the struct.
void PrintTo(const TrustCase& c, std::ostream* os) { *os << c.name; }

class TrustTest : public NetworkTest, public ::testing::WithParamInterface<TrustCase> {};

TEST_P(TrustTest, HandshakeOutcome) {
    const TrustCase& c = GetParam();
    const bool selfSigned = std::string(c.issuer) == "self";
    const Identity id = makeIdentity("server", selfSigned ? nullptr : &pki_.ca, false, c.altNames);
    auto options = peerOptions(id);
    options.tls13Only = c.tls13Only;
    TlsTestPeer peer(options);
    auto game = makeGame(c.host, peer.port());
    login(*game);
    auto conn = peer.accept();
    // Holds for the rejected cases too: the TCP connection comes first, and the certificate is
    // judged only in the handshake.
    ASSERT_NE(conn, nullptr);
    if (c.accepted) {
        ASSERT_TRUE(conn->waitHandshake());
        EXPECT_EQ(conn->sni(), c.sni);
        EXPECT_EQ(conn->tlsVersion(), TLS1_2_VERSION);
        EXPECT_EQ(conn->readFrame(), std::optional<std::string>(loginPayload()));
        game->client_send_to_server("hello");
        EXPECT_EQ(conn->readFrame(), std::optional<std::string>("hello"));
        EXPECT_NE(game->getClientGameState(), DISCONNECTED);
    } else {
        ASSERT_TRUE(waitDisconnected(*game));
        EXPECT_EQ(game->getDisconnectMessage(), "SSL handshake failed.");
        EXPECT_TRUE(capture_.contains("Client: SSL Handshake failed: "));
        EXPECT_TRUE(conn->waitClosed());
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TrustTest,
    ::testing::Values(TrustCase{"ByAddress", "127.0.0.1", "ca", "DNS:localhost,IP:127.0.0.1", false, true, ""},
                      TrustCase{"ByNameWithSni", "localhost", "ca", "DNS:localhost,IP:127.0.0.1", false, true, "localhost"},
                      TrustCase{"NotIssuedByTrustedCa", "127.0.0.1", "self", "DNS:localhost,IP:127.0.0.1", false, false, ""},
                      TrustCase{"AddressNotInCertificate", "127.0.0.1", "ca", "DNS:localhost", false, false, ""},
                      TrustCase{"NameNotInCertificate", "localhost", "ca", "DNS:elsewhere.test,IP:127.0.0.1", false, false, ""},
                      TrustCase{"OtherAddressInCertificate", "127.0.0.1", "ca", "IP:127.0.0.2", false, false, ""},
                      TrustCase{"ServerWithoutTls12", "127.0.0.1", "ca", "DNS:localhost,IP:127.0.0.1", true, false, ""}),
    [](const ::testing::TestParamInfo<TrustCase>& info) { return std::string(info.param.name); });

TEST_F(NetworkTest, MissingTrustAnchorsRejectEveryServer) {
    TlsTestPeer peer(peerOptions(pki_.server));
    auto game = makeGame("127.0.0.1", peer.port());
    // Set before the login, which is when the file is loaded. The peer's certificate comes from
    // the test CA and would otherwise be accepted.
    GameTestAccess::trustAnchorsPath(*game) = (dir_.path() / "missing.crt").string();
    login(*game);
    // The failed load is logged but does not stop the client from connecting. The refusal comes in
    // the handshake, where no certificate can be verified without trust anchors.
    EXPECT_TRUE(capture_.contains("Asio Networking Init Error: "));
    auto conn = peer.accept();
    ASSERT_NE(conn, nullptr);
    ASSERT_TRUE(waitDisconnected(*game));
    EXPECT_EQ(game->getDisconnectMessage(), "SSL handshake failed.");
    EXPECT_FALSE(conn->waitHandshake());
}

// ---- Closing a session whose peer never answers close_notify.

TEST_F(NetworkTest, CloseDoesNotWaitForeverForThePeersCloseNotify) {
    auto options = peerOptions(pki_.server);
    options.answerCloseNotify = false;
    TlsTestPeer peer(options);
    auto game = makeGame("127.0.0.1", peer.port());
    auto conn = connect(*game, peer);
    ASSERT_NE(conn, nullptr);
    game->client_send_to_server("ping");
    ASSERT_EQ(conn->readFrame(), std::optional<std::string>("ping"));

    // A weak reference, because a shared one held here would keep the session alive and expired()
    // could never become true.
    std::weak_ptr<AsioSession> session = GameTestAccess::currentSession(*game);
    ASSERT_FALSE(session.expired());
    game->handleDisconnection("Logged Out!");
    EXPECT_TRUE(conn->waitClosed());  // the close_notify came
    // The session ends (socket closed, handlers done) although no close_notify came back.
    EXPECT_TRUE(waitUntil([&] { return session.expired(); }, 15s));
    // The end of the old session must not replace the reason given at logout.
    EXPECT_EQ(game->getDisconnectMessage(), "Logged Out!");
}

}  // namespace
}  // namespace orbitra_test
