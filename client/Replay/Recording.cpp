/*
 * Builds the bytes of a recording in memory and chooses the path for its file; writing is left to
 * the caller. The header and each record use big-endian numbers, state their length ahead of the
 * variable part and end in a CRC-32. Other helpers look at a payload's leading type byte to show a
 * sent command as text or to pick out payloads that must stay out of a recording.
 */
#include "Replay/Recording.h"

#include <array>
#include <system_error>

#include "shared/FrameLimits.h"
#include "shared/NetworkMessageTypes.h"
#include "shared/NetworkMessages.h"
#include "shared/TextArchive.h"

namespace ROZUdeduz::Replay {

namespace {

// Each entry is the effect of pushing one byte value through eight single-bit steps, lowest bit
// first, so crc32 can handle a whole byte per lookup.
constexpr std::array<uint32_t, 256> makeCrcTable() {
    std::array<uint32_t, 256> table{};
    for (uint32_t n = 0; n < 256; ++n) {
        uint32_t c = n;
        for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        table[n] = c;
    }
    return table;
}
constexpr std::array<uint32_t, 256> CRC_TABLE = makeCrcTable();

template <class T>
void putBig(std::string& out, T value) {
    // Highest byte first: a uint16_t of 0x1234 gives shift 8, then 0, and so 0x12, 0x34.
    for (int shift = (static_cast<int>(sizeof(T)) - 1) * 8; shift >= 0; shift -= 8)
        out.push_back(static_cast<char>((static_cast<uint64_t>(value) >> shift) & 0xFF));
}

void putText(std::string& out, std::string_view text, std::size_t lengthBytes) {
    const std::size_t limit = lengthBytes == 1 ? 0xFF : 0xFFFF;
    // Cutting the text to what the prefix can count keeps the stored length equal to the bytes
    // that follow.
    if (text.size() > limit) text = text.substr(0, limit);
    if (lengthBytes == 1)
        putBig<uint8_t>(out, static_cast<uint8_t>(text.size()));
    else
        putBig<uint16_t>(out, static_cast<uint16_t>(text.size()));
    out.append(text);
}

}  // namespace

// Inverting on entry and exit lets a result be passed back in to continue: crc32(b, crc32(a))
// equals the checksum of a followed by b. Starting afresh takes a crc of 0.
uint32_t crc32(std::string_view bytes, uint32_t crc) {
    crc = ~crc;
    for (const char ch : bytes) crc = CRC_TABLE[(crc ^ static_cast<uint8_t>(ch)) & 0xFF] ^ (crc >> 8);
    return ~crc;
}

std::string encodeHeader(const RecordingHeader& header) {
    std::string body;
    putText(body, header.clientVersion, 1);
    putText(body, std::string_view(header.host).substr(0, MAX_HEADER_HOST), 2);
    putBig<uint16_t>(body, header.port);
    putText(body, header.user, 1);
    putBig<int64_t>(body, header.startTimeMs);

    std::string out(RECORDING_MAGIC);
    putBig<uint16_t>(out, RECORDING_FORMAT_VERSION);
    putBig<uint32_t>(out, static_cast<uint32_t>(body.size()));
    out += body;
    // Covers the body alone, not the magic, the version or the length before it.
    putBig<uint32_t>(out, crc32(body));
    return out;
}

// encodeRecord does not check this itself, so ask here first.
bool recordFits(std::string_view payload) { return !payload.empty() && payload.size() <= Network::MAX_FRAME_PAYLOAD; }

// Appends 13 bytes ahead of the payload (1 kind, 8 time, 4 length) and 4 after it, so a 10-byte
// payload takes 27.
void encodeRecord(RecordKind kind, uint64_t timeMs, std::string_view payload, std::string& out) {
    const std::size_t start = out.size();
    putBig<uint8_t>(out, static_cast<uint8_t>(kind));
    putBig<uint64_t>(out, timeMs);
    putBig<uint32_t>(out, static_cast<uint32_t>(payload.size()));
    out.append(payload);
    // Counting from start leaves out whatever the buffer held before this record.
    putBig<uint32_t>(out, crc32(std::string_view(out).substr(start)));
}

std::optional<std::string> sentCommandText(std::string_view payload) {
    if (payload.empty() || static_cast<uint8_t>(payload[0]) != static_cast<uint8_t>(Network::NetworkMsgType::C2S_CLIENT_COMMAND))
        return std::nullopt;
    Network::ClientCommandMsg command;
    try {
        Network::TextIArchive archive(payload.substr(1));
        archive >> command;
    } catch (const Network::ArchiveError&) {
        return std::nullopt;
    }
    // A chat_message with the argument "hello" is shown as "say hello"; other commands keep their
    // own name.
    std::string shown = command.command_name == "chat_message" ? "say" : command.command_name;
    for (const std::string& arg : command.args) shown += ' ' + arg;
    return shown;
}

bool neverRecorded(std::string_view payload) {
    return !payload.empty() && static_cast<uint8_t>(payload[0]) == static_cast<uint8_t>(Network::NetworkMsgType::C2S_LOGIN_REQUEST);
}

// Works byte by byte, so a two-byte UTF-8 character becomes two underscores. Path separators are
// replaced too, and a leading dot is changed last: ".." ends up as "_.".
std::string safeNamePart(std::string_view text, std::size_t maxBytes) {
    std::string out;
    for (const char ch : text.substr(0, maxBytes)) {
        const bool safe =
            (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9') || ch == '.' || ch == '-' || ch == '_';
        out.push_back(safe ? ch : '_');
    }
    if (out.empty()) return "_";
    if (out[0] == '.') out[0] = '_';
    return out;
}

std::filesystem::path recordingPath(const std::filesystem::path& folder, std::string_view host, uint16_t port, std::string_view user,
                                    std::time_t start) {
    if (folder.empty()) return {};
    std::tm local{};
    localtime_r(&start, &local);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
    const std::string stem = safeNamePart(host) + "_" + std::to_string(port) + "_" + safeNamePart(user) + "-" + stamp;
    std::filesystem::path candidate = folder / (stem + std::string(RECORDING_EXTENSION));
    std::error_code ec;
    // symlink_status does not follow links, so a dangling link also counts as taken. Later
    // candidates end in -2, -3 and so on, up to -999.
    for (int n = 2; std::filesystem::exists(std::filesystem::symlink_status(candidate, ec)) && n < 1000; ++n)
        candidate = folder / (stem + "-" + std::to_string(n) + std::string(RECORDING_EXTENSION));
    return candidate;
}

}  // namespace ROZUdeduz::Replay
