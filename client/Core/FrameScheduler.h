#pragma once

// The master loop's "draw a frame now, or wait" decision. An idle client draws nothing: a frame is
// drawn when something can have changed on screen (input or window events, a payload from the
// network, a change of the client state or a status text, a running animation, a timer that fell
// due) and for a few frames after each of these, which the UI library needs to settle hover
// states, popups and auto-sized windows. While the window cannot be seen nothing is drawn at all.
// No SDL, no UI library: the loop gathers the facts, this class decides.
#include <cstdint>
#include <optional>

namespace ROZUdeduz::Core {

// What the loop saw in one iteration.
struct FrameInputs {
    bool events = false;                      // input or window events were handled
    bool payloads = false;                    // payloads arrived from the network since the last look
    bool rowsAdded = false;                   // ...and added rows to the command log
    bool stateChanged = false;                // the client state or a status text differs from the last frame drawn
    bool animating = false;                   // something that moves by itself changes its picture now (the radar sweep)
    std::optional<uint64_t> nextAnimationMs;  // ...or will at this absolute time (the sweep's next move)
    bool inputQueued = false;                 // the UI library still holds input events it has not applied
    bool hidden = false;                      // minimized, hidden or occluded
    std::optional<uint64_t> nextDeadlineMs;   // absolute time of the next timed change, if any
};

struct FrameDecision {
    bool draw = false;
    uint32_t waitMs = 0;         // when not drawing: the longest wait for events before looking again
    bool animationOnly = false;  // drawing only because something moves by itself (nothing else changed)
    bool payloads = false;       // the frame shows payloads not shown before
};

// Whether the window can be seen, followed from its window events (the platform's own flags are
// not updated for events that a test or another layer posts).
class WindowVisibility {
public:
    enum class Change { Minimized, Restored, Maximized, Hidden, Shown, Occluded, Exposed };

    void apply(Change change);
    bool hidden() const { return minimized_ || hidden_ || occluded_; }

private:
    bool minimized_ = false;
    bool hidden_ = false;
    bool occluded_ = false;
};

class FrameScheduler {
public:
    // Frames drawn after the one that showed an event, a payload or a state change.
    static constexpr int SETTLE_FRAMES = 3;
    // After a payload alone: it changes only what is drawn from the client's data, so its frame
    // needs no settling, unless it added rows: one more frame lets a log that keeps to its bottom
    // scroll to them.
    static constexpr int PAYLOAD_SETTLE_FRAMES = 1;
    // While nothing is drawn the loop still looks at least this often: the state and status texts
    // that the network thread changes without waking the loop show within this time.
    static constexpr uint32_t IDLE_LOOK_MS = 500;
    // While the window cannot be seen, the inbound queue is drained this often.
    static constexpr uint32_t HIDDEN_DRAIN_MS = 100;
    // Payloads that keep coming (a chat flood) are shown at most this often: the first after a
    // quiet spell at once, the next ones together, at this pace (also while the frames after the
    // last one settle: a payload does not start them again within the pace). Each payload is
    // applied as it comes; only the frames that show them are fewer. Input is never held back.
    static constexpr uint32_t PAYLOAD_PACE_MS = 50;

    FrameDecision decide(const FrameInputs& in, uint64_t nowMs);

    // Whether a payload arriving at `nowMs` is held back by the pace: its wake-up need not end a
    // wait, the frame that shows it comes when the pace allows.
    bool payloadsHeldAt(uint64_t nowMs) const { return payloadFrameMs_ && nowMs < *payloadFrameMs_ + PAYLOAD_PACE_MS; }

    // The start-up frames: a fresh window shows its first picture and lets the UI settle.
    void restartSettling() { settleLeft_ = SETTLE_FRAMES + 1; }
    int settleFramesLeft() const { return settleLeft_; }

    // A frame was drawn; what it shows changes by itself at `changesAtMs` (a countdown's next
    // second, the caret's next blink), if ever. That time is kept: a deadline worked out again at
    // each look lies ahead of the clock for ever (the next second is always a second away).
    void frameDrawn(std::optional<uint64_t> changesAtMs) { shownUntilMs_ = changesAtMs; }

private:
    int settleLeft_ = SETTLE_FRAMES + 1;
    std::optional<uint64_t> shownUntilMs_;
    std::optional<uint64_t> payloadFrameMs_;  // when the last frame that showed payloads was drawn
    bool payloadsUnshown_ = false;            // payloads applied and held back by the pace
    bool rowsUnshown_ = false;
};

// Milliseconds until a blinking text caret changes between shown and hidden, given the UI library's
// caret clock (seconds since the caret last moved; shown while at most zero or while the clock
// modulo the period is at most the shown part). Rounded up so that the frame lands past the change.
uint32_t caretBlinkChangeInMs(float caretClockSeconds);

inline constexpr float CARET_BLINK_PERIOD_S = 1.20f;
inline constexpr float CARET_BLINK_SHOWN_S = 0.80f;

}  // namespace ROZUdeduz::Core
