// The master loop's decision "draw a frame now, or wait", as a table over what the loop saw.
#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "Core/FrameScheduler.h"

namespace {

using ROZUdeduz::Core::caretBlinkChangeInMs;
using ROZUdeduz::Core::FrameInputs;
using ROZUdeduz::Core::FrameScheduler;
using ROZUdeduz::Core::WindowVisibility;

constexpr uint64_t NOW = 100'000;
constexpr int SETTLE = FrameScheduler::SETTLE_FRAMES;

FrameInputs idle() { return {}; }
FrameInputs with(bool FrameInputs::*field) {
    FrameInputs in;
    in.*field = true;
    return in;
}
FrameInputs deadline(uint64_t at) {
    FrameInputs in;
    in.nextDeadlineMs = at;
    return in;
}
FrameInputs animationAt(uint64_t at) {
    FrameInputs in;
    in.nextAnimationMs = at;
    return in;
}

// A scheduler past its start-up frames.
FrameScheduler settled() {
    FrameScheduler s;
    while (s.decide(idle(), NOW).draw) {
    }
    return s;
}

struct Step {
    FrameInputs in;
    bool draw;
    uint32_t waitMs;  // checked when not drawing
};

struct Case {
    const char* name;
    std::vector<Step> steps;
};

TEST(FrameScheduler, DecidesFromWhatTheLoopSaw) {
    const Step wait500{idle(), false, FrameScheduler::IDLE_LOOK_MS};
    const Step settle{idle(), true, 0};
    const auto hidden = with(&FrameInputs::hidden);
    FrameInputs hiddenWithEvents = with(&FrameInputs::events);
    hiddenWithEvents.hidden = true;
    FrameInputs hiddenAnimating = with(&FrameInputs::animating);
    hiddenAnimating.hidden = true;
    FrameInputs rowsPayload = with(&FrameInputs::payloads);
    rowsPayload.rowsAdded = true;

    const std::vector<Case> cases = {
        {"nothing happened: wait, looking again now and then", {wait500, wait500}},
        {"an event: that frame and the settle frames, then wait", {{with(&FrameInputs::events), true, 0}, settle, settle, settle, wait500}},
        {"a payload that changed data only: its frame", {{with(&FrameInputs::payloads), true, 0}, wait500}},
        {"a payload that added log rows: one frame to settle", {{rowsPayload, true, 0}, settle, wait500}},
        {"a state or status change likewise", {{with(&FrameInputs::stateChanged), true, 0}, settle, settle, settle, wait500}},
        {"an event during the settle frames starts them again",
         {{with(&FrameInputs::events), true, 0}, settle, {with(&FrameInputs::events), true, 0}, settle, settle, settle, wait500}},
        {"an animation draws every frame and no more after it stops",
         {{with(&FrameInputs::animating), true, 0}, {with(&FrameInputs::animating), true, 0}, wait500}},
        {"an animation that next moves ahead: wait until then, no longer, and without settling",
         {{animationAt(NOW + 48), false, 48}, {animationAt(NOW + 900), false, 500}, {animationAt(NOW - 1), false, 0}}},
        {"a timed change ahead: wait until it, no longer", {{deadline(NOW + 120), false, 120}, {deadline(NOW + 900), false, 500}}},
        {"a timed change due: one frame, no settling", {{deadline(NOW), true, 0}, {deadline(NOW - 5), true, 0}, wait500}},
        {"input the UI library still holds: drawn at once, as an event is",
         {{with(&FrameInputs::inputQueued), true, 0}, {with(&FrameInputs::inputQueued), true, 0}, settle, settle, settle, wait500}},
        {"hidden: nothing drawn whatever happens, the queue drained now and then",
         {{hidden, false, FrameScheduler::HIDDEN_DRAIN_MS},
          {hiddenWithEvents, false, FrameScheduler::HIDDEN_DRAIN_MS},
          {hiddenAnimating, false, FrameScheduler::HIDDEN_DRAIN_MS}}},
        {"shown again: the picture is drawn and settles",
         {{hidden, false, FrameScheduler::HIDDEN_DRAIN_MS}, settle, settle, settle, settle, wait500}},
    };
    for (const Case& c : cases) {
        FrameScheduler s = settled();
        for (std::size_t i = 0; i < c.steps.size(); ++i) {
            const auto d = s.decide(c.steps[i].in, NOW);
            EXPECT_EQ(d.draw, c.steps[i].draw) << c.name << ", step " << i;
            if (!d.draw) {
                EXPECT_EQ(d.waitMs, c.steps[i].waitMs) << c.name << ", step " << i;
            }
        }
    }
}

// A countdown's next second is always a second ahead of a clock that has just passed one, and a
// caret's clock stands still between frames: a deadline worked out afresh at each look would never
// fall due. The one known when the last frame was drawn does.
TEST(FrameScheduler, TheChangeDueAfterTheLastFrameIsDrawnThoughEachLookSeesTheNextOneAhead) {
    FrameScheduler s = settled();
    s.frameDrawn(NOW + 1000);
    EXPECT_EQ(s.decide(deadline(NOW + 1000), NOW).waitMs, FrameScheduler::IDLE_LOOK_MS);
    EXPECT_EQ(s.decide(deadline(NOW + 1000), NOW + 600).waitMs, 400u);
    EXPECT_FALSE(s.decide(deadline(NOW + 2000), NOW + 999).draw);
    EXPECT_TRUE(s.decide(deadline(NOW + 2000), NOW + 1001).draw);
    s.frameDrawn(NOW + 2000);
    EXPECT_FALSE(s.decide(deadline(NOW + 2000), NOW + 1002).draw);
    s.frameDrawn(std::nullopt);
    EXPECT_EQ(s.decide(idle(), NOW + 1500).waitMs, FrameScheduler::IDLE_LOOK_MS);
}

// A flood of payloads: the first after a quiet spell is shown at once, those that follow together
// at the pace; input is never held back, and a moving picture is not held back by held payloads.
TEST(FrameScheduler, PayloadsThatKeepComingAreShownAtThePace) {
    constexpr uint32_t PACE = FrameScheduler::PAYLOAD_PACE_MS;
    const FrameInputs payload = with(&FrameInputs::payloads);
    FrameScheduler s = settled();
    EXPECT_TRUE(s.decide(payload, NOW).draw);
    auto d = s.decide(payload, NOW + 10);
    EXPECT_FALSE(d.draw);
    EXPECT_EQ(d.waitMs, PACE - 10);
    d = s.decide(idle(), NOW + 30);  // nothing new, but the held payloads still wait for their frame
    EXPECT_FALSE(d.draw);
    EXPECT_EQ(d.waitMs, PACE - 30);
    d = s.decide(with(&FrameInputs::animating), NOW + 35);
    EXPECT_TRUE(d.draw);
    EXPECT_TRUE(d.animationOnly);
    EXPECT_TRUE(s.decide(idle(), NOW + PACE).draw) << "the held payloads' frame";
    EXPECT_FALSE(s.decide(idle(), NOW + PACE + 1).draw);
    EXPECT_FALSE(s.decide(payload, NOW + PACE + 5).draw);
    EXPECT_TRUE(s.decide(with(&FrameInputs::events), NOW + PACE + 6).draw) << "input is shown at once, with the payloads";
    while (s.decide(idle(), NOW + 2 * PACE).draw) {
    }
    EXPECT_FALSE(s.decide(idle(), NOW + 3 * PACE).draw) << "nothing held any more";
    EXPECT_TRUE(s.decide(payload, NOW + 10 * PACE).draw) << "after a quiet spell, at once";
}

// Rows arriving every few milliseconds: the first is drawn at once with its settle frame, and
// those that come within the pace, also while that frame settles, cost no frame until the pace
// allows the next one (which settles in turn). A wait is not ended for them.
TEST(FrameScheduler, ABurstOfRowsWithinThePaceCostsOneFrameAndItsSettling) {
    constexpr uint32_t PACE = FrameScheduler::PAYLOAD_PACE_MS;
    FrameInputs rows = with(&FrameInputs::payloads);
    rows.rowsAdded = true;
    FrameScheduler s = settled();
    EXPECT_FALSE(s.payloadsHeldAt(NOW)) << "after a quiet spell a payload is shown at once";
    int frames = 0;
    for (uint64_t t = NOW; t < NOW + PACE; t += 2) {
        if (s.decide(rows, t).draw) ++frames;
        if (t > NOW) {
            EXPECT_TRUE(s.payloadsHeldAt(t)) << t - NOW;
        }
    }
    EXPECT_EQ(frames, 1 + FrameScheduler::PAYLOAD_SETTLE_FRAMES);
    EXPECT_TRUE(s.decide(idle(), NOW + PACE).draw) << "the held rows' frame";
    EXPECT_TRUE(s.decide(idle(), NOW + PACE + 1).draw) << "...and its settle frame";
    EXPECT_FALSE(s.decide(idle(), NOW + PACE + 2).draw);
    EXPECT_TRUE(s.decide(with(&FrameInputs::events), NOW + PACE + 3).draw) << "input is not held";
}

TEST(FrameScheduler, AFreshLoopDrawsItsFirstFrameAndLetsItSettle) {
    FrameScheduler s;
    for (int i = 0; i <= SETTLE; ++i) EXPECT_TRUE(s.decide(idle(), NOW).draw) << i;
    EXPECT_FALSE(s.decide(idle(), NOW).draw);
}

TEST(WindowVisibility, FollowsTheWindowEvents) {
    using C = WindowVisibility::Change;
    const struct {
        std::vector<C> changes;
        bool hidden;
    } cases[] = {
        {{}, false},
        {{C::Minimized}, true},
        {{C::Minimized, C::Restored}, false},
        {{C::Minimized, C::Maximized}, false},
        {{C::Hidden}, true},
        {{C::Hidden, C::Shown}, false},
        {{C::Occluded}, true},
        {{C::Occluded, C::Exposed}, false},
        {{C::Minimized, C::Occluded, C::Restored}, true},  // restored but still covered
        {{C::Hidden, C::Restored}, true},                  // a restore does not show a hidden window
    };
    for (const auto& c : cases) {
        WindowVisibility v;
        for (C change : c.changes) v.apply(change);
        EXPECT_EQ(v.hidden(), c.hidden) << c.changes.size();
    }
}

// The caret is shown while its clock is at most 0 or its phase in the 1.2 s period at most 0.8 s.
TEST(CaretBlink, WakesJustPastTheNextChange) {
    const struct {
        float clock;
        uint32_t ms;
    } cases[] = {
        {-0.30f, 1101},                           // just typed: shown until 0.8
        {0.0f, 801},    {0.5f, 301},  {0.8f, 1},  // the last moment shown
        {0.9f, 301},    {1.25f, 751}, {12.1f, 701},
    };
    for (const auto& c : cases) {
        const uint32_t ms = caretBlinkChangeInMs(c.clock);
        EXPECT_NEAR(ms, c.ms, 1) << c.clock;
        // The clock then is past the change: the caret shows the other way.
        const auto shown = [](float t) { return t <= 0.0f || std::fmod(t, 1.20f) <= 0.80f; };  // as the UI library tells
        EXPECT_NE(shown(c.clock), shown(c.clock + static_cast<float>(ms) / 1000.0f)) << c.clock;
    }
}

}  // namespace
