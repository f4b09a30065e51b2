// The trust anchors read by the client itself: the certificates of a PEM file (one, a bundle, one
// beside its key) go into the TLS context's store and verify the chains they issued; a file that
// is missing, empty, not PEM or truncated is refused with its name (the non-regular files are in
// tests/files).
#include <gtest/gtest.h>
#include <openssl/ssl.h>
#include <openssl/x509_vfy.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Trust/TrustAnchors.h"
#include "network/TestPki.h"
#include "support/TempDir.h"

using orbitra_test::Identity;
using orbitra_test::makeIdentity;
using ROZUdeduz::Trust::loadTrustAnchors;

namespace {

using ContextPtr = std::unique_ptr<SSL_CTX, decltype(&SSL_CTX_free)>;
// Each call gives a context with an empty store, so anchors loaded for one case cannot verify a
// chain in the next.
ContextPtr newContext() { return ContextPtr(SSL_CTX_new(TLS_client_method()), SSL_CTX_free); }

// Does the context's store verify `leaf` (issued by an anchor)?
bool verifies(SSL_CTX* ctx, const Identity& leaf) {
    // The chain is built from the leaf and the store alone, with no intermediates passed in, so
    // the leaf must be issued directly by an anchor. No host name is set, so a name mismatch would
    // not show here.
    const std::unique_ptr<X509_STORE_CTX, decltype(&X509_STORE_CTX_free)> check(X509_STORE_CTX_new(), X509_STORE_CTX_free);
    if (!check || X509_STORE_CTX_init(check.get(), SSL_CTX_get_cert_store(ctx), leaf.cert.get(), nullptr) != 1) return false;
    // X509_verify_cert can also return a negative value on error, which would count as true if it
    // were not compared with 1.
    return X509_verify_cert(check.get()) == 1;
}

struct Certificates {
    // Both CAs must stay above the servers, whose initialisers take their addresses.
    Identity ca = makeIdentity("Orbitra Test CA", nullptr, true, "");
    Identity otherCa = makeIdentity("Some Other CA", nullptr, true, "");
    Identity server = makeIdentity("localhost", &ca, false, "DNS:localhost");
    Identity otherServer = makeIdentity("localhost", &otherCa, false, "DNS:localhost");
};

TEST(TrustAnchors, TheCertificatesOfAPemFileVerifyWhatTheyIssued) {
    const Certificates pki;
    const orbitra_test::TempDir dir;
    struct Case {
        const char* name;
        std::string pem;
        bool verifiesServer, verifiesOther;
    };
    // Text between PEM blocks, such as the comment line in the bundle, must be skipped, and so
    // must a private key placed before the certificate.
    const std::vector<Case> cases = {
        {"one anchor", pki.ca.certPem(), true, false},
        {"a bundle of two", pki.ca.certPem() + "\n# the other one\n" + pki.otherCa.certPem(), true, true},
        {"an anchor beside its key", pki.otherCa.keyPem() + pki.otherCa.certPem(), false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ContextPtr ctx = newContext();
        std::string error;
        ASSERT_TRUE(loadTrustAnchors(ctx.get(), dir.write("anchors.pem", c.pem), error)) << error;
        EXPECT_EQ(verifies(ctx.get(), pki.server), c.verifiesServer);
        // The expected false matters as much as the true: with only pki.ca loaded, a chain from
        // the other CA must still fail.
        EXPECT_EQ(verifies(ctx.get(), pki.otherServer), c.verifiesOther);
    }
}

TEST(TrustAnchors, AFileWithoutUsableCertificatesIsRefusedWithItsName) {
    const Certificates pki;
    const orbitra_test::TempDir dir;
    const std::string pem = pki.ca.certPem();
    struct Case {
        const char* name;
        // An empty string is a file of no bytes, which is refused for another reason than a
        // missing one.
        std::optional<std::string> contents;  // nothing: no file
        std::string reason;
    };
    // Half of the text keeps the BEGIN line but loses the END line, so it is reported as a broken
    // PEM file and not as one without certificates.
    const std::string truncated = pem.substr(0, pem.size() / 2);
    const std::vector<Case> cases = {
        {"missing", std::nullopt, "cannot read " + (dir.path() / "server.crt").string() + ": No such file or directory"},
        {"empty", "", (dir.path() / "server.crt").string() + " holds no certificate"},
        {"not PEM", "just some text\n", (dir.path() / "server.crt").string() + " holds no certificate"},
        {"a key only", pki.ca.keyPem(), (dir.path() / "server.crt").string() + " holds no certificate"},
        {"truncated", truncated, (dir.path() / "server.crt").string() + " is not a PEM file of certificates"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::filesystem::path file = dir.path() / "server.crt";
        // Clears what the previous case wrote. Removing a file that does not exist is no error, so
        // the first case passes here too.
        std::filesystem::remove(file);
        if (c.contents) dir.write("server.crt", *c.contents);
        const ContextPtr ctx = newContext();
        std::string error;
        EXPECT_FALSE(loadTrustAnchors(ctx.get(), file, error));
        // Only the start is compared, which leaves room for further detail after it.
        EXPECT_TRUE(error.starts_with(c.reason)) << error;
        EXPECT_FALSE(verifies(ctx.get(), pki.server));
    }
}

}  // namespace
