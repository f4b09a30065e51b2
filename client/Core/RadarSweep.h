#pragma once

// The radar sweep of the camera view as a picture that changes over time. The sweep turns
// RADAR_STEP radians per 16-millisecond frame, and its line (RADAR_LENGTH pixels from the player's
// dot, its end truncated to whole pixels) is all that moves. The end moves a quarter of a pixel per
// step, so most steps leave every pixel as it was: the line moves on screen only about one step in
// three or four. RadarClock counts the steps that fell due with the time (the sweep's speed does
// not depend on how many frames are drawn), and sweepStepsUntilMove says when the next step that
// moves a pixel comes, so that the master loop draws and presents the camera only then. No SDL.
#include <cstdint>

namespace ROZUdeduz::Core {

inline constexpr double RADAR_STEP = 0.0025;
inline constexpr int RADAR_LENGTH = 100;
inline constexpr double RADAR_TWO_PI = 6.283185307179586;
inline constexpr uint64_t RADAR_STEP_MS = 16;

// The line as drawn: from the centre to the end, in camera-view pixels.
struct SweepLine {
    int64_t x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    bool operator==(const SweepLine&) const = default;
};

// The angle after one step: up by RADAR_STEP, and once past a whole turn back by one turn.
double sweepAngleAfterStep(double angle);
// The line from (centerX, centerY) at `angle`.
SweepLine sweepLineAt(int64_t centerX, int64_t centerY, double angle);
// The fewest steps (1 to `limit`) from `angle` after which the line from the centre differs from
// `shown`; `limit` when none of them does.
int sweepStepsUntilMove(const SweepLine& shown, int64_t centerX, int64_t centerY, double angle, int limit);

// Steps of the sweep owed by the clock: one per RADAR_STEP_MS since it started. A loop that falls
// far behind (a long stall) is not made to catch up more than MAX_CATCH_UP steps at once.
class RadarClock {
public:
    static constexpr int MAX_CATCH_UP = 64;

    bool running() const { return running_; }
    // Starts counting at `nowMs` (nothing is owed yet); a running clock is left as it is.
    void start(uint64_t nowMs);
    // The sweep is not shown: nothing is owed until the next start.
    void stop() { running_ = false; }
    // The steps owed at `nowMs`, taken (0 when stopped).
    int takeDue(uint64_t nowMs);
    // The time at which `steps` more steps are owed (counting those owed now).
    uint64_t dueAt(int steps) const { return nextMs_ + static_cast<uint64_t>(steps - 1) * RADAR_STEP_MS; }

private:
    bool running_ = false;
    uint64_t nextMs_ = 0;  // when the next step is owed
};

}  // namespace ROZUdeduz::Core
