// ServerTrust on real TLS handshakes: a plain Boost.Asio TLS client with the check installed
// connects to the loopback test peer, whose certificates are made here. For each decision the
// handshake succeeds exactly when the server is trusted, the verdict and the certificate shown
// are the expected ones, and a refused server receives no application byte (its handshake never
// completes).
#include <gtest/gtest.h>

#include <boost/asio.hpp>
#include <boost/asio/ssl.hpp>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Trust/KnownServers.h"
#include "Trust/ServerTrust.h"
#include "network/TestPki.h"
#include "network/TlsTestPeer.h"
#include "support/TempDir.h"

namespace ssl = boost::asio::ssl;
using boost::asio::ip::tcp;
using namespace ROZUdeduz::Trust;
using orbitra_test::Identity;
using orbitra_test::makeIdentity;
using orbitra_test::TlsTestPeer;

namespace {

// Seconds in a day, 86400. The dated identities below get multiples of it as validity offsets: an
// expired one runs from -172800 to -86400. A whole day of margin keeps a small clock difference
// from changing a case's outcome.
constexpr long DAY = 24 * 3600;
const std::string PAYLOAD = "login request";

// Every certificate the cases need, made once per run.
struct Certificates {
    // Members are initialised in the order they are declared, and later ones take &ca or &otherCa
    // as their issuer. Both CAs must therefore stay above the identities they sign, or those would
    // be signed by an object not yet constructed.
    Identity ca = makeIdentity("Orbitra Test CA", nullptr, true, "");
    Identity otherCa = makeIdentity("Some Other CA", nullptr, true, "");
    Identity server = makeIdentity("localhost", &ca, false, "DNS:localhost,IP:127.0.0.1");
    Identity nameOnly = makeIdentity("127.0.0.1", &ca, false, "DNS:localhost");
    Identity selfSigned = makeIdentity("localhost", nullptr, false, "DNS:localhost,IP:127.0.0.1");
    Identity otherCaServer = makeIdentity("localhost", &otherCa, false, "DNS:localhost,IP:127.0.0.1");
    Identity expired = makeIdentity("localhost", &ca, false, "DNS:localhost,IP:127.0.0.1", -2 * DAY, -DAY);
    Identity notYetValid = makeIdentity("localhost", &ca, false, "DNS:localhost,IP:127.0.0.1", DAY, 2 * DAY);
    // Self-signed and out of date, so these two reach the date check without help from an anchor.
    // When such a certificate is pinned, its dates are the one thing left that can get it refused.
    Identity expiredSelfSigned = makeIdentity("localhost", nullptr, false, "DNS:localhost,IP:127.0.0.1", -2 * DAY, -DAY);
    Identity notYetValidSelfSigned = makeIdentity("localhost", nullptr, false, "DNS:localhost,IP:127.0.0.1", DAY, 2 * DAY);
};

// The static is built on the first call and lives until the program ends, so the references that
// tests and case tables keep stay valid. gtest makes a new fixture for each test, so a fixture
// member would generate every key again each time.
const Certificates& certificates() {
    static const Certificates made;
    return made;
}

std::string fingerprintOf(const Identity& id) { return sha256Fingerprint(id.cert.get()); }

// With tls13Only set, a client limited to TLS 1.2 shares no version with this peer, and the
// handshake ends before a certificate is sent. Such a client needs the default, false.
TlsTestPeer::Options peerOptions(const Identity& id, bool tls13Only = false) {
    TlsTestPeer::Options options;
    options.certPem = id.certPem();
    options.keyPem = id.keyPem();
    options.tls13Only = tls13Only;
    return options;
}

// What one connection attempt came to, seen from both ends.
struct Attempt {
    bool clientHandshake = false;
    // Filled on success too, with the message of an empty error code, so it tells something only
    // when clientHandshake is false.
    std::string clientError;
    bool peerHandshake = false;
    // Empty when no frame arrived, which is how the tests see that a refused server got nothing.
    std::optional<std::string> received;  // the first frame the peer read
};

class ServerTrustTest : public ::testing::Test {
protected:
    enum class Anchors { None, TestCa };
    // Other pins the fingerprint of otherCaServer. A case that presents otherCaServer itself must
    // not use it to stand for a differing pin, because the two fingerprints would then be equal.
    enum class PinKind { None, Presented, Other };

