// The orbitra-devserver program itself: start-up, reuse of its files, exit statuses.
#include <gtest/gtest.h>
#include <openssl/pem.h>

#include <memory>

#include "LoadScenarios.h"
#include "Trust/CertificateSummary.h"
#include "support/TempDir.h"

namespace {

using namespace devserver_test;
using orbitra_test::ChildProcess;

using orbitra_test::readFile;

// The fingerprint of a PEM certificate as the client computes and shows it.
std::string clientFingerprint(const std::string& pem) {
    // The memory BIO reads from `pem` in place, so the string must stay alive until the
    // certificate is parsed. The unique_ptrs free both OpenSSL objects on return.
    std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())), &BIO_free);
    std::unique_ptr<X509, decltype(&X509_free)> cert(PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr), &X509_free);
    return ROZUdeduz::Trust::sha256Fingerprint(cert.get());
}

// The line with which the server tells its operator the fingerprint players are asked to compare.
std::string fingerprintLine(const std::string& pem) { return "Server: Certificate fingerprint " + clientFingerprint(pem) + "\n"; }

// Runs the program twice with the same arguments. The second run must find the identity that the
// first one left in the data folder.
TEST(DevServerBinary, FirstStartCreatesItsIdentityAndLaterStartsReuseIt) {
    TempDir tmp;
    const std::vector<std::string> args = {
        "--port", "0", "--data", (tmp.path() / "data").string(), "--cert-out", (tmp.path() / "client" / "server.crt").string()};
    // Only the folder for the exported certificate is made here. The data folder is left for the
    // server to create.
    std::filesystem::create_directory(tmp.path() / "client");
    std::string first;
    {
        ChildProcess server(DEVSERVER_BINARY, args);
        ASSERT_TRUE(server.waitForOutput("Server: Listening on 127.0.0.1:")) << server.err();
        EXPECT_NE(server.out().find("Server: Created a new key and certificate in "), std::string::npos);
        EXPECT_NE(server.out().find("Server: Any password is accepted."), std::string::npos);
        first = readFile(tmp.path() / "client" / "server.crt");
        // The exported copy must match the stored certificate byte for byte, as it is what clients
        // will trust.
        EXPECT_EQ(first, readFile(tmp.path() / "data" / "server.crt"));
        ASSERT_EQ(clientFingerprint(first).size(), 7u + 64u);
        EXPECT_NE(server.out().find(fingerprintLine(first)), std::string::npos) << server.out();
        server.signal(SIGTERM);
        EXPECT_EQ(server.wait(), 0);
        EXPECT_NE(server.out().find("Server: Stopped."), std::string::npos);
    }
    // With the old export gone, the comparison below can only pass if the second start writes the
    // certificate out again. A new identity would give different bytes and another fingerprint.
    std::filesystem::remove(tmp.path() / "client" / "server.crt");
    ChildProcess again(DEVSERVER_BINARY, args);
    ASSERT_TRUE(again.waitForOutput("Server: Listening on 127.0.0.1:")) << again.err();
    EXPECT_NE(again.out().find("Server: Using the key and certificate in "), std::string::npos);
    EXPECT_EQ(readFile(tmp.path() / "client" / "server.crt"), first);
    EXPECT_NE(again.out().find(fingerprintLine(first)), std::string::npos) << again.out();
    // Both streams are searched, so a key printed as an error message would be caught as well.
    const std::string everything = again.out() + again.err();
    EXPECT_EQ(everything.find("PRIVATE KEY"), std::string::npos);
}

TEST(DevServerBinary, APasswordFromAFileIsRequiredAndNeverShown) {
    TempDir tmp;
    std::string error;
    // The file ends in a newline, yet the login below sends "hunter2" without one, so the server
    // must not count the line end as part of the password.
    ASSERT_TRUE(ROZUdeduz::DevServer::writeFileAtomically(tmp.path() / "pw", "hunter2\n", 0600, error));
    ServerProcess server({"--password-file", (tmp.path() / "pw").string()});
    ASSERT_TRUE(server.ready()) << server.process().err();
    EXPECT_NE(server.process().out().find("Server: A password is required to log in."), std::string::npos);
    TestClient wrong(server.certificate());
    // login only reports that the request was sent, so it is true for a wrong password too. The
    // refusal arrives as the kick message read next.
    ASSERT_TRUE(wrong.connect(server.port()) && wrong.login("eve", "hunter3"));
    const auto kick = wrong.read<ROZUdeduz::Network::ClientKickedMsg>(NetworkMsgType::S2C_CLIENT_KICKED);
    ASSERT_TRUE(kick);
    EXPECT_EQ(kick->message, "Wrong password.");
    TestClient right(server.certificate());
    ASSERT_TRUE(right.connect(server.port()) && right.login("alice", "hunter2"));
    EXPECT_TRUE(right.read<ROZUdeduz::Network::LobbyWelcomeMsg>(NetworkMsgType::S2C_LOBBY_WELCOME));
    wrong.closeTls();
    right.closeTls();
    // Stopping first brings the shutdown output into the search below.
    EXPECT_EQ(server.stop(), 0);
    // The shared start "hunter" covers both the real password and the wrong guess hunter3 in one
    // search.
    EXPECT_EQ((server.process().out() + server.process().err()).find("hunter"), std::string::npos);
}

// Expects three exit statuses: 2 for bad arguments, 0 for help and 1 when the port cannot be
// opened.
TEST(DevServerBinary, BadArgumentsAndABusyPortEndWithAnErrorStatus) {
    // Ports end at 65535, so 70000 is a number but not a valid port.
    ChildProcess badPort(DEVSERVER_BINARY, {"--port", "70000"});
    EXPECT_EQ(badPort.wait(), 2);
    EXPECT_NE(badPort.err().find("Server Error: bad value for --port: '70000'"), std::string::npos) << badPort.err();
    EXPECT_NE(badPort.err().find("Usage: orbitra-devserver"), std::string::npos);

    ChildProcess help(DEVSERVER_BINARY, {"--help"});
    EXPECT_EQ(help.wait(), 0);
    EXPECT_NE(help.out().find("--cert-out <file>"), std::string::npos);

    // Has to stay alive until the second process has ended, since it is what keeps the port busy.
    // The second gets its own folder and certificate path, which leaves the port as the only
    // conflict.
    ServerProcess first;
    ASSERT_TRUE(first.ready());
    TempDir tmp;
    ChildProcess second(DEVSERVER_BINARY, {"--port", std::to_string(first.port()), "--data", (tmp.path() / "d").string(), "--cert-out",
                                           (tmp.path() / "c.crt").string()});
    EXPECT_EQ(second.wait(), 1);
    EXPECT_NE(second.err().find("Server Error: cannot listen on 127.0.0.1:" + std::to_string(first.port())), std::string::npos)
        << second.err();
}

}  // namespace
