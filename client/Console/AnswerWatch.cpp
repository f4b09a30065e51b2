/*
 * Counts commands that await an answer and reports through update(), once each, that the server
 * has fallen silent and that it answers again. dueInMs() gives the time left until silence is due,
 * or nothing when no wait is running or silence is already reported.
 */
#include "Console/AnswerWatch.h"

namespace ROZUdeduz::Console {

void AnswerWatch::commandSent(uint64_t nowMs) {
    // Only the first waiting command starts the clock, so sending more cannot put off the report
    // of silence.
    if (waiting_ == 0) waitingSince_ = nowMs;
    if (waiting_ < UINT32_MAX) ++waiting_;
}

void AnswerWatch::answerReceived(uint64_t nowMs) {
    if (waiting_ > 0) --waiting_;
    // The server answers: what still waits, waits from now on.
    waitingSince_ = waiting_ > 0 ? std::optional<uint64_t>(nowMs) : std::nullopt;
    if (silent_) answeredWhileSilent_ = true;
}

void AnswerWatch::reset() {
    waiting_ = 0;
    waitingSince_.reset();
    silent_ = false;
    answeredWhileSilent_ = false;
}

AnswerWatch::Change AnswerWatch::update(uint64_t nowMs) {
    if (silent_) {
        if (!answeredWhileSilent_) return Change::None;
        // If commands still wait, the clock restarted at the latest answer, so silence can be
        // reported again later.
        silent_ = false;
        answeredWhileSilent_ = false;
        return Change::Answering;
    }
    if (!waitingSince_ || waitedMs(nowMs) < ANSWER_WAIT_MS) return Change::None;
    silent_ = true;
    return Change::Silent;
}

uint64_t AnswerWatch::waitedMs(uint64_t nowMs) const {
    if (!waitingSince_ || nowMs < *waitingSince_) return 0;
    return nowMs - *waitingSince_;
}

std::optional<uint64_t> AnswerWatch::dueInMs(uint64_t nowMs) const {
    if (silent_ || !waitingSince_) return std::nullopt;
    const uint64_t waited = waitedMs(nowMs);
    return waited >= ANSWER_WAIT_MS ? 0 : ANSWER_WAIT_MS - waited;
}

}  // namespace ROZUdeduz::Console
