/*
 * Times how long a key press or a received payload waits for the frame that shows it. A payload's
 * time moves in two stages: payloadQueued stores it in an atomic, queueDrained hands it to the
 * main thread, and presented logs and clears it. Zero marks an empty slot throughout.
 */
#include "Core/PresentTrace.h"

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <iostream>

#include "Console/LogLine.h"

namespace ROZUdeduz::Core {

namespace {

int64_t wallClockNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

void traceLine(const char* what, int64_t sinceNs, int64_t shownNs) {
    Console::logLine(std::cout, "Client Trace: ", what, " at ", sinceNs, " shown at ", shownNs, " (", (shownNs - sinceNs) / 1000, " us)");
}

}  // namespace

void PresentTrace::enableFromEnvironment() {
    const char* trace = std::getenv("ORBITRA_TRACE_PRESENT");
    enabled_ = trace && std::strcmp(trace, "1") == 0;
}

void PresentTrace::payloadQueued() {
    if (!enabled()) return;
    int64_t none = 0;
    // The exchange succeeds only on an empty slot, so later payloads in a burst do not overwrite
    // the first one's time.
    firstUnshownArrivalNs_.compare_exchange_strong(none, wallClockNs());
}

void PresentTrace::queueDrained() {
    // The atomic is emptied even when an earlier arrival still awaits its frame; that older time
    // is kept, so the longest wait is reported.
    if (const int64_t arrived = firstUnshownArrivalNs_.exchange(0); arrived != 0 && drainedArrivalNs_ == 0) drainedArrivalNs_ = arrived;
}

void PresentTrace::keyHandled() {
    if (enabled() && firstUnshownKeyNs_ == 0) firstUnshownKeyNs_ = wallClockNs();
}

void PresentTrace::screenUpdated() {
    if (enabled()) Console::logLine(std::cout, "Client Trace: screen updated at ", wallClockNs());
}

void PresentTrace::presented() {
    if (!enabled()) return;
    const int64_t now = wallClockNs();
    if (!firstShown_) {
        Console::logLine(std::cout, "Client Trace: first frame shown at ", now);
        firstShown_ = true;
    }
    if (firstUnshownKeyNs_ != 0) {
        traceLine("key press handled", firstUnshownKeyNs_, now);
        firstUnshownKeyNs_ = 0;
    }
    if (drainedArrivalNs_ != 0) {
        traceLine("payload queued", drainedArrivalNs_, now);
        drainedArrivalNs_ = 0;
    }
}

}  // namespace ROZUdeduz::Core
