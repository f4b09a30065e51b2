/*
 * Starts a recording file for a login and feeds payloads to it through a single writer; beginNow
 * fills in the folder and time and leaves the rest to begin. Failure comes back as an empty path
 * with a warning, so the session can carry on either way.
 */
#include "Replay/SessionRecorder.h"

#include <chrono>
#include <iostream>

#include "Console/LogEscape.h"
#include "Console/LogLine.h"
#include "Console/StateFiles.h"

namespace ROZUdeduz::Replay {

std::filesystem::path SessionRecorder::begin(bool on, const std::filesystem::path& folder, const RecordingHeader& header, std::time_t now) {
    // Closed before `on` is looked at, so a login with recording off also ends the previous file
    // instead of adding to it.
    writer_.close();
    if (!on) return {};
    if (folder.empty()) {
        Console::warn("cannot record the session: no state folder (neither XDG_STATE_HOME nor HOME is usable)");
        return {};
    }
    const std::filesystem::path file = recordingPath(folder, header.host, header.port, header.user, now);
    std::string error;
    if (!writer_.open(file, header, error)) {
        Console::warn("cannot record the session to " + file.string() + ": " + error);
        return {};
    }
    return file;
}

std::filesystem::path SessionRecorder::beginNow(bool on, RecordingHeader header) {
    const std::filesystem::path state = Console::stateDirectory();
    // One clock reading serves both the header's start time and the file name, so the two agree.
    const auto now = std::chrono::system_clock::now();
    header.startTimeMs = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count();
    // An empty state folder is passed on as it is: appending to it would give the relative path
    // "recordings", which begin would not see as missing.
    const std::filesystem::path file =
        begin(on, state.empty() ? state : state / "recordings", header, std::chrono::system_clock::to_time_t(now));
    if (!file.empty()) Console::logLine(std::cout, "Client: Recording this session to ", Console::escapeForLog(file.string()));
    return file;
}

void SessionRecorder::append(RecordKind kind, std::string_view payload) {
    if (!writer_.isOpen()) return;
    // A write that fails closes the writer: said once, when it happens.
    if (!writer_.append(kind, payload) && !writer_.isOpen()) Console::warn("the session is no longer recorded: " + writer_.error());
}

}  // namespace ROZUdeduz::Replay
