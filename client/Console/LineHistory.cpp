/*
 * Keeps submitted lines in a bounded deque and lets two cursors move through it, the Up/Down walk
 * and the reverse search. Both go back through findOlder(), which scans by index, and starting a
 * search ends the walk. The cursors hold indexes into lines_, so add() and replaceAll() end both
 * before they touch the lines.
 */
#include "Console/LineHistory.h"

#include <algorithm>
#include <utility>

#include "TextRules.h"

namespace ROZUdeduz::Console {

using Text::containsIgnoringCase;

LineHistory::LineHistory(std::size_t capacity) : capacity_(capacity) {}

bool LineHistory::add(const std::string& line) {
    endWalk();
    endSearch();
    if (line.empty() || line.front() == ' ') return false;
    if (!lines_.empty() && lines_.back() == line) return false;
    // Without this the loop below would drop the new line again and the result would still be
    // true.
    if (capacity_ == 0) return false;
    lines_.push_back(line);
    while (lines_.size() > capacity_) lines_.pop_front();
    return true;
}

void LineHistory::replaceAll(std::vector<std::string> lines) {
    endWalk();
    endSearch();
    lines_.clear();
    // With 1200 lines and a capacity of 1000 the first 200, the oldest, are skipped.
    const std::size_t skip = lines.size() > capacity_ ? lines.size() - capacity_ : 0;
    for (auto it = lines.begin() + static_cast<std::ptrdiff_t>(skip); it != lines.end(); ++it) lines_.push_back(std::move(*it));
}

template <typename Match>
std::optional<std::size_t> LineHistory::findOlder(std::size_t end, const std::string* skip, Match matches) const {
    // The line at `end` itself is not looked at: 3 checks the indexes 2, 1 and 0, and 0 checks
    // nothing.
    for (std::size_t i = std::min(end, lines_.size()); i-- > 0;) {
        if (skip && lines_[i] == *skip) continue;
        if (matches(lines_[i])) return i;
    }
    return std::nullopt;
}

bool LineHistory::visitable(const std::string& line) const { return line != draft_ && line.starts_with(draft_); }

std::optional<std::string> LineHistory::older(const std::string& fieldText) {
    const bool starting = !walking_;
    if (starting) {
        draft_ = fieldText;
        shown_ = fieldText;
        walkIndex_ = lines_.size();
    }
    // With "look", "say hi", "look", "list" stored and "l" typed, the calls give index 3, then 2;
    // a third skips index 0 as equal to the line on show and gives nothing.
    const auto found = findOlder(walkIndex_, &shown_, [&](const std::string& line) { return visitable(line); });
    if (!found) {
        if (starting) walking_ = false;  // nothing changed: the next Up starts afresh
        return std::nullopt;
    }
    walking_ = true;
    walkIndex_ = *found;
    shown_ = lines_[*found];
    return shown_;
}

std::optional<std::string> LineHistory::newer() {
    if (!walking_) return std::nullopt;
    for (std::size_t i = walkIndex_ + 1; i < lines_.size(); ++i) {
        if (lines_[i] == shown_ || !visitable(lines_[i])) continue;
        walkIndex_ = i;
        shown_ = lines_[i];
        return shown_;
    }
    walking_ = false;
    return draft_;
}

void LineHistory::startSearch(const std::string& draft) {
    endWalk();
    searching_ = true;
    searchDraft_ = draft;
    query_.clear();
    match_.reset();
    searchEnd_ = lines_.size();
}

void LineHistory::setSearchQuery(const std::string& query) {
    if (!searching_) return;
    query_ = query;
    if (query_.empty()) {
        match_.reset();
        searchEnd_ = lines_.size();
        return;
    }
    // searchEnd_ is one past the match, so a longer query tests the line on show first: after a
    // match at 4 the scan begins at 4 again.
    match_ = findOlder(searchEnd_, nullptr, [&](const std::string& line) { return containsIgnoringCase(line, query_); });
    // On failure the position stays, so taking letters back finds the line that was on show.
    if (match_) searchEnd_ = *match_ + 1;
}

void LineHistory::searchOlder() {
    if (!searching_) return;
    if (query_.empty()) {
        if (!lastQuery_.empty()) setSearchQuery(lastQuery_);
        return;
    }
    if (!match_) return;
    const std::string current = lines_[*match_];
    const auto found = findOlder(*match_, &current, [&](const std::string& line) { return containsIgnoringCase(line, query_); });
    if (!found) return;
    match_ = found;
    searchEnd_ = *found + 1;
}

std::optional<std::string> LineHistory::searchMatch() const {
    if (!searching_ || !match_) return std::nullopt;
    return lines_[*match_];
}

bool LineHistory::searchFailed() const { return searching_ && !query_.empty() && !match_; }

std::string LineHistory::acceptSearch() {
    if (!searching_) return {};
    // Copied before endSearch(), which clears match_.
    std::string result = match_ ? lines_[*match_] : searchDraft_;
    endSearch();
    return result;
}

std::string LineHistory::cancelSearch() {
    if (!searching_) return {};
    std::string result = searchDraft_;
    endSearch();
    return result;
}

void LineHistory::endSearch() {
    // An empty query is not kept, so leaving a search before typing does not lose the query that
    // searchOlder() can take up.
    if (searching_ && !query_.empty()) lastQuery_ = query_;
    searching_ = false;
    query_.clear();
    match_.reset();
}

}  // namespace ROZUdeduz::Console
