#pragma once

// Reads a recording (format: Recording.h) as untrusted input, bounded like the network reader:
// every length is checked against its limit (a payload against MAX_FRAME_PAYLOAD, the header body
// against MAX_HEADER_BODY, the whole against MAX_RECORDING_PAYLOAD_BYTES and MAX_RECORDING_RECORDS)
// before anything is allocated, and every record's checksum and time order are checked. The first
// fault ends the reading with a message naming the file and the byte offset where it lies; the
// whole records before it are kept, so a cut or damaged file replays what is valid. Only a regular
// file is opened (never a FIFO or device that could block). No SDL; nothing throws.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "Replay/Recording.h"

namespace ROZUdeduz::Replay {

inline constexpr uint64_t MAX_RECORDING_PAYLOAD_BYTES = uint64_t{512} << 20;  // 512 MiB of payloads
inline constexpr std::size_t MAX_RECORDING_RECORDS = 4'000'000;

struct RecordingRead {
    bool headerValid = false;
    RecordingHeader header;
    std::vector<Record> records;  // the whole, valid records in file order
    // Empty when the whole file was read; otherwise "<file>: <what> at offset <n>" (the file's
    // name escaped for a log line).
    std::string error;
    uint64_t errorOffset = 0;
    bool ok() const { return headerValid && error.empty(); }
};

RecordingRead readRecording(const std::filesystem::path& file);
// The same over bytes in memory; `name` stands for the file in the message.
RecordingRead parseRecording(std::string_view bytes, std::string_view name);

}  // namespace ROZUdeduz::Replay