    // A TLS client context as the client makes it: TLS 1.2, peer verification, the anchors loaded
    // from a PEM file (or none at all).
    std::unique_ptr<ssl::context> clientContext(Anchors anchors, ssl::context::method method = ssl::context::tlsv12_client) {
        auto context = std::make_unique<ssl::context>(method);
        context->set_verify_mode(ssl::verify_peer);
        // With Anchors::None nothing is loaded, not even the system's default paths, so no chain
        // can verify and only a pin can make a server trusted.
        if (anchors == Anchors::TestCa) context->load_verify_file(dir_.write("server.crt", certificates().ca.certPem()));
        return context;
    }

    // The known servers file of this test, with a line for host:port when asked.
    KnownServers knownServers(const std::string& host, uint16_t port, PinKind pin, const Identity& presented) {
        // Loading reads whatever the file holds at that moment. Loops that call this more than
        // once in a test remove the file after each round, so a pin from one round is not found in
        // the next.
        KnownServers known = KnownServers::load(dir_.path() / "known_servers");
        if (pin != PinKind::None) {
            std::string error;
            const std::string fingerprint = fingerprintOf(pin == PinKind::Presented ? presented : certificates().otherCaServer);
            // A failed add would leave a pinned case without its pin and show up later as a
            // puzzling verdict, so it is reported here with its own error.
            EXPECT_TRUE(known.add(host, port, fingerprint, error)) << error;
        }
        return known;
    }

    // Connects to the peer with the check installed, handshakes, and on success sends one frame.
    static Attempt connect(TlsTestPeer& peer, ssl::context& context, const std::shared_ptr<ServerTrust>& trust,
                           const std::function<void(ssl::stream<tcp::socket>&)>& prepare = {}) {
        // The order below matters: prepare, install, TCP connect, handshake, write, and only then
        // the peer's side. The handshake blocks this thread until it ends, so the peer has to
        // answer it by itself before accept() is called here.
        Attempt attempt;
        boost::asio::io_context io;
        ssl::stream<tcp::socket> stream(io, context);
        // Runs before install(), so a test can put settings on the stream that the check then has
        // to override.
        if (prepare) prepare(stream);
        std::string error;
        // The certificate is verified inside the handshake, so a check installed after it would
        // come too late to refuse anything.
        EXPECT_TRUE(trust->install(stream.native_handle(), error)) << error;
        // The socket goes to the loopback address whatever host is being tested. The expected name
        // reaches the check only through the ServerTrust constructor, so "game.example" needs no
        // name lookup.
        stream.lowest_layer().connect(tcp::endpoint(boost::asio::ip::make_address("127.0.0.1"), peer.port()));
        boost::system::error_code ec;
        stream.handshake(ssl::stream_base::client, ec);
        attempt.clientHandshake = !ec;
        attempt.clientError = ec.message();
        if (attempt.clientHandshake) {
            // The framed string is a temporary that lives until the end of this statement. That is
            // long enough for a blocking write, but an asynchronous one would need a copy that
            // outlives the call.
            boost::asio::write(stream, boost::asio::buffer(orbitra_test::frame(PAYLOAD)), ec);
            EXPECT_FALSE(ec) << ec.message();
        }
        const auto connection = peer.accept();
        EXPECT_TRUE(connection);
        // EXPECT_TRUE lets the function run on, and ASSERT_TRUE cannot be used where a value is
        // returned, so this return is what prevents a null dereference.
        if (!connection) return attempt;
        attempt.peerHandshake = connection->waitHandshake();
        // Returns at once when the peer's handshake failed (the connection counts as closed).
        attempt.received = connection->readFrame();
        return attempt;
    }

