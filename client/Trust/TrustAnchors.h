#pragma once

// The trust anchors: the PEM file ("server.crt" in the working folder, or the --cert file) whose
// certificates vouch for the servers' chains. The file is read through the client's own reader
// (Console::readRegularFile), never by OpenSSL from the path: a FIFO, socket, device or folder in
// its place is refused without being opened, so it can never block the client; the certificates
// (and any CRLs) are then parsed from memory into the TLS context's store, as the library's own
// file loader would. Nothing here throws.
#include <openssl/ssl.h>

#include <cstddef>
#include <filesystem>
#include <string>

namespace ROZUdeduz::Trust {

// A bundle larger than this is no trust-anchor file (the system's whole CA bundle is ~250 KB).
inline constexpr std::size_t TRUST_ANCHORS_MAX_BYTES = 8u << 20;

// Adds the certificates of the PEM file `file` to the certificate store of `ctx`. True when at
// least one certificate was added. False, with a reason that names the file, when it is missing,
// not a regular file, unreadable, too large, not PEM or holds no certificate.
bool loadTrustAnchors(SSL_CTX* ctx, const std::filesystem::path& file, std::string& error);

}  // namespace ROZUdeduz::Trust
