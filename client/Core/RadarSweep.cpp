/*
 * Turns elapsed time into sweep steps, and steps into a line of whole pixels. The angle functions
 * keep no state, so sweepStepsUntilMove can try steps ahead on its own copy of the angle.
 */
#include "Core/RadarSweep.h"

#include <cmath>

namespace ROZUdeduz::Core {

double sweepAngleAfterStep(double angle) {
    angle += RADAR_STEP;
    if (angle > RADAR_TWO_PI) angle -= RADAR_TWO_PI;
    return angle;
}

SweepLine sweepLineAt(int64_t centerX, int64_t centerY, double angle) {
    // Truncated toward zero, as the ring of a dot is.
    const auto dx = static_cast<int64_t>(std::cos(angle) * RADAR_LENGTH);
    const auto dy = static_cast<int64_t>(std::sin(angle) * RADAR_LENGTH);
    return {centerX, centerY, centerX + dx, centerY + dy};
}

int sweepStepsUntilMove(const SweepLine& shown, int64_t centerX, int64_t centerY, double angle, int limit) {
    for (int steps = 1; steps <= limit; ++steps) {
        angle = sweepAngleAfterStep(angle);
        if (!(sweepLineAt(centerX, centerY, angle) == shown)) return steps;
    }
    return limit;
}

void RadarClock::start(uint64_t nowMs) {
    if (running_) return;
    running_ = true;
    nextMs_ = nowMs + RADAR_STEP_MS;
}

int RadarClock::takeDue(uint64_t nowMs) {
    if (!running_ || nowMs < nextMs_) return 0;
    // The 1 counts the step due at nextMs_ itself. With nextMs_ 16 and nowMs 50, 34 / 16 + 1 gives
    // 3 steps and nextMs_ becomes 64, so the odd milliseconds are not lost.
    const uint64_t owed = (nowMs - nextMs_) / RADAR_STEP_MS + 1;
    if (owed > static_cast<uint64_t>(MAX_CATCH_UP)) {
        nextMs_ = nowMs + RADAR_STEP_MS;
        return MAX_CATCH_UP;
    }
    nextMs_ += owed * RADAR_STEP_MS;
    return static_cast<int>(owed);
}

}  // namespace ROZUdeduz::Core
