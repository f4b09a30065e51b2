#pragma once

// With ORBITRA_TRACE_PRESENT=1 the client logs when a key press and a received payload are first
// shown: "Client Trace: key press handled at <ns> shown at <ns> (<us> us)" and "Client Trace:
// payload queued at <ns> shown at <ns> (<us> us)", wall-clock nanoseconds (the idle benchmark reads
// them); once, "Client Trace: first frame shown at <ns>", the end of the start-up; and "Client Trace:
// screen updated at <ns>" for every frame actually drawn and presented. payloadQueued may be called from any thread, the
// rest from the main thread. No SDL.
#include <atomic>
#include <cstdint>

namespace ROZUdeduz::Core {

class PresentTrace {
public:
    // Switched on by the environment variable, when the master loop starts.
    void enableFromEnvironment();
    bool enabled() const { return enabled_.load(std::memory_order_relaxed); }

    void payloadQueued();  // any thread: the oldest payload not yet shown
    void queueDrained();   // the main loop took the payloads: the next frame drawn shows them
    void keyHandled();     // the main loop handled a key press
    void presented();      // a frame was shown: the trace lines for what it showed
    void screenUpdated();  // a frame was drawn and presented (not every frame shown needs it)

private:
    std::atomic<bool> enabled_{false};
    std::atomic<int64_t> firstUnshownArrivalNs_{0};
    int64_t firstUnshownKeyNs_ = 0;
    int64_t drainedArrivalNs_ = 0;
    bool firstShown_ = false;
};

}  // namespace ROZUdeduz::Core