    // Made anew for each test and shared by the anchor file and known_servers, so tests cannot see
    // each other's pins.
    orbitra_test::TempDir dir_;
};

TEST_F(ServerTrustTest, EachDecisionOnARealHandshake) {
    const Certificates& c = certificates();
    struct Case {
        const char* name;
        // A reference, not a copy. It stays valid because certificates() hands out an object that
        // lives for the whole run.
        const Identity& presented;
        Anchors anchors;
        std::string host;
        PinKind pin;
        Verdict verdict;
    };
    // Together the rows fix which rule wins. Bad dates refuse even a pinned certificate. A
    // differing pin gives Changed even if the anchors verify, while a matching pin gives
    // TrustedByAnchors when they verify for the right host and TrustedByPin otherwise. Without a
    // pin, a chain that verifies for the wrong host is Refused and one that does not verify is
    // Unknown. For example, c.server for "game.example" is Refused without a pin and TrustedByPin
    // with its own.
    const std::vector<Case> cases = {
        {"anchors, host name", c.server, Anchors::TestCa, "localhost", PinKind::None, Verdict::TrustedByAnchors},
        {"anchors, address", c.server, Anchors::TestCa, "127.0.0.1", PinKind::None, Verdict::TrustedByAnchors},
        {"anchors, host name in other case", c.server, Anchors::TestCa, "LocalHost", PinKind::None, Verdict::TrustedByAnchors},
        {"anchors and the same pin", c.server, Anchors::TestCa, "localhost", PinKind::Presented, Verdict::TrustedByAnchors},
        {"anchors, wrong host", c.server, Anchors::TestCa, "game.example", PinKind::None, Verdict::Refused},
        {"anchors, wrong address", c.server, Anchors::TestCa, "127.0.0.2", PinKind::None, Verdict::Refused},
        // The address is only in the common name, which is never read for an address.
        {"anchors, address only in the common name", c.nameOnly, Anchors::TestCa, "127.0.0.1", PinKind::None, Verdict::Refused},
        {"pinned, no anchors loaded", c.selfSigned, Anchors::None, "localhost", PinKind::Presented, Verdict::TrustedByPin},
        {"pinned, anchors that do not verify it", c.selfSigned, Anchors::TestCa, "localhost", PinKind::Presented, Verdict::TrustedByPin},
        {"pinned, wrong host", c.selfSigned, Anchors::TestCa, "game.example", PinKind::Presented, Verdict::TrustedByPin},
        {"pinned, anchors verify but wrong host", c.server, Anchors::TestCa, "game.example", PinKind::Presented, Verdict::TrustedByPin},
        {"pinned, another CA", c.otherCaServer, Anchors::TestCa, "localhost", PinKind::Presented, Verdict::TrustedByPin},
        {"pin differs", c.selfSigned, Anchors::TestCa, "localhost", PinKind::Other, Verdict::Changed},
        {"pin differs, no anchors loaded", c.selfSigned, Anchors::None, "localhost", PinKind::Other, Verdict::Changed},
        {"pin differs though the anchors verify", c.server, Anchors::TestCa, "localhost", PinKind::Other, Verdict::Changed},
        {"unknown self-signed", c.selfSigned, Anchors::TestCa, "localhost", PinKind::None, Verdict::Unknown},
        {"unknown, no anchors loaded", c.selfSigned, Anchors::None, "127.0.0.1", PinKind::None, Verdict::Unknown},
        {"unknown CA", c.otherCaServer, Anchors::TestCa, "localhost", PinKind::None, Verdict::Unknown},
        {"expired through anchors", c.expired, Anchors::TestCa, "localhost", PinKind::None, Verdict::Refused},
        {"expired, pinned", c.expiredSelfSigned, Anchors::None, "localhost", PinKind::Presented, Verdict::Refused},
        {"expired, unknown", c.expiredSelfSigned, Anchors::TestCa, "localhost", PinKind::None, Verdict::Refused},
        {"not yet valid through anchors", c.notYetValid, Anchors::TestCa, "localhost", PinKind::None, Verdict::Refused},
        {"not yet valid, pinned", c.notYetValidSelfSigned, Anchors::TestCa, "localhost", PinKind::Presented, Verdict::Refused},
        {"not yet valid, unknown", c.notYetValidSelfSigned, Anchors::None, "localhost", PinKind::None, Verdict::Refused},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        // The peer comes first because its port is part of both the known servers line and the
        // check's identity. A failed ASSERT further down leaves the whole test, so the remaining
        // rows do not run.
        TlsTestPeer peer(peerOptions(test.presented));
        const KnownServers known = knownServers(test.host, peer.port(), test.pin, test.presented);
        const auto context = clientContext(test.anchors);
        const auto trust = std::make_shared<ServerTrust>(test.host, peer.port(), known);
        ASSERT_FALSE(trust->decided());

        const Attempt attempt = connect(peer, *context, trust);
        const bool trusted = isTrusted(test.verdict);
        EXPECT_EQ(attempt.clientHandshake, trusted) << attempt.clientError;
        EXPECT_EQ(attempt.peerHandshake, trusted);
        if (trusted) {
            EXPECT_EQ(attempt.received, PAYLOAD);
        } else {
            EXPECT_FALSE(attempt.received.has_value()) << "the refused server received application data";
        }

        ASSERT_TRUE(trust->decided());
        // Compared by name so that a failure prints readable verdicts. The dereference relies on
        // the ASSERT above having found a decision.
        EXPECT_EQ(verdictName(*trust->verdict()), verdictName(test.verdict)) << trust->reason();
        EXPECT_EQ(trust->trusted(), trusted);
        const std::string presented = fingerprintOf(test.presented);
        // The certificate is recorded for refused servers as well, since the user has to be shown
        // what was presented.
        EXPECT_EQ(trust->certificate().fingerprint, presented);
        EXPECT_EQ(trust->certificate().subject, summarize(test.presented.cert.get()).subject);
        EXPECT_EQ(trust->certificate().issuer, summarize(test.presented.cert.get()).issuer);
        EXPECT_FALSE(trust->reason().empty());
        // Every other verdict concerns this one certificate rather than its issuer, so the reason
        // must quote its fingerprint.
        if (test.verdict != Verdict::TrustedByAnchors) {
            EXPECT_NE(trust->reason().find(presented), std::string::npos) << trust->reason();
        }
        // The pin is reported whenever the file has one for this host and port, even if the
        // anchors decided, as in "anchors and the same pin".
        EXPECT_EQ(trust->pin().has_value(), test.pin != PinKind::None);
        if (test.verdict == Verdict::Changed) {
            // Both fingerprints and the line to edit, for the screen and the log.
            ASSERT_TRUE(trust->pin().has_value());
            const std::string pinned = fingerprintOf(certificates().otherCaServer);
            EXPECT_EQ(trust->pin()->fingerprint, pinned);
            EXPECT_NE(trust->reason().find(pinned), std::string::npos) << trust->reason();
            EXPECT_NE(trust->reason().find("line " + std::to_string(trust->pin()->line) + " of " + trust->knownServersFile().string()),
                      std::string::npos)
                << trust->reason();
        }
        // A later peer may be given the same port, and a line left here would then pin the wrong
        // certificate for it.
        std::filesystem::remove(dir_.path() / "known_servers");
    }
}

TEST_F(ServerTrustTest, TrustingAnUnknownServerLetsTheNextAttemptThrough) {
    const Identity& presented = certificates().selfSigned;
    // One peer serves both attempts. A second peer could have another port, and the line added for
    // the first would not match it.
    TlsTestPeer peer(peerOptions(presented));
    const auto context = clientContext(Anchors::TestCa);

    KnownServers known = knownServers("localhost", peer.port(), PinKind::None, presented);
    const auto first = std::make_shared<ServerTrust>("localhost", peer.port(), known);
    const Attempt refused = connect(peer, *context, first);
    // An ASSERT, because the next step trusts the certificate this check recorded and makes sense
    // only after an Unknown verdict.
    ASSERT_EQ(first->verdict(), Verdict::Unknown);
    EXPECT_FALSE(refused.received.has_value());

    // The player's "Trust this server": the presented fingerprint goes into the file.
    std::string error;
    ASSERT_TRUE(known.add(first->host(), first->port(), first->certificate().fingerprint, error)) << error;
    // A new check is needed because one can be installed only once. Loading the file again shows
    // that the added line was really written and can be read back.
    const auto second = std::make_shared<ServerTrust>("localhost", peer.port(), KnownServers::load(dir_.path() / "known_servers"));
    const Attempt accepted = connect(peer, *context, second);
    EXPECT_EQ(second->verdict(), Verdict::TrustedByPin);
    EXPECT_TRUE(accepted.clientHandshake) << accepted.clientError;
    EXPECT_EQ(accepted.received, PAYLOAD);
}

TEST_F(ServerTrustTest, TheCheckDecidesWhateverTheContextOrStreamWasSetTo) {
    const Identity& presented = certificates().selfSigned;
    struct Case {
        const char* name;
        bool contextVerifiesPeer;
        bool hostNameCallbackFirst;  // as the client set its stream up before the check existed
    };
    const std::vector<Case> cases = {
        {"context without peer verification", false, false},
        {"stream with a host name callback set before", true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const PinKind pin : {PinKind::None, PinKind::Presented}) {
            TlsTestPeer peer(peerOptions(presented));
            ssl::context context(ssl::context::tlsv12_client);
            // Left out in the first case: an Asio context does not verify its peer by default, so
            // a client without the check would accept this self-signed certificate.
            if (c.contextVerifiesPeer) context.set_verify_mode(ssl::verify_peer);
            // A wrong host name: only the pin can let this one through.
            const auto trust =
                std::make_shared<ServerTrust>("game.example", peer.port(), knownServers("game.example", peer.port(), pin, presented));
            const Attempt attempt = connect(peer, context, trust, [&](ssl::stream<tcp::socket>& stream) {
                if (c.hostNameCallbackFirst) {
                    stream.set_verify_mode(ssl::verify_peer);
                    // This callback would reject the certificate, which names localhost and has no
                    // anchor. The pinned round can succeed only if install() replaces it.
                    stream.set_verify_callback(ssl::host_name_verification("game.example"));
                }
            });
            const Verdict expected = pin == PinKind::None ? Verdict::Unknown : Verdict::TrustedByPin;
            EXPECT_EQ(trust->verdict(), expected);
            EXPECT_EQ(attempt.clientHandshake, isTrusted(expected)) << attempt.clientError;
            EXPECT_EQ(attempt.received.has_value(), isTrusted(expected));
            std::filesystem::remove(dir_.path() / "known_servers");
        }
    }
}

TEST_F(ServerTrustTest, Tls13HandshakesAreCheckedTheSameWay) {
    const Identity& presented = certificates().selfSigned;
    for (const PinKind pin : {PinKind::None, PinKind::Presented, PinKind::Other}) {
        TlsTestPeer peer(peerOptions(presented, true));
        // tls_client negotiates the version, which a peer limited to TLS 1.3 needs. The default
        // tlsv12_client would fail before any certificate was checked.
        const auto context = clientContext(Anchors::TestCa, ssl::context::tls_client);
        const auto trust = std::make_shared<ServerTrust>("localhost", peer.port(), knownServers("localhost", peer.port(), pin, presented));
        const Attempt attempt = connect(peer, *context, trust);
        const Verdict expected = pin == PinKind::None        ? Verdict::Unknown
                                 : pin == PinKind::Presented ? Verdict::TrustedByPin
                                                             : Verdict::Changed;
        EXPECT_EQ(trust->verdict(), expected);
        // In TLS 1.3 the server completes only on the client's last handshake message, which a
        // client that refuses the certificate does not send.
        EXPECT_EQ(attempt.peerHandshake, isTrusted(expected));
        EXPECT_EQ(attempt.received.has_value(), isTrusted(expected));
        std::filesystem::remove(dir_.path() / "known_servers");
    }
}

TEST_F(ServerTrustTest, AHandshakeThatEndsBeforeTheCertificateDecidesNothing) {
    // The peer speaks TLS 1.3 only, the client TLS 1.2 only: no certificate is ever presented.
    TlsTestPeer peer(peerOptions(certificates().server, true));
    const auto context = clientContext(Anchors::TestCa);
    const auto trust = std::make_shared<ServerTrust>("localhost", peer.port(), KnownServers());
    const Attempt attempt = connect(peer, *context, trust);
    EXPECT_FALSE(attempt.clientHandshake);
    EXPECT_FALSE(attempt.received.has_value());
    // Undecided is a state of its own: trusted() is false as for a refusal, but verdict() is
    // empty, so a caller can tell a failed connection from a rejected server.
    EXPECT_FALSE(trust->decided());
    EXPECT_FALSE(trust->verdict().has_value());
    EXPECT_FALSE(trust->trusted());
    EXPECT_TRUE(trust->reason().empty());
    EXPECT_TRUE(trust->certificate().fingerprint.empty());
}

TEST_F(ServerTrustTest, InstallingNeedsASharedOwnerAndHappensOnce) {
    ssl::context context(ssl::context::tlsv12_client);
    boost::asio::io_context io;
    ssl::stream<tcp::socket> first(io, context);
    ssl::stream<tcp::socket> second(io, context);
    std::string error;

    // An object on the stack has no shared_ptr owner, so the connection could not keep it alive,
    // and install() must fail with an error.
    ServerTrust unowned("localhost", 1, KnownServers());
    EXPECT_FALSE(unowned.install(first.native_handle(), error));
    EXPECT_FALSE(error.empty());

    const auto trust = std::make_shared<ServerTrust>("localhost", 1, KnownServers());
    // A null handle fails without using up the single install, as the next line shows.
    EXPECT_FALSE(trust->install(nullptr, error));
    EXPECT_TRUE(trust->install(first.native_handle(), error)) << error;
    // The context was left at its default of no verification, so this mode can only come from
    // install().
    EXPECT_EQ(SSL_get_verify_mode(first.native_handle()), SSL_VERIFY_PEER);
    EXPECT_FALSE(trust->install(second.native_handle(), error));
    EXPECT_NE(error.find("already"), std::string::npos) << error;

    // The connection holds the check until it is freed.
    const std::weak_ptr<ServerTrust> watched = trust;
    {
        ssl::stream<tcp::socket> third(io, context);
        auto held = std::make_shared<ServerTrust>("localhost", 1, KnownServers());
        const std::weak_ptr<ServerTrust> heldWatch = held;
        ASSERT_TRUE(held->install(third.native_handle(), error)) << error;
        // From here the connection holds the only reference, so the check must survive until the
        // connection is freed or given another one.
        held.reset();
        EXPECT_FALSE(heldWatch.expired());
        // A second check on the same connection replaces the first, which is then released.
        auto replacement = std::make_shared<ServerTrust>("localhost", 1, KnownServers());
        ASSERT_TRUE(replacement->install(third.native_handle(), error)) << error;
        EXPECT_TRUE(heldWatch.expired());
    }
    EXPECT_FALSE(watched.expired());
}

}  // namespace
