// Trusting servers: the known_servers file read for each connection attempt, what the disconnected
// screen shows of a certificate the check did not trust, and "Trust this server". The decision
// itself is ServerTrust's (client/Trust).
#include <iostream>

#include "Console/StateFiles.h"
#include "Core/Game.h"
#include "Core/LogLine.h"

namespace ROZUdeduz::Core {

Trust::KnownServers Game::loadKnownServers() const {
    Trust::KnownServers known = Trust::KnownServers::load(Trust::KnownServers::defaultFile());
    for (const std::string& warning : known.warnings()) Console::warn(warning);
    return known;
}

// After a connection ended (main thread): a certificate the attempt's check refused as unknown or
// changed becomes the disconnected screen's question or warning. The check's results are complete
// once it has decided (it publishes them itself).
void Game::noteTrustProblem() {
    if (!attemptTrust_ || !attemptTrust_->decided() || attemptTrust_->trusted()) return;
    const std::shared_ptr<Trust::ServerTrust> trust = std::exchange(attemptTrust_, nullptr);
    const Trust::Verdict verdict = *trust->verdict();
    const Trust::CertificateSummary& certificate = trust->certificate();
    if (verdict == Trust::Verdict::Unknown) {
        logLine(std::cout, "Client: Unknown server ", trust->server(), ": its certificate ", certificate.fingerprint,
                " is not vouched for by the trust anchors and not in known_servers; nothing was sent.");
    } else if (verdict == Trust::Verdict::Changed) {
        logLine(std::cerr, "Client: WARNING: the certificate of ", trust->server(), " has changed: known ",
                trust->pin() ? trust->pin()->fingerprint : std::string(), ", presented ", certificate.fingerprint,
                ". This can mean an attack; nothing was sent.");
    } else {
        logLine(std::cerr, "Client: Certificate of ", trust->server(), " refused: ", trust->reason());
        return;
    }
    TrustProblem problem;
    problem.verdict = verdict;
    problem.host = trust->host();
    problem.port = trust->port();
    problem.server = trust->server();
    problem.certificate = certificate;
    problem.pin = trust->pin();
    problem.knownServersFile = trust->knownServersFile();
    trustProblem_ = std::move(problem);
}

bool Game::trustPresentedCertificate() {
    if (!trustProblem_ || trustProblem_->verdict != Trust::Verdict::Unknown) return false;
    Trust::KnownServers known = loadKnownServers();
    std::string error;
    if (!known.add(trustProblem_->host, trustProblem_->port, trustProblem_->certificate.fingerprint, error)) {
        logLine(std::cerr, "Client: Cannot trust ", trustProblem_->server, ": ", error);
        trustProblem_->error = error;
        return false;
    }
    logLine(std::cout, "Client: Trusting ", trustProblem_->server, " with certificate ", trustProblem_->certificate.fingerprint, " (",
            known.file().string(), ").");
    trustProblem_.reset();
    reconnectNow();
    return true;
}

}  // namespace ROZUdeduz::Core
