#pragma once

// The recording of the sessions of one run: whether a login is recorded (--record for this run, or
// "Record sessions" in Settings), the file each login gets (Recording.h: recordingPath under the
// state folder's "recordings"), and what goes into it: every payload the connection delivers and
// every payload the client sends, never the login request (the session sends that itself, and the
// writer refuses one anyway). A file that cannot be made, or a write that fails, is one warning
// line; the session goes on unrecorded. No SDL, no threads.
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <string>
#include <string_view>

#include "Replay/Recording.h"
#include "Replay/RecordingWriter.h"

namespace ROZUdeduz::Replay {

class SessionRecorder {
public:
    // A login begins: when `on`, a new recording is made in `folder` for the header's server and
    // user, named for the local time `now` (a recording still open ends first). The file's path;
    // empty when off or when the file could not be made (warned).
    std::filesystem::path begin(bool on, const std::filesystem::path& folder, const RecordingHeader& header, std::time_t now);
    // The same for a login now, in the state folder's "recordings" (the header's start time is now),
    // with a log line naming the file.
    std::filesystem::path beginNow(bool on, RecordingHeader header);
    // What the connection delivered and what the client sent; nothing while no recording is open.
    void inbound(std::string_view payload) { append(RecordKind::Inbound, payload); }
    void commandSent(std::string_view payload) { append(RecordKind::CommandSent, payload); }
    // Ends the recording (at exit, or at the next login).
    void end() { writer_.close(); }

    bool recording() const { return writer_.isOpen(); }
    const RecordingWriter& writer() const { return writer_; }

private:
    void append(RecordKind kind, std::string_view payload);

    RecordingWriter writer_;
};

}  // namespace ROZUdeduz::Replay
