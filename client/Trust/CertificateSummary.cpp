/*
 * Reduces an X.509 certificate to display strings: subject, issuer, validity period and SHA-256
 * fingerprint. The summarize function gathers them through the other helpers, which report failure
 * in the returned text, empty or a placeholder, instead of throwing an error of their own. The
 * certificate is only read and stays the caller's.
 */
#include "Trust/CertificateSummary.h"

#include <openssl/asn1.h>
#include <openssl/bio.h>
#include <openssl/evp.h>

#include <cstdio>
#include <ctime>

namespace ROZUdeduz::Trust {

namespace {

// One-line RFC 2253 text; with these flags OpenSSL escapes control characters and every byte
// outside ASCII, so the result is printable ASCII.
std::string nameText(const X509_NAME* name) {
    if (!name) return {};
    BIO* bio = BIO_new(BIO_s_mem());
    if (!bio) return {};
    std::string text;
    if (X509_NAME_print_ex(bio, name, 0, XN_FLAG_RFC2253) >= 0) {
        char* data = nullptr;
        const long length = BIO_get_mem_data(bio, &data);
        // The data belongs to the BIO, so it must be copied before BIO_free.
        if (data && length > 0) text.assign(data, static_cast<std::size_t>(length));
    }
    BIO_free(bio);
    return text;
}

}  // namespace

std::string utcText(const ASN1_TIME* time) {
    std::tm parts{};
    // The null check has to come first: ASN1_TIME_to_tm takes a null time to mean the current time
    // and would succeed.
    if (!time || ASN1_TIME_to_tm(time, &parts) != 1) return "(unreadable date)";
    char buffer[48];
    // tm counts years from 1900 and months from 0, so 125 and 0 print as 2025-01.
    std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02d %02d:%02d:%02d UTC", parts.tm_year + 1900, parts.tm_mon + 1, parts.tm_mday,
                  parts.tm_hour, parts.tm_min, parts.tm_sec);
    return buffer;
}

std::string sha256Fingerprint(const X509* cert) {
    if (!cert) return {};
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (X509_digest(cert, EVP_sha256(), digest, &length) != 1 || length != 32) return {};
    static constexpr char HEX[] = "0123456789abcdef";
    std::string text = "SHA256:";
    for (unsigned int i = 0; i < length; ++i) {
        // High half first: byte 0xa7 becomes "a7", and 32 bytes give 64 digits after the prefix.
        text += HEX[digest[i] >> 4];
        text += HEX[digest[i] & 0x0f];
    }
    return text;
}

CertificateSummary summarize(const X509* cert) {
    CertificateSummary summary;
    if (!cert) return summary;
    summary.subject = nameText(X509_get_subject_name(cert));
    summary.issuer = nameText(X509_get_issuer_name(cert));
    summary.notBefore = utcText(X509_get0_notBefore(cert));
    summary.notAfter = utcText(X509_get0_notAfter(cert));
    summary.fingerprint = sha256Fingerprint(cert);
    return summary;
}

}  // namespace ROZUdeduz::Trust
