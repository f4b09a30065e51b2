#pragma once

// A recorded session (.orbrec): what the server sent and what the player sent, each with the time
// it happened, so that a session can be played again through the same entry point as the live
// connection. All numbers are big-endian.
//
//   header   "ORBREC\x1a\n" (8 bytes), format version (u16), body length (u32, at most
//            MAX_HEADER_BODY), body, CRC-32 of the body (u32)
//   body     client version (u8 length + bytes), server host (u16 length + bytes), server port
//            (u16), user name (u8 length + bytes), start time (i64, milliseconds since 1970 UTC)
//   record   kind (u8: 1 inbound payload, 2 command sent), time offset (u64, milliseconds since
//            the start), payload length (u32, 1 to MAX_FRAME_PAYLOAD), payload (a frame's payload:
//            type byte + archive text), CRC-32 of kind..payload (u32)
//
// Records are appended whole and in time order, so a file cut anywhere (a crash, a kill, a full
// disk) is valid up to its last whole record. The login request is never a record: a recording
// holds no password.
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace ROZUdeduz::Replay {

inline constexpr std::string_view RECORDING_MAGIC{"ORBREC\x1a\n", 8};
inline constexpr uint16_t RECORDING_FORMAT_VERSION = 1;
inline constexpr uint32_t MAX_HEADER_BODY = 4096;
inline constexpr std::size_t MAX_HEADER_HOST = 1024;
inline constexpr std::size_t HEADER_PREFIX_BYTES = 8 + 2 + 4;  // magic, version, body length
inline constexpr std::size_t RECORD_HEAD_BYTES = 1 + 8 + 4;    // kind, time offset, length
inline constexpr std::size_t RECORD_TRAILER_BYTES = 4;         // CRC-32
inline constexpr std::string_view RECORDING_EXTENSION{".orbrec"};

enum class RecordKind : uint8_t { Inbound = 1, CommandSent = 2 };

struct RecordingHeader {
    std::string clientVersion;  // at most 255 bytes
    std::string host;           // at most MAX_HEADER_HOST bytes
    uint16_t port = 0;
    std::string user;  // at most 255 bytes
    int64_t startTimeMs = 0;
    bool operator==(const RecordingHeader&) const = default;
};

struct Record {
    RecordKind kind = RecordKind::Inbound;
    uint64_t timeMs = 0;  // since the start of the recording
    std::string payload;  // type byte + archive text
    bool operator==(const Record&) const = default;
};

// CRC-32 (the one of zlib and PNG) of `bytes`, continuing from `crc` (0 to start).
uint32_t crc32(std::string_view bytes, uint32_t crc = 0);

// The header's bytes; texts longer than their field allows are cut to fit.
std::string encodeHeader(const RecordingHeader& header);
// One record's bytes appended to `out`. The payload must be 1 to MAX_FRAME_PAYLOAD bytes (the
// caller checks: recordFits).
void encodeRecord(RecordKind kind, uint64_t timeMs, std::string_view payload, std::string& out);
bool recordFits(std::string_view payload);

// What the command log showed when the client sent `payload` (a recorded command): the command and
// its arguments as sent, "say" for a chat line ("look north", "say hello"). None for a payload that
// is no command or cannot be read.
std::optional<std::string> sentCommandText(std::string_view payload);

// A payload that must never be written to a recording: the login request (it holds the password).
bool neverRecorded(std::string_view payload);

// `text` with every byte but ASCII letters, digits, '.', '-' and '_' replaced by '_', a leading '.'
// too (no hidden or relative names), cut to `maxBytes`; "_" for an empty text.
std::string safeNamePart(std::string_view text, std::size_t maxBytes = 64);

// <folder>/<host>_<port>_<user>-<YYYYMMDD-HHMMSS>.orbrec for the local time `start`, the host and
// user made safe for a file name (safeNamePart); "-2", "-3", ... before the extension while that
// name is taken. Empty when `folder` is empty.
std::filesystem::path recordingPath(const std::filesystem::path& folder, std::string_view host, uint16_t port, std::string_view user,
                                    std::time_t start);

}  // namespace ROZUdeduz::Replay
