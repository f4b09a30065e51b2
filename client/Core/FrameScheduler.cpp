/*
 * Turns the facts of one loop pass into a draw-or-wait answer, and turns a caret clock into a
 * delay the loop can wait for. State carried between calls (settling frames left, payloads held
 * back, the time the shown picture expires) makes each decision depend on earlier ones. A draw
 * answer already uses up one settling frame, so the caller must really draw it.
 */
#include "Core/FrameScheduler.h"

#include <algorithm>
#include <cmath>

namespace ROZUdeduz::Core {

// Each pair of changes touches its own flag: a window both minimized and occluded stays hidden
// until both are undone.
void WindowVisibility::apply(Change change) {
    switch (change) {
        case Change::Minimized: minimized_ = true; break;
        case Change::Restored:
        case Change::Maximized: minimized_ = false; break;
        case Change::Hidden: hidden_ = true; break;
        case Change::Shown: hidden_ = false; break;
        case Change::Occluded: occluded_ = true; break;
        case Change::Exposed: occluded_ = false; break;
    }
}

FrameDecision FrameScheduler::decide(const FrameInputs& in, uint64_t nowMs) {
    if (in.hidden) {
        // Whatever happened meanwhile shows, and settles, once the window can be seen again.
        settleLeft_ = SETTLE_FRAMES + 1;
        return {false, HIDDEN_DRAIN_MS};
    }
    const bool prompt = in.events || in.stateChanged || in.inputQueued;
    bool payloads = in.payloads || payloadsUnshown_;
    const bool rows = in.rowsAdded || rowsUnshown_;
    std::optional<uint64_t> paceUntil;
    // With a payload frame at 1000, a payload at 1020 is held and 1050 becomes a deadline; at 1050
    // the remembered flag draws it.
    if (payloads && !prompt && payloadsHeldAt(nowMs)) {
        paceUntil = *payloadFrameMs_ + PAYLOAD_PACE_MS;
        payloadsUnshown_ = true;
        rowsUnshown_ = rows;
        payloads = false;
    }
    if (prompt) {
        // The extra one is the frame drawn now; max keeps a longer settling run from being cut
        // short.
        settleLeft_ = std::max(settleLeft_, SETTLE_FRAMES + 1);
    } else if (payloads) {
        settleLeft_ = std::max(settleLeft_, (rows ? PAYLOAD_SETTLE_FRAMES : 0) + 1);
    }
    if (prompt || payloads) {
        payloadsUnshown_ = rowsUnshown_ = false;
        if (payloads || in.payloads) payloadFrameMs_ = nowMs;
    }
    std::optional<uint64_t> deadline = in.nextDeadlineMs;
    if (paceUntil) deadline = deadline ? std::min(*deadline, *paceUntil) : *paceUntil;
    if (shownUntilMs_) deadline = deadline ? std::min(*deadline, *shownUntilMs_) : *shownUntilMs_;
    const bool due = deadline && *deadline <= nowMs;
    if (settleLeft_ > 0 || in.animating || due) {
        const bool animationOnly = settleLeft_ == 0 && !due;
        if (settleLeft_ > 0) --settleLeft_;
        return {true, 0, animationOnly, payloads};
    }
    uint64_t wait = IDLE_LOOK_MS;
    // A deadline not yet due lies ahead of nowMs, so this cannot wrap; the animation time may be
    // past, hence its check.
    if (deadline) wait = std::min<uint64_t>(wait, *deadline - nowMs);
    if (in.nextAnimationMs) wait = std::min<uint64_t>(wait, *in.nextAnimationMs > nowMs ? *in.nextAnimationMs - nowMs : 0);
    return {false, static_cast<uint32_t>(wait)};
}

uint32_t caretBlinkChangeInMs(float caretClockSeconds) {
    const double clock = caretClockSeconds;
    double seconds;
    if (clock <= 0.0) {
        seconds = CARET_BLINK_SHOWN_S - clock;
    } else {
        const double phase = std::fmod(clock, static_cast<double>(CARET_BLINK_PERIOD_S));
        // At clock 1.0 the caret is hidden and 0.2 s remain.
        seconds = phase <= CARET_BLINK_SHOWN_S ? CARET_BLINK_SHOWN_S - phase : CARET_BLINK_PERIOD_S - phase;
    }
    // One millisecond past the change, so that the frame drawn then shows it.
    return static_cast<uint32_t>(std::ceil(seconds * 1000.0)) + 1;
}

}  // namespace ROZUdeduz::Core
