#pragma once

// What the client asks the player about a server's certificate. Each connection attempt gets its
// certificate check from here (with the known_servers pins read afresh); after the attempt ended,
// a certificate the check refused as unknown or changed becomes the problem the disconnected screen
// shows, and "Trust this server" writes the pin. Main thread only; the check's own results are
// published by the check (ServerTrust) once it has decided.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "Trust/ServerTrust.h"

namespace ROZUdeduz::Trust {

// A server whose certificate was not trusted: unknown (it may be trusted by a click) or changed
// (it may not).
struct TrustProblem {
    Verdict verdict = Verdict::Refused;
    std::string host;
    uint16_t port = 0;
    std::string server;  // "host:port"
    CertificateSummary certificate;
    std::optional<Pin> pin;
    std::filesystem::path knownServersFile;
    std::string error;  // why "Trust this server" could not write the line
};

// Whether `typed` is the first 8 hexadecimal digits of `fingerprint` ("SHA256:" and hex digits), in
// either case, with spaces around them allowed: what the player types to trust an unknown server.
bool typedFingerprintMatches(std::string_view typed, std::string_view fingerprint);

class TrustPrompt {
public:
    // The check for a new attempt to `host`:`port` (a malformed known_servers line is warned about).
    std::shared_ptr<ServerTrust> beginAttempt(const std::string& host, uint16_t port);
    // The attempt ended: a certificate its check refused is logged, and an unknown or changed one
    // becomes the problem shown.
    void attemptEnded();
    // "Trust this server": the certificate's line goes into known_servers. True when it did (the
    // caller connects again); false with the reason in the problem's `error`.
    bool trustPresented();
    void dismiss() { problem_.reset(); }
    const std::optional<TrustProblem>& problem() const { return problem_; }

private:
    std::shared_ptr<ServerTrust> attempt_;
    std::optional<TrustProblem> problem_;
};

}  // namespace ROZUdeduz::Trust
