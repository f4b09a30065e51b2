#pragma once

// The session's transcript: every row added to the command log this run, the newest
// TRANSCRIPT_MAX_ROWS of them kept in memory, each with the kind the log colours it by. Rows are
// kept as received (server texts included) and are only ever written out as data, never used as
// a format string. The filter is cached and follows new rows without a full pass, so a window can
// ask for it every frame.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <deque>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace ROZUdeduz::Console {

enum class RowKind { Acknowledged, Refused, Chat, Error, Other };

using TimePoint = std::chrono::system_clock::time_point;

struct TranscriptRow {
    std::string text;
    RowKind kind;
    TimePoint time{};                // when the row was added
    bool mention = false;            // names the player (drawn highlighted, marked in saved transcripts)
    std::optional<uint32_t> colour;  // 0xRRGGBB from an automation highlight
    bool gagged = false;             // hidden from "cmd.exe" by an automation gag
};

// "HH:MM:SS" of `time` in local time.
std::string clockTime(TimePoint time);

inline constexpr std::size_t TRANSCRIPT_MAX_ROWS = 10000;

class Transcript {
public:
    // One row as the command log shows it: command + ": " + output (output may hold line feeds).
    // Kind: command "[*]" -> Acknowledged, "[ ]" -> Refused, "Error" -> Error, otherwise `kind` as
    // given (Chat for chat rows). Keeps the newest TRANSCRIPT_MAX_ROWS rows.
    // Each row keeps the time it was added (the clock's, the system clock unless a test sets one).
    void add(const std::string& command, const std::string& output, RowKind kind = RowKind::Other, bool mention = false);
    void setClock(std::function<TimePoint()> clock) { clock_ = std::move(clock); }
    const std::deque<TranscriptRow>& rows() const { return rows_; }
    // Forgets every row (a replay going back to its start); addedCount() still grows.
    void clear() {
        rows_.clear();
        cacheValid_ = false;
        ++added_;
    }
    // How automation styled the newest row.
    void markLast(std::optional<uint32_t> colour, bool gagged);

    // Indexes into rows() of the rows containing `needle` (ASCII case-insensitive substring; empty
    // needle: all rows). The answer is kept until the needle or the rows change; new rows are
    // searched alone, and rows dropped at the bound are taken off the front.
    const std::vector<std::size_t>& filtered(const std::string& needle) const;

    // Rows ever added (changes whenever rows() does).
    uint64_t addedCount() const { return added_; }

    struct SaveOptions {
        bool createFolders = true;  // make the file's missing folders
        bool overwrite = true;      // replace a file that exists (else refused)
    };
    // Writes every row to `file`, replacing the file at once: one line per line of a row (a row's
    // own final line feed is not doubled), each beginning with the row's time ("HH:MM:SS ", local
    // time) and, for a row that names the player, "[mention] "; the rest is the row's bytes as
    // received. False with a reason on failure (a missing folder or an existing file the options
    // do not allow); the rows in memory are untouched either way.
    bool save(const std::filesystem::path& file, std::string& error) const { return save(file, error, SaveOptions{}); }
    bool save(const std::filesystem::path& file, std::string& error, const SaveOptions& options) const;

    // <stateDir>/logs/orbitra-YYYYMMDD-HHMMSS.log for the local time `now`, with -2, -3, ... before
    // the extension while that name is taken. Empty when `stateDir` is empty.
    static std::filesystem::path defaultSavePath(const std::filesystem::path& stateDir, std::time_t now);

private:
    void refilter() const;
    bool rowMatches(const std::string& text) const;

    std::deque<TranscriptRow> rows_;
    uint64_t added_ = 0;
    std::function<TimePoint()> clock_;

    // The filter's cache: the needle as given and in lower case, and the rows it has seen.
    mutable std::vector<std::size_t> filtered_;
    mutable std::string cachedNeedle_;
    mutable std::string lowerNeedle_;
    mutable uint64_t cachedAdded_ = 0;
    mutable std::size_t cachedSize_ = 0;
    mutable bool cacheValid_ = false;
};

}  // namespace ROZUdeduz::Console
