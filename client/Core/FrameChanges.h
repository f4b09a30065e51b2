#pragma once

// What changed on screen since the last frame drawn, as the master loop tells the frame scheduler:
// payloads that changed something, rows added to the command log, the client state or one of the
// two status texts. Counters only grow; this class remembers how far the last look saw them. Main
// thread only; no SDL.
#include <cstdint>
#include <string>

namespace ROZUdeduz::Core {

// The state and the two status texts as a frame shows them.
struct ShownStatus {
    int state = -1;
    std::string status;
    std::string disconnect;
    bool operator==(const ShownStatus&) const = default;
};

class FrameChanges {
public:
    // The loop starts with `arrivals` payloads already counted.
    void start(uint64_t arrivals) { arrivalsSeen_ = arrivals; }
    // True when, of the payloads drained since the last look (`arrivals` counted so far, `unchanged`
    // of them changed nothing), some changed something.
    bool payloadsChanged(uint64_t arrivals, uint64_t unchanged) {
        const bool changed = arrivals - arrivalsSeen_ > unchanged - unchangedSeen_;
        arrivalsSeen_ = arrivals;
        unchangedSeen_ = unchanged;
        return changed;
    }
    // True when the log has had rows added (`rows` ever added) since the last look.
    bool rowsAdded(uint64_t rows) {
        const bool added = rows != rowsSeen_;
        rowsSeen_ = rows;
        return added;
    }
    // True when the status the next frame shows differs from the one the last frame drawn showed.
    bool statusChanged(ShownStatus next) {
        pending_ = std::move(next);
        return !(pending_ == shown_);
    }
    // A frame was drawn: it shows the status last given.
    void presented() { shown_ = pending_; }
    int pendingState() const { return pending_.state; }

private:
    uint64_t arrivalsSeen_ = 0;
    uint64_t unchangedSeen_ = 0;
    uint64_t rowsSeen_ = 0;
    ShownStatus shown_;    // as the last frame drawn showed it
    ShownStatus pending_;  // as the frame about to be drawn shows it
};

}  // namespace ROZUdeduz::Core
