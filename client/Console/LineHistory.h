#pragma once

// The command line's history in memory: the lines the player submitted (oldest first, newest
// `capacity` kept), the Up/Down walk through them and the Ctrl-R reverse search. It follows the
// shells players know: zsh/fish prefix recall (the text in the field when the walk starts is both
// the draft that Down past the newest brings back and the prefix every visited line begins with)
// and readline's incremental search. Everything handed out is a copy, so editing a recalled line
// never changes the stored one. Saving the lines to a file is HistoryStore's job.
#include <cstddef>
#include <deque>
#include <optional>
#include <string>
#include <vector>

namespace ROZUdeduz::Console {

inline constexpr std::size_t HISTORY_MAX_LINES = 1000;  // newest lines kept
inline constexpr std::size_t COMMAND_MAX_BYTES = 1000;  // longest line the field takes

class LineHistory {
public:
    explicit LineHistory(std::size_t capacity = HISTORY_MAX_LINES);

    // Stores `line` unless it is empty, begins with a space (the shell convention for "don't keep
    // this") or equals the newest stored line. Drops the oldest beyond capacity. Ends any walk or
    // search. True when stored.
    bool add(const std::string& line);
    // Replaces every line (e.g. with the ones loaded from the file, newest last), keeping the newest
    // `capacity`. Ends any walk or search.
    void replaceAll(std::vector<std::string> lines);
    const std::deque<std::string>& lines() const { return lines_; }  // oldest first
    std::size_t capacity() const { return capacity_; }

    // Up/Down walk. The first older() of a walk remembers `fieldText` as the draft and as the
    // prefix; only lines beginning with the prefix are visited (all lines when it is empty). A line
    // equal to the one on show is skipped, so consecutive equal matches are visited once, and so is
    // a line equal to the draft, which would change nothing on screen (fish does the same).
    std::optional<std::string> older(const std::string& fieldText);  // next older match; nullopt when none (the field stays)
    std::optional<std::string> newer();  // next newer match; past the newest: the draft (the walk ends); nullopt when not walking
    bool walking() const { return walking_; }
    void endWalk() { walking_ = false; }  // the player edited the field or submitted it

    // Ctrl-R incremental reverse search: case-insensitive for ASCII letters, matches anywhere in
    // the line. Calling setSearchQuery() again with the same query changes nothing.
    void startSearch(const std::string& draft);  // remembers the draft; query empty, no match yet; ends any walk
    bool searching() const { return searching_; }
    // Finds the newest match at or older than the current match (readline: typing more keeps
    // searching backwards from the line on show); an empty query has no match and starts over from
    // the newest line.
    void setSearchQuery(const std::string& query);
    // Ctrl-R again: the next older match that differs from the one on show (stays on the current
    // match if none). With an empty query it takes up the query of the previous search, as
    // readline does.
    void searchOlder();
    const std::string& searchQuery() const { return query_; }
    std::optional<std::string> searchMatch() const;  // the found line, if any
    bool searchFailed() const;                       // query non-empty and nothing found (the UI shows "failing")
    std::string acceptSearch();                      // leaves the search; returns the found line (or the draft when nothing was found)
    std::string cancelSearch();                      // Ctrl-G: leaves the search; returns the draft

private:
    // Index of the newest line older than `end` that passes `matches` and differs from `skip`.
    template <typename Match>
    std::optional<std::size_t> findOlder(std::size_t end, const std::string* skip, Match matches) const;
    bool visitable(const std::string& line) const;  // in the walk: begins with the draft and is not the draft itself
    void endSearch();

    std::size_t capacity_;
    std::deque<std::string> lines_;

    bool walking_ = false;
    std::string draft_;          // the field's text when the walk began, and the walk's prefix
    std::size_t walkIndex_ = 0;  // index of the line on show; lines_.size() while the draft is shown
    std::string shown_;          // the text on show (the draft at first)

    bool searching_ = false;
    std::string searchDraft_;
    std::string query_;
    std::string lastQuery_;             // the query of the previous search, for Ctrl-R Ctrl-R
    std::optional<std::size_t> match_;  // index of the found line
    std::size_t searchEnd_ = 0;         // a changed query searches lines older than this index
};

}  // namespace ROZUdeduz::Console
