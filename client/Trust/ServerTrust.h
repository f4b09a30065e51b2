#pragma once

// The certificate check of one connection attempt, installed on the attempt's TLS connection (an
// OpenSSL SSL*, `native_handle()` of a boost::asio::ssl::stream) before its handshake. During the
// handshake OpenSSL hands it the server's chain; it gathers the facts (does the chain verify against
// the trust anchors of the SSL_CTX, if any were loaded; does the certificate name the host; is it
// within its dates; what does the known_servers line say), takes the decision of TrustDecision.h,
// and lets the handshake complete exactly when the verdict is TrustedByAnchors or TrustedByPin.
// Any other verdict fails the handshake at the certificate check, before the client's Finished
// message, so not one byte of application data can be sent. Afterwards it tells the verdict, the
// presented certificate, the pin and a reason for the log and the screens.
//
// Threads: the object is made and installed on the main thread before the handshake starts; the
// decision is taken once, inside the handshake, on the thread that runs it (the network thread),
// which writes the results and then publishes them with a release store. decided() is the
// matching acquire load: once it returns true every result is complete and never changes again, so
// any thread may read them without a lock. Before that the results read as empty (verdict() gives
// nothing). A handshake that fails before the certificate check (a closed connection, no shared
// protocol version) never decides. The client does not resume TLS sessions; a resumed handshake
// would skip the certificate check and so decide nothing, which is why a caller sends only when
// trusted() is true, even after a handshake that succeeded.
//
// Lifetime: the SSL holds a reference to the object from install() until the SSL is freed, so the
// callback never outlives it; the caller keeps its own shared pointer to read the results.
#include <openssl/ssl.h>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "Trust/CertificateSummary.h"
#include "Trust/KnownServers.h"
#include "Trust/TrustDecision.h"

namespace ROZUdeduz::Trust {

class ServerTrust : public std::enable_shared_from_this<ServerTrust> {
public:
    // `host` and `port` as the player named them (the host is what the certificate must name when
    // the anchors vouch for it, and with the port it selects the known_servers line). Takes the
    // pin and the file's name from `known`, which need not outlive this object.
    ServerTrust(std::string host, uint16_t port, const KnownServers& known);
    ServerTrust(const ServerTrust&) = delete;
    ServerTrust& operator=(const ServerTrust&) = delete;

    // Makes `ssl` verify the server through this object: peer verification on, this object's
    // callback in place of any other verify callback of the SSL (do not set another one afterwards),
    // renegotiation off (the identity checked is the only one). Works with or without trust anchors
    // loaded in the SSL_CTX, and whatever verify mode the SSL_CTX has. The object must be owned by a
    // std::shared_ptr and can be installed once. False with a reason when it cannot be installed.
    bool install(SSL* ssl, std::string& error);

    // True once the handshake has taken the decision (see the comment at the top).
    bool decided() const { return decided_.load(std::memory_order_acquire); }
    std::optional<Verdict> verdict() const;
    bool trusted() const { return decided() && isTrusted(verdict_); }

    // The certificate the server presented; empty fields until decided.
    const CertificateSummary& certificate() const;
    // Why the verdict is what it is, naming the server and the fingerprint(s); empty until decided.
    // Fit for a log line and a screen.
    const std::string& reason() const;

    // Set at construction, readable at any time.
    const std::string& host() const { return host_; }
    uint16_t port() const { return port_; }
    std::string server() const { return serverLabel(host_, port_); }  // "host:port"
    const std::optional<Pin>& pin() const { return pin_; }            // the line for this server, if any
    const std::filesystem::path& knownServersFile() const { return file_; }

private:
    static int verifyCallback(int preverified, X509_STORE_CTX* ctx);
    void evaluate(X509_STORE_CTX* ctx);

    const std::string host_;
    const uint16_t port_;
    const std::optional<Pin> pin_;
    const std::filesystem::path file_;
    std::atomic<bool> installed_{false};

    // Written once, by the verification on the handshake's thread, then published by decided_.
    const void* deciding_ = nullptr;  // the verification that decided; only the callback uses it
    Verdict verdict_ = Verdict::Refused;
    CertificateSummary certificate_;
    std::string reason_;
    std::atomic<bool> decided_{false};
};

}  // namespace ROZUdeduz::Trust
