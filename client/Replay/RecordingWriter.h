#pragma once

// Writes one session's recording as it happens (format: Recording.h). Each record is encoded into a
// small buffer and handed to the file in one append; nothing waits for the disk (no flush to the
// device per record), so a record costs the frame a memory copy and one system call, and a crash
// or kill leaves every record appended before it whole. The file is created new (never over
// something that stands there, never through a symbolic link) with mode 0600 in a folder made
// 0700. After a failed write the writer stops and says why once; the session goes on unrecorded.
// No SDL, no threads; nothing throws.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "Replay/Recording.h"

namespace ROZUdeduz::Replay {

class RecordingWriter {
public:
    RecordingWriter() = default;
    ~RecordingWriter();
    RecordingWriter(const RecordingWriter&) = delete;
    RecordingWriter& operator=(const RecordingWriter&) = delete;

    // Creates `file` (and its missing folders) and writes the header; the time offsets count from
    // the first record appended (the header keeps the start of the session). False with the reason
    // in `error` (a writer already open is closed first).
    bool open(const std::filesystem::path& file, const RecordingHeader& header, std::string& error);
    void close();
    bool isOpen() const { return fd_ >= 0; }
    const std::filesystem::path& path() const { return path_; }

    // Appends one record stamped with the time since open(). A payload that is empty, longer than a
    // frame can carry or never to be recorded (the login request) is left out (false); so is every
    // record after a failed write (false, error() says why).
    bool append(RecordKind kind, std::string_view payload);
    // The same at a given time offset (not earlier than the last record's: it is raised to that).
    bool appendAt(RecordKind kind, uint64_t timeMs, std::string_view payload);

    uint64_t elapsedMs() const;
    uint64_t recordsWritten() const { return records_; }
    uint64_t bytesWritten() const { return bytes_; }
    // Why the writer stopped (empty while it writes).
    const std::string& error() const { return error_; }

private:
    bool writeAll(std::string_view bytes);

    int fd_ = -1;
    std::filesystem::path path_;
    std::chrono::steady_clock::time_point start_{};
    bool started_ = false;  // the first record has set start_
    uint64_t lastTimeMs_ = 0;
    uint64_t records_ = 0;
    uint64_t bytes_ = 0;
    std::string buffer_;
    std::string error_;
};

}  // namespace ROZUdeduz::Replay
