/*
 * Writes a session's records to a new file, one encoded record at a time. open() creates the file
 * and writes the header, append() stamps a payload with the running clock and hands it to
 * appendAt(), and writeAll() does the writing for both. They share the descriptor: once it is -1,
 * through close() or a failed write, records are refused.
 */
#include "Replay/RecordingWriter.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "Console/LogEscape.h"
#include "Console/StateFiles.h"

namespace ROZUdeduz::Replay {

RecordingWriter::~RecordingWriter() { close(); }

bool RecordingWriter::open(const std::filesystem::path& file, const RecordingHeader& header, std::string& error) {
    close();
    error_.clear();
    records_ = 0;
    bytes_ = 0;
    lastTimeMs_ = 0;
    if (file.empty()) {
        error = "no folder for recordings";
        return false;
    }
    if (file.has_parent_path() && !Console::ensureDirectory(file.parent_path(), error)) return false;
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_APPEND, 0600);
    if (fd < 0) {
        error = std::strerror(errno);
        return false;
    }
    fd_ = fd;
    path_ = file;
    started_ = false;
    // On failure writeAll() has already closed the file and left the reason in error_.
    if (!writeAll(encodeHeader(header))) {
        error = error_;
        close();
        return false;
    }
    return true;
}

void RecordingWriter::close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

uint64_t RecordingWriter::elapsedMs() const {
    // Once closed, the time of the last record written stands.
    if (fd_ < 0) return lastTimeMs_;
    if (!started_) return 0;
    const auto elapsed = std::chrono::steady_clock::now() - start_;
    return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count());
}

bool RecordingWriter::append(RecordKind kind, std::string_view payload) {
    // Only a payload that appendAt() would accept starts the clock, so a refused login request
    // does not, and the first record lands at about 0 ms.
    if (!started_ && fd_ >= 0 && recordFits(payload) && !neverRecorded(payload)) {
        start_ = std::chrono::steady_clock::now();
        started_ = true;
    }
    return appendAt(kind, elapsedMs(), payload);
}

bool RecordingWriter::appendAt(RecordKind kind, uint64_t timeMs, std::string_view payload) {
    if (fd_ < 0 || !recordFits(payload) || neverRecorded(payload)) return false;
    // The reader rejects times that run backwards: after a record at 500 ms, one given 480 is
    // stored as 500.
    if (timeMs < lastTimeMs_) timeMs = lastTimeMs_;
    buffer_.clear();
    encodeRecord(kind, timeMs, payload, buffer_);
    if (!writeAll(buffer_)) return false;
    lastTimeMs_ = timeMs;
    ++records_;
    return true;
}

// One write for a whole record (O_APPEND); a short write (a full disk) is continued, and a record
// that still cannot be finished ends the recording: the reader stops at the cut record.
bool RecordingWriter::writeAll(std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd_, bytes.data(), bytes.size());
        if (written < 0 && errno == EINTR) continue;
        // A result of 0 counts as failure too, since retrying it could loop forever.
        if (written <= 0) {
            error_ =
                "cannot write " + Console::escapeForLog(path_.string()) + ": " + (written < 0 ? std::strerror(errno) : "nothing written");
            close();
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
        bytes_ += static_cast<uint64_t>(written);
    }
    return true;
}

}  // namespace ROZUdeduz::Replay
