/*
 * Holds a bounded log of rows, answers which of them contain a needle, and writes them out as
 * text. Rows enter through add, which drops the oldest one past the bound and counts the addition
 * in added_. The filter compares that count with the one it last saw to learn how many rows are
 * new, so code that adds or drops rows must keep the count in step. Saving builds one string and
 * hands it to writeFileAtomically.
 */
#include "Console/Transcript.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <string_view>
#include <system_error>

#include "Console/StateFiles.h"
#include "TextRules.h"

namespace ROZUdeduz::Console {

namespace fs = std::filesystem;

namespace {

// Copies `text` into `out` with ASCII letters in lower case; `out` keeps its buffer between rows.
void lowerInto(std::string_view text, std::string& out) {
    out.resize(text.size());
    std::transform(text.begin(), text.end(), out.begin(), [](char c) { return Text::lowerAscii(c); });
}

RowKind kindOf(const std::string& command, RowKind given) {
    if (command == "[*]") return RowKind::Acknowledged;
    if (command == "[ ]") return RowKind::Refused;
    if (command == "Error") return RowKind::Error;
    return given;
}

}  // namespace

// A time that cannot be converted or formatted gives dashes of the same width, so saved lines
// still align.
std::string clockTime(TimePoint time) {
    const std::time_t seconds = std::chrono::system_clock::to_time_t(time);
    std::tm local{};
    char text[16];
    if (!::localtime_r(&seconds, &local) || std::strftime(text, sizeof text, "%H:%M:%S", &local) == 0) return "--:--:--";
    return text;
}

// added_ stays as it is: the filter looks at the text alone, so colour and gag cannot change its
// answer.
void Transcript::markLast(std::optional<uint32_t> colour, bool gagged) {
    if (rows_.empty()) return;
    rows_.back().colour = colour;
    rows_.back().gagged = gagged;
}

void Transcript::add(const std::string& command, const std::string& output, RowKind kind, bool mention) {
    std::string text;
    text.reserve(command.size() + 2 + output.size());
    text += command;
    text += ": ";
    text += output;
    const TimePoint now = clock_ ? clock_() : std::chrono::system_clock::now();
    rows_.push_back(TranscriptRow{std::move(text), kindOf(command, kind), now, mention, std::nullopt, false});
    if (rows_.size() > TRANSCRIPT_MAX_ROWS) rows_.pop_front();
    ++added_;
}

const std::vector<std::size_t>& Transcript::filtered(const std::string& needle) const {
    // cacheValid_ is needed beside the comparison: an empty first needle equals the initial
    // cachedNeedle_, and clear() empties the rows while leaving the old needle in place.
    if (!cacheValid_ || needle != cachedNeedle_) {
        cachedNeedle_ = needle;
        lowerInto(needle, lowerNeedle_);
        filtered_.clear();
        cachedSize_ = 0;
        cachedAdded_ = added_;
        refilter();
        cacheValid_ = true;
        return filtered_;
    }
    if (added_ == cachedAdded_) return filtered_;

    const uint64_t fresh = added_ - cachedAdded_;
    if (fresh >= rows_.size()) {
        // Every row now held is new.
        filtered_.clear();
        cachedSize_ = 0;
    } else {
        // The rows seen before are the first (size - fresh) now held; the bound dropped the rest.
        const std::size_t kept = rows_.size() - static_cast<std::size_t>(fresh);
        // With 10000 rows seen and 3 added at the bound, fresh is 3, kept 9997 and dropped 3.
        // Cached indexes 1, 3 and 8 become 0 and 5: the 1 is erased, the others move down by 3.
        // Below the bound dropped is 0.
        const std::size_t dropped = cachedSize_ - kept;
        if (dropped > 0) {
            // The binary search relies on filtered_ being ascending, which refilter keeps by
            // appending in row order.
            const auto firstKept = std::lower_bound(filtered_.begin(), filtered_.end(), dropped);
            filtered_.erase(filtered_.begin(), firstKept);
            for (std::size_t& index : filtered_) index -= dropped;
        }
        cachedSize_ = kept;
    }
    cachedAdded_ = added_;
    refilter();
    return filtered_;
}

// Appends the matching rows from cachedSize_ on and marks every row as seen.
void Transcript::refilter() const {
    if (lowerNeedle_.empty()) {
        for (std::size_t i = cachedSize_; i < rows_.size(); ++i) filtered_.push_back(i);
    } else {
        std::string lowered;
        for (std::size_t i = cachedSize_; i < rows_.size(); ++i) {
            lowerInto(rows_[i].text, lowered);
            if (lowered.find(lowerNeedle_) != std::string::npos) filtered_.push_back(i);
        }
    }
    cachedSize_ = rows_.size();
}

bool Transcript::save(const fs::path& file, std::string& error, const SaveOptions& options) const {
    if (file.empty()) {
        error = "no file to write to (neither XDG_STATE_HOME nor HOME is set)";
        return false;
    }
    std::error_code ec;
    // symlink_status looks at the link itself, so a dangling link also counts as an existing file.
    if (!options.overwrite && fs::exists(fs::symlink_status(file, ec))) {
        error = file.string() + " already exists (savelog! " + file.string() + " replaces it)";
        return false;
    }
    if (options.createFolders) {
        if (file.has_parent_path() && !ensureDirectory(file.parent_path(), error)) return false;
    } else if (file.has_parent_path() && !fs::is_directory(file.parent_path(), ec)) {
        error = "no folder " + file.parent_path().string();
        return false;
    }
    static constexpr std::string_view MENTION_MARK = "[mention] ";
    std::size_t size = 0;
    // Ten is the eight characters of the time, a space and a line feed. A row of several lines
    // needs more, and the string can still grow.
    for (const TranscriptRow& row : rows_) size += row.text.size() + 10 + (row.mention ? MENTION_MARK.size() : 0);
    std::string contents;
    contents.reserve(size);
    for (const TranscriptRow& row : rows_) {
        std::string prefix = clockTime(row.time) + ' ';
        if (row.mention) prefix += MENTION_MARK;
        // Every line of the row begins with its time; a row that ends in a line feed shows no empty
        // line after it, and writes none.
        std::string_view rest = row.text;
        // The body runs before the test, so each row writes at least one line. A blank line inside
        // a row is kept and gets its own time.
        do {
            const std::size_t end = rest.find('\n');
            contents += prefix;
            contents += rest.substr(0, end);
            contents += '\n';
            rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
        } while (!rest.empty());
    }
    return writeFileAtomically(file, contents, error);
}

fs::path Transcript::defaultSavePath(const fs::path& stateDir, std::time_t now) {
    if (stateDir.empty()) return {};
    std::tm local{};
    if (!::localtime_r(&now, &local)) local = std::tm{};
    char stamp[32];
    if (std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local) == 0) stamp[0] = '\0';
    const fs::path folder = stateDir / "logs";
    const std::string base = std::string("orbitra-") + stamp;
    fs::path candidate = folder / (base + ".log");
    // A dangling link counts as taken: writing through it would go somewhere else.
    std::error_code ec;
    // The first repeat is named -2 and the search stops at -9999. Nothing is created here, so the
    // name is free only as of this check.
    for (int n = 2; n < 10000 && fs::exists(fs::symlink_status(candidate, ec)); ++n) {
        candidate = folder / (base + "-" + std::to_string(n) + ".log");
    }
    return candidate;
}

}  // namespace ROZUdeduz::Console
