// The server's key and certificate: created once with safe file modes, reused, replaced when broken.
#include <gtest/gtest.h>
#include <openssl/pem.h>
#include <openssl/x509v3.h>
#include <sys/stat.h>

#include <fstream>

#include "DevServerTestSupport.h"
#include "TlsIdentity.h"
#include "support/TempDir.h"

namespace {

using namespace ROZUdeduz::DevServer;
using devserver_test::TempDir;

// The mask keeps the nine permission bits and drops the file type, so a file with mode 0600
// compares equal to 0600. If stat fails, the zeroed struct yields 0 along with the recorded
// failure.
unsigned modeOf(const std::filesystem::path& path) {
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    return st.st_mode & 0777;
}

using orbitra_test::readFile;

// The subject-alternative names as "DNS:x" and "IP:a.b.c.d".
std::vector<std::string> altNames(const std::string& pem) {
    // The BIO reads straight from the string's memory without copying it. It can be freed right
    // after parsing, because the X509 object holds its own data.
    BIO* bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
    X509* cert = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr);
    BIO_free(bio);
    std::vector<std::string> names;
    if (!cert) return names;
    // Returns a new list that must be freed here, or null when the certificate has no such
    // extension; the loop condition covers the null.
    auto* sans = static_cast<GENERAL_NAMES*>(X509_get_ext_d2i(cert, NID_subject_alt_name, nullptr, nullptr));
    for (int i = 0; sans && i < sk_GENERAL_NAME_num(sans); ++i) {
        const GENERAL_NAME* name = sk_GENERAL_NAME_value(sans, i);
        if (name->type == GEN_DNS) {
            // The length is passed explicitly because an ASN.1 string need not end in a zero byte.
            names.push_back("DNS:" + std::string(reinterpret_cast<const char*>(ASN1_STRING_get0_data(name->d.dNSName)),
                                                 static_cast<std::size_t>(ASN1_STRING_length(name->d.dNSName))));
        } else if (name->type == GEN_IPADD && ASN1_STRING_length(name->d.iPAddress) == 4) {
            const unsigned char* ip = ASN1_STRING_get0_data(name->d.iPAddress);
            names.push_back("IP:" + std::to_string(ip[0]) + "." + std::to_string(ip[1]) + "." + std::to_string(ip[2]) + "." +
                            std::to_string(ip[3]));
        }
    }
    GENERAL_NAMES_free(sans);
    X509_free(cert);
    return names;
}

TEST(TlsIdentity, FirstStartCreatesAPrivateKeyAndACertificateForLocalhost) {
    TempDir tmp;
    // Neither folder exists yet, so the call has to create the whole path.
    const auto data = tmp.path() / "nested" / "data";
    const IdentityResult result = loadOrCreateIdentity(data);
    ASSERT_TRUE(result.identity) << result.error;
    EXPECT_EQ(result.source, IdentitySource::Created);
    // The note gives the reason for replacing a stored pair, and on a first start there was none
    // to replace.
    EXPECT_TRUE(result.note.empty());
    EXPECT_EQ(modeOf(data), 0700u);
    EXPECT_EQ(modeOf(data / "server.key"), 0600u);
    EXPECT_EQ(readFile(data / "server.key"), result.identity->privateKeyPem());
    EXPECT_EQ(readFile(data / "server.crt"), result.identity->certificatePem());
    EXPECT_NE(result.identity->privateKeyPem().find("BEGIN PRIVATE KEY"), std::string::npos);
    // The certificate is the half that clients receive, so no part of the key may have slipped
    // into its text.
    EXPECT_EQ(result.identity->certificatePem().find("PRIVATE"), std::string::npos);
    // Compared as a whole list, so an extra name or another order fails as well.
    EXPECT_EQ(altNames(result.identity->certificatePem()), (std::vector<std::string>{"DNS:localhost", "IP:127.0.0.1"}));
    // No temporary files are left behind.
    for (const auto& entry : std::filesystem::directory_iterator(data)) EXPECT_EQ(entry.path().string().find(".tmp."), std::string::npos);
}

