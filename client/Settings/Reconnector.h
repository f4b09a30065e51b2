#pragma once

// The reconnect series as the client runs it: ReconnectPolicy's rules fed with how each connection
// ended, and a log line for each of the series' own steps. The Game tells it what happened and
// starts a try when it says so; times are milliseconds of the Game's clock. Main thread only.
#include <cstdint>
#include <optional>
#include <string>

#include "Settings/ReconnectPolicy.h"

namespace ROZUdeduz::Settings {

class Reconnector {
public:
    explicit Reconnector(uint32_t seed) : policy_(seed) {}

    // The connection (or the running try) ended for `reason`; `reachedDesktop`: the server had
    // welcomed it. Starts, continues or ends the series.
    void connectionEnded(EndReason reason, bool reachedDesktop, uint64_t nowMs);
    // The running try is on the desktop: the series ends and the backoff starts over.
    void tryReachedDesktop();
    // True when a try is due: it is started (and logged as a try to `server`); the caller connects.
    bool startDueTry(uint64_t nowMs, const std::string& server);
    // The player logs in by hand, or presses "Cancel".
    void manualLogin();
    void cancel();
    // Milliseconds until the countdown shown changes (each whole second) or the try is due; none
    // while no try is waited for.
    std::optional<uint64_t> nextChangeInMs(uint64_t nowMs) const;

    const ReconnectPolicy& policy() const { return policy_; }

private:
    ReconnectPolicy policy_;
};

}  // namespace ROZUdeduz::Settings
