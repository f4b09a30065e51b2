// The radar sweep's steps follow the clock, and the loop knows ahead when its line next moves a
// pixel: checked against stepping the sweep one frame at a time.
#include <gtest/gtest.h>

#include <cmath>

#include "Core/RadarSweep.h"

namespace {

using namespace ROZUdeduz::Core;

TEST(RadarSweep, StepsAndLinesAsTheCameraDrawsThem) {
    EXPECT_DOUBLE_EQ(sweepAngleAfterStep(0.0), 0.0025);
    // From 0, the 2514th step passes a whole turn and comes back near the start.
    double angle = 0.0;
    for (int i = 0; i < 2514; ++i) angle = sweepAngleAfterStep(angle);
    EXPECT_NEAR(angle, 0.0018, 1e-4);
    const struct {
        int64_t cx, cy;
        double angle;
        SweepLine line;
    } cases[] = {
        {125, 125, 0.0025, {125, 125, 224, 125}},  // cos 0.0025 x 100 = 99.9997, truncated
        {125, 125, 0.0125, {125, 125, 224, 126}},
        {128, 100, 3.14159, {128, 100, 29, 100}},  // toward zero on the negative side too
        {125, 125, 4.71239, {125, 125, 125, 26}},
    };
    for (const auto& c : cases) EXPECT_EQ(sweepLineAt(c.cx, c.cy, c.angle), c.line) << c.angle;
}

// Over a whole turn and more, from several starting angles: the steps until the line moves are
// those that stepping one at a time finds, and every step that moves it is one the loop draws.
TEST(RadarSweep, KnowsHowManyStepsUntilTheLineMoves) {
    for (const double start : {0.0, 1.0, 2.5, 4.0, 6.2}) {
        double angle = start;
        SweepLine shown = sweepLineAt(125, 125, angle);
        int moves = 0;
        for (int step = 0; step < 2600;) {
            const int ahead = sweepStepsUntilMove(shown, 125, 125, angle, 64);
            ASSERT_GE(ahead, 1);
            ASSERT_LE(ahead, 8) << "the end moves a quarter of a pixel a step";
            for (int i = 1; i <= ahead; ++i) {
                angle = sweepAngleAfterStep(angle);
                const SweepLine line = sweepLineAt(125, 125, angle);
                if (i < ahead) {
                    ASSERT_EQ(line, shown) << start << " step " << step + i;
                } else {
                    ASSERT_NE(line, shown) << start << " step " << step + i;
                }
            }
            shown = sweepLineAt(125, 125, angle);
            ++moves;
            step += ahead;
        }
        // The picture changes on roughly a third of the frames: about 800 times a turn.
        EXPECT_GT(moves, 600) << start;
        EXPECT_LT(moves, 1000) << start;
    }
    // A player who moved: the next step draws the line from the new place.
    EXPECT_EQ(sweepStepsUntilMove(sweepLineAt(125, 125, 1.0), 130, 125, 1.0, 64), 1);
    // A line that does not move within the limit (none here) reports the limit.
    EXPECT_EQ(sweepStepsUntilMove(SweepLine{}, 0, 0, 0.0, 1), 1);
}

TEST(RadarClock, OwesOneStepPerFrameOfTime) {
    RadarClock clock;
    EXPECT_EQ(clock.takeDue(5000), 0) << "stopped";
    clock.start(1000);
    EXPECT_EQ(clock.dueAt(1), 1016u);
    EXPECT_EQ(clock.dueAt(4), 1064u);
    EXPECT_EQ(clock.takeDue(1015), 0);
    EXPECT_EQ(clock.takeDue(1016), 1);
    EXPECT_EQ(clock.takeDue(1050), 2);  // 1032 and 1048
    EXPECT_EQ(clock.dueAt(1), 1064u);
    clock.start(2000);  // already running: unchanged
    EXPECT_EQ(clock.dueAt(1), 1064u);
    // A long stall is not caught up all at once.
    EXPECT_EQ(clock.takeDue(1064 + 16 * 1000), RadarClock::MAX_CATCH_UP);
    EXPECT_EQ(clock.takeDue(1064 + 16 * 1000 + 15), 0);
    clock.stop();
    EXPECT_EQ(clock.takeDue(100000), 0);
}

}  // namespace
