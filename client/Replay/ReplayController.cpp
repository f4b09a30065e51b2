/*
 * Keeps a position in the record list and a session time. advance(), seek() and
 * stepToNextCommand() differ in how they choose the records to apply, but all go through
 * applyNext(), in list order. The list must be sorted by time, since the timed loops stop at the
 * first later record.
 */
#include "Replay/ReplayController.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace ROZUdeduz::Replay {

std::string sessionClock(uint64_t ms) {
    // Fractions of a second are dropped: 59,999 ms gives 0:59, and 3,725,000 ms gives 1:02:05.
    const uint64_t seconds = ms / 1000;
    char text[32];
    if (seconds >= 3600) {
        std::snprintf(text, sizeof text, "%llu:%02llu:%02llu", static_cast<unsigned long long>(seconds / 3600),
                      static_cast<unsigned long long>(seconds / 60 % 60), static_cast<unsigned long long>(seconds % 60));
    } else {
        std::snprintf(text, sizeof text, "%llu:%02llu", static_cast<unsigned long long>(seconds / 60),
                      static_cast<unsigned long long>(seconds % 60));
    }
    return text;
}

ReplayController::ReplayController(std::vector<Record> records, Apply apply, Reset reset)
    : records_(std::move(records)), apply_(std::move(apply)), reset_(std::move(reset)) {}

void ReplayController::play() {
    // Play at the end starts again from the beginning, as a player expects of a finished replay.
    if (atEnd() && !records_.empty()) seek(0);
    playing_ = true;
}

void ReplayController::setSpeed(double speed) {
    // std::clamp would let a NaN through. Infinity is ignored too, not cut to MAX_SPEED.
    if (!std::isfinite(speed)) return;
    speed_ = std::clamp(speed, MIN_SPEED, MAX_SPEED);
}

void ReplayController::applyNext(bool catchingUp) {
    const Record& record = records_[next_++];
    if (apply_) apply_(record, catchingUp);
}

std::size_t ReplayController::advance(double wallMs) {
    if (!playing_ || !std::isfinite(wallMs) || wallMs < 0) return 0;
    const std::size_t before = next_;
    if (fast_) {
        const std::size_t until = std::min(records_.size(), next_ + FAST_RECORDS_PER_STEP);
        while (next_ < until) applyNext(false);
        // After a seek the time may lie past the last record applied; the maximum keeps it from
        // jumping back.
        if (next_ > 0) now_ = std::max(now_, static_cast<double>(records_[next_ - 1].timeMs));
    } else {
        // A 16 ms frame at speed 2 moves the session on by 32 ms.
        now_ = std::min(now_ + wallMs * speed_, static_cast<double>(durationMs()));
        while (next_ < records_.size() && static_cast<double>(records_[next_].timeMs) <= now_) applyNext(false);
    }
    if (atEnd()) {
        now_ = static_cast<double>(durationMs());
        playing_ = false;
    }
    return next_ - before;
}

void ReplayController::seek(uint64_t timeMs) {
    timeMs = std::min(timeMs, durationMs());
    // A record at exactly the current time may be applied or not yet (a record applied at `now_`
    // while playing); going back to a time before one applied needs the start again.
    if (next_ > 0 && records_[next_ - 1].timeMs > timeMs) {
        // With records at 0, 500 and 900 ms all applied, a seek to 600 resets and applies the
        // first two again.
        if (reset_) reset_();
        next_ = 0;
    }
    while (next_ < records_.size() && records_[next_].timeMs <= timeMs) applyNext(true);
    now_ = static_cast<double>(timeMs);
}

bool ReplayController::stepToNextCommand() {
    std::size_t command = next_;
    while (command < records_.size() && records_[command].kind != RecordKind::CommandSent) ++command;
    if (command >= records_.size()) return false;
    while (next_ < command) applyNext(true);
    // The command itself is not flagged as catching up, unlike the records passed over before it.
    applyNext(false);
    now_ = static_cast<double>(records_[command].timeMs);
    playing_ = false;
    return true;
}

}  // namespace ROZUdeduz::Replay
