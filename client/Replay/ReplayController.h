#pragma once

// Plays a recording's records into a callback on the session's own clock: play and pause, a speed
// from MIN_SPEED to MAX_SPEED or as fast as possible, a seek to any time, and a step to the next
// command the player sent. The controller keeps no world state: applying a record is the caller's
// (the same entry point the live connection feeds), and so is forgetting everything (`reset`),
// which a seek backwards calls before it applies the records from the start again. Records applied
// to catch up (a seek, the records a step passes over) are flagged as such, so the caller can leave
// out what only makes sense live (sounds, speech, drawing). A pure class: no SDL, no clock of its
// own (the caller says how much wall time passed), no threads.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "Replay/Recording.h"

namespace ROZUdeduz::Replay {

inline constexpr double MIN_SPEED = 0.25;
inline constexpr double MAX_SPEED = 16.0;
// How many records "as fast as possible" applies per advance() (one frame), so the frames go on.
inline constexpr std::size_t FAST_RECORDS_PER_STEP = 2000;

// A session time as the replay bar shows it: "M:SS", or "H:MM:SS" from an hour on.
std::string sessionClock(uint64_t ms);

// The speeds the replay bar offers, slowest first.
inline constexpr double OFFERED_SPEEDS[] = {0.25, 0.5, 1.0, 2.0, 4.0, 8.0, 16.0};

class ReplayController {
public:
    // `catchingUp`: applied by a seek or passed over by a step, not at its time while playing.
    using Apply = std::function<void(const Record& record, bool catchingUp)>;
    using Reset = std::function<void()>;

    ReplayController(std::vector<Record> records, Apply apply, Reset reset);

    void play();
    void pause() { playing_ = false; }
    void togglePlaying() { playing_ ? pause() : play(); }
    bool playing() const { return playing_; }

    // Clamped to MIN_SPEED..MAX_SPEED (a number that is not one leaves the speed alone).
    void setSpeed(double speed);
    double speed() const { return speed_; }
    void setAsFastAsPossible(bool fast) { fast_ = fast; }
    bool asFastAsPossible() const { return fast_; }

    // While playing: moves the session's time on by `wallMs` times the speed and applies the records
    // due by then (as fast as possible: the next FAST_RECORDS_PER_STEP records, whatever their time).
    // Pauses at the end. The number of records applied.
    std::size_t advance(double wallMs);

    // The state at `timeMs` (clamped to the session): every record up to that time applied, nothing
    // after. Backwards this resets and applies from the start; forwards it applies the records in
    // between. Playing or paused stays as it was.
    void seek(uint64_t timeMs);
    // Applies the records up to and including the next command the player sent and pauses there;
    // false (nothing changed) when no command follows.
    bool stepToNextCommand();

    uint64_t currentTimeMs() const { return static_cast<uint64_t>(now_); }
    uint64_t durationMs() const { return records_.empty() ? 0 : records_.back().timeMs; }
    std::size_t applied() const { return next_; }
    const std::vector<Record>& records() const { return records_; }
    bool atEnd() const { return next_ >= records_.size(); }

private:
    void applyNext(bool catchingUp);

    std::vector<Record> records_;
    Apply apply_;
    Reset reset_;
    std::size_t next_ = 0;  // the first record not applied
    double now_ = 0;        // session time, milliseconds
    double speed_ = 1.0;
    bool fast_ = false;
    bool playing_ = false;
};

}  // namespace ROZUdeduz::Replay
