#pragma once

// What a player is shown about a server's certificate before trusting it: who it names, who
// issued it, when it is valid, and its fingerprint, the SHA-256 of the certificate's DER encoding
// written as in the known_servers file. Every text is printable ASCII: names are one-line RFC 2253
// text with control characters and non-ASCII bytes escaped, so a hostile certificate cannot
// break a log line or a screen.
#include <openssl/x509.h>

#include <string>

namespace ROZUdeduz::Trust {

struct CertificateSummary {
    std::string subject;      // e.g. "CN=localhost,O=Orbitra"
    std::string issuer;       // e.g. "CN=Orbitra Test CA"
    std::string notBefore;    // "YYYY-MM-DD HH:MM:SS UTC"
    std::string notAfter;     // "YYYY-MM-DD HH:MM:SS UTC"
    std::string fingerprint;  // "SHA256:" and 64 lowercase hex digits
};

// The summary of `cert`; every field empty for a null certificate.
CertificateSummary summarize(const X509* cert);

// "SHA256:" and the 64 lowercase hex digits of the SHA-256 of the DER encoding; empty on failure.
std::string sha256Fingerprint(const X509* cert);

// "YYYY-MM-DD HH:MM:SS UTC", or "(unreadable date)" when the time cannot be decoded.
std::string utcText(const ASN1_TIME* time);

}  // namespace ROZUdeduz::Trust
