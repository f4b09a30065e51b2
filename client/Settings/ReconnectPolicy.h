#pragma once

// When the client reconnects on its own, and when it must not. A connection that had reached the
// desktop and was then lost underneath the player (a read or write error, the server closing it, a
// reset) is retried automatically: the tries wait about 1, 2, 4, 8, 16 and then 30 seconds, each
// wait spread by up to 20 % either way so that many clients dropped together do not return
// together, and after MAX_ATTEMPTS failed tries the client gives up. Never automatically after a
// kick, a TLS or certificate failure, a logout or the exit dialog (the player or the server meant
// it), nor after a connection that never reached the desktop (the login itself is what failed). A
// try that fails for such a reason ends the series as well. A login the player starts resets
// everything.
//
// The policy is a small state machine the Game drives from its main loop, with no clock and no
// thread of its own: every call is given the time as milliseconds of any steady clock.
//
//     Idle --onConnectionLost (a reason that allows it)--> Waiting(deadline)
//     Waiting --startAttempt (once due)--> Connecting
//     Connecting --onConnected--> Idle (backoff reset)
//     Connecting --onAttemptFailed--> Waiting(next deadline), or Idle when the tries are spent or
//                                     the reason forbids more
//     any --cancel / onManualLogin--> Idle
#include <cstdint>
#include <functional>
#include <optional>

namespace ROZUdeduz::Settings {

// Why a connection ended, as the Game knows it at the place that ends it.
enum class EndReason {
    ReadError,            // a read failed
    WriteError,           // a write failed
    PeerClosed,           // the server closed the connection
    Reset,                // the connection was reset
    ConnectFailed,        // no address accepted the connection
    ResolveFailed,        // the host could not be resolved (or setting up the connection failed)
    TlsFailure,           // the TLS handshake failed
    CertificateRejected,  // the server's certificate was not trusted
    Kicked,               // the server kicked the client
    LoggedOut,            // the player confirmed the logout
    ExitDialog,           // the player confirmed the exit dialog
};

class ReconnectPolicy {
public:
    enum class Phase { Idle, Waiting, Connecting };

    static constexpr int MAX_ATTEMPTS = 10;
    static constexpr uint64_t MAX_WAIT_MS = 30000;
    static constexpr int JITTER_PERCENT = 20;

    // True when a connection that ended for `reason` is reconnected automatically: only a lost
    // connection that had reached the desktop.
    static bool reconnectsAfter(EndReason reason, bool reachedDesktop);
    // True when a failed try for `reason` may be followed by another (the server still down or
    // unreachable, or gone again during the login); false for the reasons that forbid reconnecting.
    static bool retriesAfter(EndReason reason);
    // The wait before try `attempt` (1-based) without jitter: 1, 2, 4, 8, 16, then 30 seconds.
    static uint64_t baseWaitMs(int attempt);

    // `random` gives evenly spread 32-bit numbers for the jitter (tests pass their own).
    explicit ReconnectPolicy(uint32_t seed);
    explicit ReconnectPolicy(std::function<uint32_t()> random);

    // The current connection ended. Starts a series (the deadline of its first try) when the rules
    // allow it; during a try it counts as that try failing (unless onConnected was called for it).
    // While waiting, the series goes on unchanged.
    std::optional<uint64_t> onConnectionLost(EndReason reason, bool reachedDesktop, uint64_t nowMs);
    // True while waiting and the deadline has come.
    bool due(uint64_t nowMs) const;
    // Starts the due try (Waiting -> Connecting); returns its number (1-based), 0 when not waiting.
    int startAttempt();
    // The try failed: the deadline of the next one, or nullopt when the series ends here (the last
    // try failed, or the reason forbids more). Ignored (nullopt) when no try is running.
    std::optional<uint64_t> onAttemptFailed(EndReason reason, uint64_t nowMs);
    // The try reached the desktop: the series ends and the backoff starts over.
    void onConnected();
    // The player cancelled: the series ends.
    void cancel();
    // The player logs in by hand: any series ends and the backoff starts over.
    void onManualLogin();

    Phase phase() const { return phase_; }
    bool active() const { return phase_ != Phase::Idle; }
    // The deadline of the next try while waiting.
    std::optional<uint64_t> nextAttemptAtMs() const;
    // The number of the try waited for or running (1-based); 0 when idle.
    int attempt() const { return phase_ == Phase::Idle ? 0 : attempt_; }
    int maxAttempts() const { return MAX_ATTEMPTS; }
    // Whole seconds until the next try, rounded up (0 when due or not waiting).
    int secondsLeft(uint64_t nowMs) const;
    // The last series ended because all tries failed (cleared when a new one starts).
    bool exhausted() const { return exhausted_; }

private:
    uint64_t jittered(uint64_t baseMs);
    void schedule(uint64_t nowMs);

    std::function<uint32_t()> random_;
    Phase phase_ = Phase::Idle;
    int attempt_ = 0;
    uint64_t deadlineMs_ = 0;
    bool exhausted_ = false;
};

}  // namespace ROZUdeduz::Settings
