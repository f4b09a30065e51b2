#pragma once

// A recording played on the desktop: reading the file, the ReplayController that plays its records,
// and what each record does. A received payload goes to the Host's `receive` (the same entry point
// as the live connection's payloads); a command the player sent shows as the row the live session
// showed; a line the player or automation would send is refused with one row. Catching up (the
// first state, a seek, a step) holds the sounds and stops speech, so only where the replay lands is
// heard. The Host carries out what touches the client's world; no SDL, no UI library, no sockets.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "Replay/Recording.h"
#include "Replay/ReplayController.h"

namespace ROZUdeduz::Replay {

class ReplaySession {
public:
    struct Host {
        // A recorded payload, through the client's one entry point; the reason the session ended
        // when the payload ended it (a kick), none otherwise.
        std::function<std::optional<std::string>(std::string_view payload)> receive;
        // A row for the transcript ("cmd.exe"): who, then what.
        std::function<void(const std::string& who, const std::string& text)> row;
        // Everything the records set is forgotten (a seek back to the start).
        std::function<void()> forget;
        // Sounds held (true) while records are applied to catch up, then let go (false) with
        // speech stopped and the frame told of the new state.
        std::function<void(bool catchingUp)> hold;
        // A record was applied (the frame's count of payloads that arrived).
        std::function<void()> applied;
        // Automation watches a replay only when the player turns it on.
        std::function<void(bool paused)> pauseAutomation;
        // The recording's server and user name the session.
        std::function<void(const RecordingHeader& header)> named;
    };

    explicit ReplaySession(Host host);
    ReplaySession(const ReplaySession&) = delete;
    ReplaySession& operator=(const ReplaySession&) = delete;

    // Reads `file` and shows its first state, playing on from there (automation paused). A bad or
    // cut file: a warning, a row saying where, and the whole records before the fault are played.
    void start(const std::string& file);
    // A login begins: a replay on the desktop ends.
    void end();
    bool active() const { return controller_ != nullptr; }
    ReplayController* controller() { return controller_.get(); }
    const ReplayController* controller() const { return controller_.get(); }
    // The recording's file and what reading it said ("" when it was whole).
    const std::string& file() const { return file_; }
    const std::string& problem() const { return problem_; }

    // A frame at the wall clock's `nowMs`: the session's time moves on by the wall time since the
    // last frame (nothing on the first).
    void frame(uint64_t nowMs);
    // The replay bar's seek and "Next command".
    void seek(uint64_t timeMs);
    bool step();
    // A line that would be sent during the replay: shown as `shown`, never sent.
    void refuse(const std::string& shown);

private:
    void apply(const Record& record);
    void catchUp(const std::function<void()>& move);

    Host host_;
    std::string file_;
    std::string problem_;
    std::unique_ptr<ReplayController> controller_;
    uint64_t lastFrameMs_ = 0;
};

}  // namespace ROZUdeduz::Replay