TEST(TlsIdentity, LaterStartsReuseTheStoredPair) {
    TempDir tmp;
    const IdentityResult first = loadOrCreateIdentity(tmp.path());
    ASSERT_TRUE(first.identity);
    const IdentityResult second = loadOrCreateIdentity(tmp.path());
    ASSERT_TRUE(second.identity) << second.error;
    EXPECT_EQ(second.source, IdentitySource::Loaded);
    // Comparing the contents backs up the reported source: a newly made pair would have a
    // different key.
    EXPECT_EQ(second.identity->certificatePem(), first.identity->certificatePem());
    EXPECT_EQ(second.identity->privateKeyPem(), first.identity->privateKeyPem());
}

// The three kinds of damage follow one another in the same folder, each applied to the pair that
// the previous repair left behind.
TEST(TlsIdentity, ABrokenOrMismatchedPairIsReplacedWithTheReason) {
    TempDir tmp;
    const IdentityResult first = loadOrCreateIdentity(tmp.path());
    ASSERT_TRUE(first.identity);
    std::string error;
    // Only the certificate is spoiled; the key beside it stays valid, yet the result is reported
    // as newly created.
    ASSERT_TRUE(writeFileAtomically(tmp.path() / "server.crt", "garbage", 0644, error));
    IdentityResult again = loadOrCreateIdentity(tmp.path());
    ASSERT_TRUE(again.identity) << again.error;
    EXPECT_EQ(again.source, IdentitySource::Created);
    EXPECT_NE(again.note.find("certificate cannot be read"), std::string::npos) << again.note;

    // A key that belongs to another certificate.
    const auto other = createIdentity(error);
    ASSERT_TRUE(other);
    // This key is well formed by itself, so reading it succeeds and only a comparison with the
    // stored certificate can reveal the problem.
    ASSERT_TRUE(writeFileAtomically(tmp.path() / "server.key", other->privateKeyPem(), 0600, error));
    again = loadOrCreateIdentity(tmp.path());
    ASSERT_TRUE(again.identity);
    EXPECT_NE(again.note.find("does not match"), std::string::npos) << again.note;

    // The certificate stays in place, so half a pair counts as a damaged one and not as a first
    // start, which would leave the note empty.
    std::filesystem::remove(tmp.path() / "server.key");
    again = loadOrCreateIdentity(tmp.path());
    ASSERT_TRUE(again.identity);
    EXPECT_EQ(again.note, "the stored key is missing");
    EXPECT_EQ(modeOf(tmp.path() / "server.key"), 0600u);
}

TEST(TlsIdentity, ADataPathThatIsAFileIsAnError) {
    TempDir tmp;
    std::string error;
    // An ordinary file now sits where the data folder should be. The call must report that and
    // return no identity, rather than one that was never stored.
    ASSERT_TRUE(writeFileAtomically(tmp.path() / "file", "x", 0644, error));
    const IdentityResult result = loadOrCreateIdentity(tmp.path() / "file");
    EXPECT_FALSE(result.identity);
    EXPECT_NE(result.error.find("is not a folder"), std::string::npos) << result.error;
}

TEST(TlsIdentity, AtomicWriteReplacesTheFileWithTheGivenMode) {
    TempDir tmp;
    std::string error;
    const auto path = tmp.path() / "out.crt";
    ASSERT_TRUE(writeFileAtomically(path, "one", 0644, error));
    // The second write changes both content and mode, showing that the mode comes from the call
    // and is not inherited from the file being replaced.
    ASSERT_TRUE(writeFileAtomically(path, "two", 0600, error));
    EXPECT_EQ(readFile(path), "two");
    EXPECT_EQ(modeOf(path), 0600u);
    // Unlike loadOrCreateIdentity, this function does not create missing parent folders; it
    // returns false and fills in the error.
    EXPECT_FALSE(writeFileAtomically(tmp.path() / "missing" / "x", "three", 0644, error));
    EXPECT_NE(error.find("cannot create"), std::string::npos) << error;
}

}  // namespace
