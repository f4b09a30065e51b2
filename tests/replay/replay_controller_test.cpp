// The replay controller over a small session: playing on the session's clock at each speed, seeking
// anywhere equal to playing up to there, stepping to the commands the player sent.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "Replay/ReplayController.h"

namespace {

using namespace ROZUdeduz::Replay;

// A stand-in for the world a replay rebuilds: the payloads applied, in order, and which of them
// were applied to catch up.
struct World {
    // The reset callback clears this list but not the two counters, so it holds what the current
    // rebuild has applied while `caughtUp` and `resets` add up over the whole test.
    std::vector<std::string> applied;
    int caughtUp = 0;
    int resets = 0;
};

// Times never go down, and two pairs share a time (0 and 6000), so the tests can tell "up to this
// time" from "up to this record". The last record, at 10000, sets where the clock stops.
std::vector<Record> session() {
    return {
        {RecordKind::Inbound, 0, "welcome"},     {RecordKind::Inbound, 0, "map"},        {RecordKind::CommandSent, 1000, ">look"},
        {RecordKind::Inbound, 1100, "look ack"}, {RecordKind::Inbound, 4000, "chat"},    {RecordKind::CommandSent, 6000, ">jump"},
        {RecordKind::Inbound, 6000, "jump ack"}, {RecordKind::Inbound, 10000, "system"},
    };
}

// `world` is declared before `controller` so that it exists before the callbacks can touch it.
// They capture `this`, so a copied or moved Replay would still write to the first one's world.
struct Replay {
    World world;
    ReplayController controller{session(),
                                [this](const Record& r, bool catchingUp) {
                                    world.applied.push_back(r.payload);
                                    world.caughtUp += catchingUp ? 1 : 0;
                                },
                                [this] {
                                    world.applied.clear();
                                    ++world.resets;
                                }};
};

// What playing from the start until `timeMs` applies.
std::vector<std::string> playedUntil(uint64_t timeMs) {
    Replay r;
    r.controller.play();
    // For a `timeMs` of 0 the loop below does not run, so this call is what applies the records at
    // time 0.
    r.controller.advance(0);
    // The last step is cut short to land exactly on `timeMs`: for 999, 62 steps of 16 reach 992
    // and the last one is 7.
    for (uint64_t t = 0; t < timeMs; t += 16) r.controller.advance(std::min<double>(16, static_cast<double>(timeMs - t)));
    return r.world.applied;
}

TEST(ReplayController, PlaysEachRecordAtItsTime) {
    Replay r;
    // These 500 ms must not be saved up, or the record at 1000 would come too early below.
    EXPECT_EQ(r.controller.advance(500), 0u) << "paused until play";
    r.controller.play();
    EXPECT_EQ(r.controller.advance(0), 2u) << "the records at time 0";
    EXPECT_EQ(r.controller.advance(999), 0u);
    EXPECT_EQ(r.controller.advance(1), 1u);
    EXPECT_EQ(r.world.applied.back(), ">look");
    EXPECT_EQ(r.controller.currentTimeMs(), 1000u);
    // Five of the eight records are left. The clock stops at the last one's time, not at 101000.
    EXPECT_EQ(r.controller.advance(100000), 5u);
    EXPECT_TRUE(r.controller.atEnd());
    EXPECT_FALSE(r.controller.playing()) << "pauses at the end";
    EXPECT_EQ(r.controller.currentTimeMs(), 10000u);
    EXPECT_EQ(r.world.caughtUp, 0);
}

TEST(ReplayController, SpeedScalesTheSessionClock) {
    struct Case {
        double requested, speed;
        double wallMs;
        uint64_t sessionMs;
    };
    // Requests outside 0.25 to 16 are clamped: 100 becomes 16, so 100 ms of wall time is 1600 ms
    // of session. NaN falls back to 1.
    const std::vector<Case> cases = {
        {1.0, 1.0, 1000, 1000},  {0.25, 0.25, 1000, 250},  {16.0, 16.0, 500, 8000},
        {0.01, 0.25, 1000, 250}, {100.0, 16.0, 100, 1600}, {std::numeric_limits<double>::quiet_NaN(), 1.0, 100, 100},
    };
    for (const Case& c : cases) {
        Replay r;
        r.controller.setSpeed(c.requested);
        EXPECT_EQ(r.controller.speed(), c.speed);
        r.controller.play();
        r.controller.advance(c.wallMs);
        EXPECT_EQ(r.controller.currentTimeMs(), c.sessionMs) << "speed " << c.requested;
    }
}

TEST(ReplayController, AsFastAsPossibleIgnoresTheClock) {
    Replay r;
    r.controller.setAsFastAsPossible(true);
    r.controller.play();
    EXPECT_EQ(r.controller.advance(0), session().size());
    EXPECT_EQ(r.controller.currentTimeMs(), 10000u);
    EXPECT_FALSE(r.controller.playing());
}

TEST(ReplayController, SeekAnywhereEqualsPlayingUpToThere) {
    // Targets lie just before, on and between records, on the shared time 6000, and past the end.
    const std::vector<uint64_t> targets = {0, 999, 1000, 1100, 5000, 6000, 9999, 10000, 50000};
    for (const uint64_t target : targets) {
        SCOPED_TRACE("seek to " + std::to_string(target));
        const std::vector<std::string> expected = playedUntil(std::min<uint64_t>(target, 10000));
        // From the start, from the end (backwards: reset first), and from the middle.
        for (const uint64_t from : {uint64_t{0}, uint64_t{10000}, uint64_t{4000}}) {
            Replay r;
            r.controller.seek(from);
            // Counted after the first seek, so that only the second one is measured.
            const int resetsBefore = r.world.resets;
            r.controller.seek(target);
            EXPECT_EQ(r.world.applied, expected) << "from " << from;
            EXPECT_EQ(r.controller.currentTimeMs(), std::min<uint64_t>(target, 10000));
            EXPECT_EQ(r.world.resets - resetsBefore, target < from ? 1 : 0) << "only going back rebuilds from the start";
        }
    }
}

TEST(ReplayController, SeekKeepsPlayingOrPausedAndMarksCatchingUp) {
    Replay r;
    r.controller.play();
    r.controller.seek(5000);
    EXPECT_TRUE(r.controller.playing());
    EXPECT_EQ(r.world.caughtUp, 5);
    // The clock goes from 5000 to 6000, which applies both records there, the command and then its
    // answer.
    r.controller.advance(1000);
    EXPECT_EQ(r.world.applied.back(), "jump ack");
    EXPECT_EQ(r.world.caughtUp, 5) << "played records are not catching up";
}

TEST(ReplayController, StepGoesToEachCommandThePlayerSent) {
    Replay r;
    r.controller.play();
    ASSERT_TRUE(r.controller.stepToNextCommand());
    EXPECT_FALSE(r.controller.playing());
    EXPECT_EQ(r.world.applied.back(), ">look");
    EXPECT_EQ(r.controller.currentTimeMs(), 1000u);
    ASSERT_TRUE(r.controller.stepToNextCommand());
    EXPECT_EQ(r.world.applied.back(), ">jump");
    EXPECT_EQ(r.controller.currentTimeMs(), 6000u);
    // A step stops right after the command: "jump ack" has the same time but is still to come,
    // whereas seeking to 6000 would apply it too.
    EXPECT_EQ(r.world.applied.size(), 6u);
    EXPECT_FALSE(r.controller.stepToNextCommand()) << "no command after the last";
    // A failed step applies nothing, so "jump ack" and "system" stay unplayed.
    EXPECT_EQ(r.world.applied.size(), 6u);
}

TEST(ReplayController, PlayAtTheEndStartsAgain) {
    Replay r;
    r.controller.seek(10000);
    ASSERT_TRUE(r.controller.atEnd());
    r.controller.play();
    // The forward seek makes no reset, so this one comes from `play()`.
    EXPECT_EQ(r.world.resets, 1);
    EXPECT_TRUE(r.controller.playing());
    EXPECT_EQ(r.controller.currentTimeMs(), 0u);
}

TEST(ReplayController, AnEmptyRecordingIsAtItsEnd) {
    // With no records and null callbacks, each call below has to work without applying or
    // resetting anything.
    ReplayController controller({}, nullptr, nullptr);
    controller.play();
    EXPECT_EQ(controller.advance(100), 0u);
    controller.seek(100);
    EXPECT_FALSE(controller.stepToNextCommand());
    EXPECT_EQ(controller.durationMs(), 0u);
    EXPECT_TRUE(controller.atEnd());
}

}  // namespace
