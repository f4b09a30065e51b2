#pragma once

// The chat rows of the session that "chat.log" shows: each with the time it arrived, its sender,
// its text, whether the player sent it and whether it names the player. Keeps the newest
// CHAT_MAX_ROWS. Counts the rows that arrived while the window was not being read (the unread count
// of its title), and asks once per login for the window to open at the first chat row. Texts are
// kept as received and only ever drawn or written as data. No SDL, no UI library.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

namespace ROZUdeduz::Chat {

using TimePoint = std::chrono::system_clock::time_point;

struct ChatRow {
    TimePoint time;
    std::string sender;
    std::string text;
    bool own = false;      // the player's own line
    bool mention = false;  // names the player or one of the player's words
};

inline constexpr std::size_t CHAT_MAX_ROWS = 5000;

class ChatLog {
public:
    void add(ChatRow row);
    const std::deque<ChatRow>& rows() const { return rows_; }
    // Rows ever added (changes whenever rows() does).
    uint64_t addedCount() const { return added_; }

    // Indexes into rows() of the rows whose sender or text holds `needle` (case ignored as the
    // mention rule ignores it; empty: every row).
    std::vector<std::size_t> filtered(const std::string& needle) const;

    // Rows of others added since the window was last read (the player's own lines are read).
    std::size_t unread() const { return unread_; }
    void markRead() { unread_ = 0; }

    // A new login: the next chat row may open the window again.
    void beginSession() { openAsked_ = false; }
    // Whether the window should open by itself at the first chat row of a login.
    void setOpenOnFirstRow(bool open) { openOnFirstRow_ = open; }
    bool openOnFirstRow() const { return openOnFirstRow_; }
    // True once per login, after the first chat row, while opening by itself is wanted.
    bool takeOpenRequest();

    // Forgets every row and the unread count (a replay going back to its start).
    void clear() {
        rows_.clear();
        unread_ = 0;
        ++added_;
    }

private:
    std::deque<ChatRow> rows_;
    uint64_t added_ = 0;
    std::size_t unread_ = 0;
    bool openOnFirstRow_ = true;
    bool openAsked_ = false;    // this login's first row has asked already
    bool openPending_ = false;  // asked and not yet taken
};

}  // namespace ROZUdeduz::Chat
