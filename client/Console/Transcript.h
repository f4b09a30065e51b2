#pragma once

// The session's transcript: every row added to the command log this run, the newest
// TRANSCRIPT_MAX_ROWS of them kept in memory, each with the kind the log colours it by. Rows are
// kept as received (server texts included) and are only ever written out as data, never used as
// a format string. The filter is cached and follows new rows without a full pass, so a window can
// ask for it every frame.
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <deque>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace ROZUdeduz::Console {

enum class RowKind { Acknowledged, Refused, Chat, Error, Other };

struct TranscriptRow {
    std::string text;
    RowKind kind;
    std::optional<uint32_t> colour;  // 0xRRGGBB from an automation highlight
    bool gagged = false;             // hidden from "cmd.exe" by an automation gag
};

inline constexpr std::size_t TRANSCRIPT_MAX_ROWS = 10000;

class Transcript {
public:
    // One row as the command log shows it: command + ": " + output (output may hold line feeds).
    // Kind: command "[*]" -> Acknowledged, "[ ]" -> Refused, "Error" -> Error, otherwise `kind` as
    // given (Chat for chat rows). Keeps the newest TRANSCRIPT_MAX_ROWS rows.
    void add(const std::string& command, const std::string& output, RowKind kind = RowKind::Other);
    const std::deque<TranscriptRow>& rows() const { return rows_; }
    // How automation styled the newest row.
    void markLast(std::optional<uint32_t> colour, bool gagged);

    // Indexes into rows() of the rows containing `needle` (ASCII case-insensitive substring; empty
    // needle: all rows). The answer is kept until the needle or the rows change; new rows are
    // searched alone, and rows dropped at the bound are taken off the front.
    const std::vector<std::size_t>& filtered(const std::string& needle) const;

    // Rows ever added (changes whenever rows() does).
    uint64_t addedCount() const { return added_; }

    // Writes every row to `file` (one line per line of a row; a row's own final line feed is not
    // doubled), byte for byte as received, replacing the file at once. Creates missing folders of
    // the path. False with a reason on failure; the rows in memory are untouched either way.
    bool save(const std::filesystem::path& file, std::string& error) const;

    // <stateDir>/logs/orbitra-YYYYMMDD-HHMMSS.log for the local time `now`, with -2, -3, ... before
    // the extension while that name is taken. Empty when `stateDir` is empty.
    static std::filesystem::path defaultSavePath(const std::filesystem::path& stateDir, std::time_t now);

private:
    void refilter() const;
    bool rowMatches(const std::string& text) const;

    std::deque<TranscriptRow> rows_;
    uint64_t added_ = 0;

    // The filter's cache: the needle as given and in lower case, and the rows it has seen.
    mutable std::vector<std::size_t> filtered_;
    mutable std::string cachedNeedle_;
    mutable std::string lowerNeedle_;
    mutable uint64_t cachedAdded_ = 0;
    mutable std::size_t cachedSize_ = 0;
    mutable bool cacheValid_ = false;
};

}  // namespace ROZUdeduz::Console
