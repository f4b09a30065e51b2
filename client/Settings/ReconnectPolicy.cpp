/*
 * Decides whether and when a lost connection is tried again, as a state machine that moves only
 * when called. schedule sets the deadline and enters Waiting, startAttempt moves on to Connecting,
 * and onAttemptFailed either schedules the next try or returns to Idle through cancel. exhausted_
 * survives that return, so a caller can tell a series that ran out of tries from one that was
 * stopped.
 */
#include "Settings/ReconnectPolicy.h"

#include <limits>
#include <random>
#include <utility>

namespace ROZUdeduz::Settings {

namespace {

// The connection went away under the client: nothing the player or the server meant.
bool lost(EndReason reason) {
    // There is no default, so a compiler that checks enum switches can point out a reason added
    // later; until it is listed, the return at the end treats it as not lost.
    switch (reason) {
        case EndReason::ReadError:
        case EndReason::WriteError:
        case EndReason::PeerClosed:
        case EndReason::Reset: return true;
        case EndReason::ConnectFailed:
        case EndReason::ResolveFailed:
        case EndReason::TlsFailure:
        case EndReason::CertificateRejected:
        case EndReason::Kicked:
        case EndReason::LoggedOut:
        case EndReason::ExitDialog: return false;
    }
    return false;
}

}  // namespace

bool ReconnectPolicy::reconnectsAfter(EndReason reason, bool reachedDesktop) { return lost(reason) && reachedDesktop; }

// A try may also fail because the server is still away (nothing accepts, the name does not resolve).
bool ReconnectPolicy::retriesAfter(EndReason reason) {
    return lost(reason) || reason == EndReason::ConnectFailed || reason == EndReason::ResolveFailed;
}

uint64_t ReconnectPolicy::baseWaitMs(int attempt) {
    // Also catches 0 and negative numbers, for which the shift below would be undefined.
    if (attempt <= 1) return 1000;
    // Try 5 waits 1000 << 4 = 16000 ms; doubling again would give 32000, above MAX_WAIT_MS.
    if (attempt > 5) return MAX_WAIT_MS;
    return uint64_t{1000} << (attempt - 1);  // 2, 4, 8, 16 s
}

ReconnectPolicy::ReconnectPolicy(uint32_t seed)
    : ReconnectPolicy(std::function<uint32_t()>([engine = std::mt19937(seed)]() mutable { return static_cast<uint32_t>(engine()); })) {}

ReconnectPolicy::ReconnectPolicy(std::function<uint32_t()> random) : random_(std::move(random)) {}

uint64_t ReconnectPolicy::jittered(uint64_t baseMs) {
    // Evenly within [base - 20 %, base + 20 %]: the low end plus a share of the 40 % span.
    const uint64_t span = baseMs * 2 * JITTER_PERCENT / 100;
    const uint64_t low = baseMs - baseMs * JITTER_PERCENT / 100;
    // Calling an empty std::function throws, so the middle value stands in: for a base of 1000,
    // low is 800 and span 400, and the result is 800 + 200 = 1000.
    const uint64_t r = random_ ? random_() : 0x80000000u;
    // Scales the 32-bit number to 0..span, both ends included: with span 400 the largest input
    // gives 400, so the wait is at most 1200. At the longest base, 30000, the product stays below
    // 2^46 and fits.
    return low + ((r * (span + 1)) >> 32);
}

void ReconnectPolicy::schedule(uint64_t nowMs) {
    // attempt_ must already be the number of the coming try, since it selects the wait.
    const uint64_t wait = jittered(baseWaitMs(attempt_));
    // Stops at the largest value instead of wrapping; a wrapped deadline would lie in the past and
    // be due at once.
    deadlineMs_ = nowMs > std::numeric_limits<uint64_t>::max() - wait ? std::numeric_limits<uint64_t>::max() : nowMs + wait;
    phase_ = Phase::Waiting;
}

std::optional<uint64_t> ReconnectPolicy::onConnectionLost(EndReason reason, bool reachedDesktop, uint64_t nowMs) {
    switch (phase_) {
        case Phase::Connecting: return onAttemptFailed(reason, nowMs);
        case Phase::Waiting: return deadlineMs_;
        case Phase::Idle: break;
    }
    if (!reconnectsAfter(reason, reachedDesktop)) return std::nullopt;
    exhausted_ = false;
    attempt_ = 1;
    schedule(nowMs);
    return deadlineMs_;
}

bool ReconnectPolicy::due(uint64_t nowMs) const { return phase_ == Phase::Waiting && nowMs >= deadlineMs_; }

int ReconnectPolicy::startAttempt() {
    if (phase_ != Phase::Waiting) return 0;
    phase_ = Phase::Connecting;
    return attempt_;
}

std::optional<uint64_t> ReconnectPolicy::onAttemptFailed(EndReason reason, uint64_t nowMs) {
    if (phase_ != Phase::Connecting) return std::nullopt;
    if (!retriesAfter(reason)) {
        cancel();
        return std::nullopt;
    }
    // attempt_ is still the try that just failed: after try 9 another is scheduled, after try 10
    // the series ends.
    if (attempt_ >= MAX_ATTEMPTS) {
        cancel();
        exhausted_ = true;
        return std::nullopt;
    }
    ++attempt_;
    schedule(nowMs);
    return deadlineMs_;
}

void ReconnectPolicy::onConnected() { cancel(); }

// Leaves exhausted_ alone; only a manual login or a new series clears it.
void ReconnectPolicy::cancel() {
    phase_ = Phase::Idle;
    attempt_ = 0;
    deadlineMs_ = 0;
}

void ReconnectPolicy::onManualLogin() {
    cancel();
    exhausted_ = false;
}

std::optional<uint64_t> ReconnectPolicy::nextAttemptAtMs() const {
    if (phase_ != Phase::Waiting) return std::nullopt;
    return deadlineMs_;
}

int ReconnectPolicy::secondsLeft(uint64_t nowMs) const {
    if (phase_ != Phase::Waiting || nowMs >= deadlineMs_) return 0;
    // Adding 999 rounds up: 1 ms and 1000 ms left both give 1, 1001 ms gives 2. The check above
    // keeps the unsigned subtraction from wrapping.
    return static_cast<int>((deadlineMs_ - nowMs + 999) / 1000);
}

}  // namespace ROZUdeduz::Settings
