// CertificateSummary: names as one-line RFC 2253 text that stays printable ASCII whatever the
// certificate holds, dates in UTC, and the fingerprint as the SHA-256 of the DER encoding.
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/x509.h>

#include <string>
#include <utility>
#include <vector>

#include "Trust/CertificateSummary.h"
#include "network/TestPki.h"

using ROZUdeduz::Trust::CertificateSummary;
using ROZUdeduz::Trust::summarize;

namespace {

// The SHA-256 of the DER encoding, computed here without X509_digest.
std::string expectedFingerprint(X509* cert) {
    // With a null pointer i2d_X509 allocates the buffer itself, which is why it is released with
    // OPENSSL_free below.
    unsigned char* der = nullptr;
    const int length = i2d_X509(cert, &der);
    EXPECT_GT(length, 0);
    unsigned char digest[32];
    unsigned int digestLength = 0;
    EVP_Digest(der, static_cast<std::size_t>(length), digest, &digestLength, EVP_sha256(), nullptr);
    OPENSSL_free(der);
    std::string text = "SHA256:";
    static const char* hex = "0123456789abcdef";
    // High half first, two lowercase digits per byte: 0x0a becomes "0a", so 32 bytes give 64
    // digits after the prefix.
    for (unsigned char byte : digest) {
        text += hex[byte >> 4];
        text += hex[byte & 15];
    }
    return text;
}

// A self-signed certificate whose subject holds `entries` (field, UTF-8 value) in this order.
orbitra_test::X509Ptr certificateNamed(const std::vector<std::pair<std::string, std::string>>& entries) {
    // The name given here is replaced below; the identity supplies the key and the remaining
    // fields.
    orbitra_test::Identity id = orbitra_test::makeIdentity("placeholder", nullptr, false, "");
    X509_NAME* name = X509_NAME_new();
    for (const auto& [field, value] : entries) {
        // The explicit length lets a value hold a NUL byte. Position -1 with set 0 appends each
        // entry as a component of its own, so the order of `entries` is the order in the
        // certificate.
        X509_NAME_add_entry_by_txt(name, field.c_str(), MBSTRING_UTF8, reinterpret_cast<const unsigned char*>(value.data()),
                                   static_cast<int>(value.size()), -1, 0);
    }
    X509_set_subject_name(id.cert.get(), name);
    X509_set_issuer_name(id.cert.get(), name);
    X509_NAME_free(name);
    // The signature covers both names, so signing has to come after they are set. The setters
    // copied the name, which is why it could be freed already.
    X509_sign(id.cert.get(), id.key.get(), EVP_sha256());
    return std::move(id.cert);
}

// "YYYY-MM-DD HH:MM:SS UTC"
bool isUtcDate(const std::string& text) {
    // Each 'd' stands for a digit and the rest must match exactly. Only the shape is tested:
    // "9999-99-99 99:99:99 UTC" would pass.
    const std::string pattern = "dddd-dd-dd dd:dd:dd UTC";
    if (text.size() != pattern.size()) return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (pattern[i] == 'd' ? (text[i] < '0' || text[i] > '9') : text[i] != pattern[i]) return false;
    }
    return true;
}

// Bytes from 0x80 up fail whether char is signed or not: they are either negative, below 0x20, or
// above 0x7e.
bool printableAscii(const std::string& text) {
    for (char c : text)
        if (c < 0x20 || c > 0x7e) return false;
    return true;
}

TEST(CertificateSummary, NamesDatesAndFingerprintOfAnIssuedCertificate) {
    const orbitra_test::TestPki pki;
    const CertificateSummary summary = summarize(pki.server.cert.get());
    EXPECT_EQ(summary.subject, "CN=localhost");
    EXPECT_EQ(summary.issuer, "CN=Orbitra Test CA");
    EXPECT_TRUE(isUtcDate(summary.notBefore)) << summary.notBefore;
    EXPECT_TRUE(isUtcDate(summary.notAfter)) << summary.notAfter;
    // Comparing as text is enough, since fixed-width fields from year down to second sort in time
    // order.
    EXPECT_LT(summary.notBefore, summary.notAfter);
    EXPECT_EQ(summary.fingerprint, expectedFingerprint(pki.server.cert.get()));
    EXPECT_NE(summary.fingerprint, summarize(pki.ca.cert.get()).fingerprint);
}

