/*
 * Feeds connection events to one ReconnectPolicy and logs what becomes of the series.
 * connectionEnded chooses its path by the policy's phase; a try begun by startDueTry is settled by
 * a later call to connectionEnded or tryReachedDesktop, unless it is cancelled or a manual login
 * replaces it. The deadline and try count live in the policy, not here.
 */
#include "Settings/Reconnector.h"

#include <iostream>

#include "Console/LogLine.h"

namespace ROZUdeduz::Settings {

using Console::logLine;

void Reconnector::connectionEnded(EndReason reason, bool reachedDesktop, uint64_t nowMs) {
    using Phase = ReconnectPolicy::Phase;
    if (policy_.phase() == Phase::Connecting) {
        // Read before onAttemptFailed, which moves the number on to the next try or resets it to
        // 0.
        const int failed = policy_.attempt();
        // A returned deadline means another try is scheduled. Without one, exhausted() separates
        // spent tries from a reason that forbids more; it was cleared when this series began.
        if (policy_.onAttemptFailed(reason, nowMs)) {
            logLine(std::cout, "Client: Reconnect try ", failed, " of ", policy_.maxAttempts(), " failed; next try in ",
                    policy_.secondsLeft(nowMs), " s.");
        } else if (policy_.exhausted()) {
            logLine(std::cout, "Client: Reconnect gave up after ", failed, " tries.");
        } else {
            logLine(std::cout, "Client: Automatic reconnect stopped: the server refused the connection for good.");
        }
    } else if (policy_.phase() == Phase::Waiting) {
        // A kick drained after the connection closed, a logout: the series must not go on.
        if (!ReconnectPolicy::retriesAfter(reason)) {
            // The policy's onConnectionLost keeps waiting in this phase whatever the reason, so
            // the series has to be ended here.
            policy_.cancel();
            logLine(std::cout, "Client: Automatic reconnect stopped: the connection was ended on purpose.");
        }
    } else if (policy_.onConnectionLost(reason, reachedDesktop, nowMs)) {
        logLine(std::cout, "Client: Connection lost; reconnecting in ", policy_.secondsLeft(nowMs), " s (try 1 of ", policy_.maxAttempts(),
                ").");
    }
}

void Reconnector::tryReachedDesktop() {
    if (policy_.phase() != ReconnectPolicy::Phase::Connecting) return;
    // Logged before onConnected, which resets the try number to 0.
    logLine(std::cout, "Client: Connection re-established (try ", policy_.attempt(), " of ", policy_.maxAttempts(), ").");
    policy_.onConnected();
}

bool Reconnector::startDueTry(uint64_t nowMs, const std::string& server) {
    if (!policy_.due(nowMs)) return false;
    const int attempt = policy_.startAttempt();
    logLine(std::cout, "Client: Reconnecting to ", server, " (try ", attempt, " of ", policy_.maxAttempts(), ").");
    return true;
}

void Reconnector::manualLogin() {
    if (policy_.active()) logLine(std::cout, "Client: Automatic reconnect stopped: a login was started.");
    // Called even when no series is active, because it also clears the exhausted mark of an
    // earlier one.
    policy_.onManualLogin();
}

void Reconnector::cancel() {
    if (!policy_.active()) return;
    policy_.cancel();
    logLine(std::cout, "Client: Automatic reconnect cancelled.");
}

std::optional<uint64_t> Reconnector::nextChangeInMs(uint64_t nowMs) const {
    const std::optional<uint64_t> deadline = policy_.nextAttemptAtMs();
    if (!deadline) return std::nullopt;
    if (*deadline <= nowMs) return 0;
    const uint64_t left = *deadline - nowMs;
    // secondsLeft rounds up, so the number shown changes when the time left reaches a whole
    // second: at 2300 ms it shows 3 and turns to 2 after 300 ms. At exactly 2000 ms the remainder
    // is 0 although the next change is a full second away, hence 1000.
    return left % 1000 == 0 ? 1000 : left % 1000;
}

}  // namespace ROZUdeduz::Settings
