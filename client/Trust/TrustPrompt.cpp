/*
 * Carries a rejected certificate from a connection attempt to the player's answer. beginAttempt
 * hands out a check loaded with the current pins, attemptEnded turns its verdict into a log line
 * and perhaps a stored problem, and trustPresented writes a pin from that problem. The caller then
 * begins another attempt, which reads the new pin from the file.
 */
#include "Trust/TrustPrompt.h"

#include <iostream>
#include <utility>

#include "Console/LogLine.h"
#include "Console/StateFiles.h"

namespace ROZUdeduz::Trust {

using Console::logLine;

namespace {

KnownServers loadKnownServers() {
    KnownServers known = KnownServers::load(KnownServers::defaultFile());
    for (const std::string& warning : known.warnings()) Console::warn(warning);
    return known;
}

}  // namespace

std::shared_ptr<ServerTrust> TrustPrompt::beginAttempt(const std::string& host, uint16_t port) {
    problem_.reset();
    attempt_ = std::make_shared<ServerTrust>(host, port, loadKnownServers());
    return attempt_;
}

void TrustPrompt::attemptEnded() {
    // An attempt that ended before a verdict, or with a trusted certificate, leaves no problem to
    // show.
    if (!attempt_ || !attempt_->decided() || attempt_->trusted()) return;
    // Taking the pointer out makes a second call do nothing, and the local copy keeps
    // `certificate` below valid.
    const std::shared_ptr<ServerTrust> trust = std::exchange(attempt_, nullptr);
    const Verdict verdict = *trust->verdict();
    const CertificateSummary& certificate = trust->certificate();
    if (verdict == Verdict::Unknown) {
        logLine(std::cout, "Client: Unknown server ", trust->server(), ": its certificate ", certificate.fingerprint,
                " is not vouched for by the trust anchors and not in known_servers; nothing was sent.");
    } else if (verdict == Verdict::Changed) {
        logLine(std::cerr, "Client: WARNING: the certificate of ", trust->server(), " has changed: known ",
                trust->pin() ? trust->pin()->fingerprint : std::string(), ", presented ", certificate.fingerprint,
                ". This can mean an attack; nothing was sent.");
    } else {
        // Refused stops at the log: no problem is stored, so the player is offered nothing to
        // accept.
        logLine(std::cerr, "Client: Certificate of ", trust->server(), " refused: ", trust->reason());
        return;
    }
    problem_ =
        TrustProblem{verdict, trust->host(), trust->port(), trust->server(), certificate, trust->pin(), trust->knownServersFile(), {}};
}

bool TrustPrompt::trustPresented() {
    // A changed certificate stops here too, so this path cannot replace an existing pin.
    if (!problem_ || problem_->verdict != Verdict::Unknown) return false;
    // Read again instead of reusing the attempt's copy, since the file may have been edited while
    // the player was deciding.
    KnownServers known = loadKnownServers();
    std::string error;
    if (!known.add(problem_->host, problem_->port, problem_->certificate.fingerprint, error)) {
        logLine(std::cerr, "Client: Cannot trust ", problem_->server, ": ", error);
        // The problem stays in place with the reason, so it can be shown and the player can try
        // again.
        problem_->error = error;
        return false;
    }
    logLine(std::cout, "Client: Trusting ", problem_->server, " with certificate ", problem_->certificate.fingerprint, " (",
            known.file().string(), ").");
    // Cleared only after the log line above has used its fields.
    problem_.reset();
    return true;
}

bool typedFingerprintMatches(std::string_view typed, std::string_view fingerprint) {
    constexpr std::string_view PREFIX = "SHA256:";
    constexpr std::size_t DIGITS = 8;
    while (!typed.empty() && (typed.front() == ' ' || typed.front() == '\t')) typed.remove_prefix(1);
    while (!typed.empty() && (typed.back() == ' ' || typed.back() == '\t')) typed.remove_suffix(1);
    // Exactly eight digits count: " 1A2b3C4d " matches "SHA256:1a2b3c4d..." once the spaces are
    // gone, while seven digits, or the prefix typed along with them, do not. The size test keeps
    // the indexing below within the fingerprint.
    if (typed.size() != DIGITS || !fingerprint.starts_with(PREFIX) || fingerprint.size() < PREFIX.size() + DIGITS) return false;
    const auto lower = [](char c) { return (c >= 'A' && c <= 'F') ? static_cast<char>(c - 'A' + 'a') : c; };
    const auto hex = [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); };
    for (std::size_t i = 0; i < DIGITS; ++i) {
        const char t = lower(typed[i]);
        // Equality alone would accept any character that both sides share, so the typed one must
        // also be a hexadecimal digit.
        if (!hex(t) || t != lower(fingerprint[PREFIX.size() + i])) return false;
    }
    return true;
}

}  // namespace ROZUdeduz::Trust