TEST(CertificateSummary, DatesAreWrittenInUtc) {
    orbitra_test::Identity id = orbitra_test::makeIdentity("dated", nullptr, false, "");
    // ASN.1 times come in two encodings: ASN1_TIME_set picks UTCTime, with a two-digit year, for
    // 1950 to 2049, and later years need GeneralizedTime. One date of each kind shows that both
    // are read into the same format.
    ASN1_TIME_set(X509_getm_notBefore(id.cert.get()), 1700000000);               // UTCTime
    ASN1_TIME_set_string(X509_getm_notAfter(id.cert.get()), "20500101000000Z");  // GeneralizedTime
    const CertificateSummary summary = summarize(id.cert.get());
    EXPECT_EQ(summary.notBefore, "2023-11-14 22:13:20 UTC");
    EXPECT_EQ(summary.notAfter, "2050-01-01 00:00:00 UTC");
    EXPECT_EQ(ROZUdeduz::Trust::utcText(nullptr), "(unreadable date)");
}

// RFC 2253 writes the last component first, so O followed by CN is expected as "CN=...,O=...". A
// comma or plus sign inside a value gets a backslash, as otherwise it would read as a separator.
// The certificates are self-signed, so issuer and subject must give the same text.
TEST(CertificateSummary, NamesAreOneLineRfc2253Text) {
    struct Case {
        std::vector<std::pair<std::string, std::string>> entries;
        std::string text;
    };
    const std::vector<Case> cases = {
        {{{"O", "Orbitra"}, {"CN", "game.example"}}, "CN=game.example,O=Orbitra"},
        {{{"C", "DE"}, {"O", "Space, Inc."}, {"CN", "a+b"}}, "CN=a\\+b,O=Space\\, Inc.,C=DE"},
        {{}, ""},
    };
    for (const Case& c : cases) {
        const orbitra_test::X509Ptr cert = certificateNamed(c.entries);
        const CertificateSummary summary = summarize(cert.get());
        EXPECT_EQ(summary.subject, c.text);
        EXPECT_EQ(summary.issuer, c.text);
    }
}

TEST(CertificateSummary, HostileNamesStayPrintableAscii) {
    // Line breaks, a terminal escape, a tab, non-ASCII UTF-8, DEL, a NUL byte and printf
    // conversions. The NUL case states its length of 8, because the literal alone would end at the
    // NUL.
    const std::vector<std::string> names = {
        "line\nbreak", "\x1b[31mred", "tab\there", "caf\xC3\xA9", "del\x7f", std::string("nul\0byte", 8), "%s%n",
    };
    for (const std::string& name : names) {
        const orbitra_test::X509Ptr cert = certificateNamed({{"CN", name}});
        const CertificateSummary summary = summarize(cert.get());
        EXPECT_TRUE(summary.subject.starts_with("CN=")) << summary.subject;
        EXPECT_TRUE(printableAscii(summary.subject)) << summary.subject;
        EXPECT_TRUE(printableAscii(summary.issuer)) << summary.issuer;
    }
}

// A null certificate must give empty fields throughout, unlike utcText, which answers a null date
// with a visible placeholder.
TEST(CertificateSummary, NoCertificateGivesEmptyFields) {
    const CertificateSummary summary = summarize(nullptr);
    EXPECT_TRUE(summary.subject.empty() && summary.issuer.empty() && summary.notBefore.empty() && summary.notAfter.empty() &&
                summary.fingerprint.empty());
    EXPECT_TRUE(ROZUdeduz::Trust::sha256Fingerprint(nullptr).empty());
}

}  // namespace
