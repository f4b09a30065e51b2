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

void Transcript::markLast(std::optional<uint32_t> colour, bool gagged) {
    if (rows_.empty()) return;
    rows_.back().colour = colour;
    rows_.back().gagged = gagged;
}

void Transcript::add(const std::string& command, const std::string& output, RowKind kind) {
    std::string text;
    text.reserve(command.size() + 2 + output.size());
    text += command;
    text += ": ";
    text += output;
    rows_.push_back(TranscriptRow{std::move(text), kindOf(command, kind), std::nullopt, false});
    if (rows_.size() > TRANSCRIPT_MAX_ROWS) rows_.pop_front();
    ++added_;
}

const std::vector<std::size_t>& Transcript::filtered(const std::string& needle) const {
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
        const std::size_t dropped = cachedSize_ - kept;
        if (dropped > 0) {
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

bool Transcript::save(const fs::path& file, std::string& error) const {
    if (file.empty()) {
        error = "no file to write to (neither XDG_STATE_HOME nor HOME is set)";
        return false;
    }
    if (file.has_parent_path() && !ensureDirectory(file.parent_path(), error)) return false;
    std::size_t size = 0;
    for (const TranscriptRow& row : rows_) size += row.text.size() + 1;
    std::string contents;
    contents.reserve(size);
    for (const TranscriptRow& row : rows_) {
        contents += row.text;
        // A row that ends in a line feed shows no empty line after it, and writes none.
        if (row.text.empty() || row.text.back() != '\n') contents += '\n';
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
    for (int n = 2; n < 10000 && fs::exists(fs::symlink_status(candidate, ec)); ++n) {
        candidate = folder / (base + "-" + std::to_string(n) + ".log");
    }
    return candidate;
}

}  // namespace ROZUdeduz::Console
