/*
 * Appends chat rows to a bounded deque, searches them by folded text, and turns the first row
 * after beginSession() into a single request to open the window, which takeOpenRequest() hands out
 * and clears.
 */
#include "Chat/ChatLog.h"

#include "Chat/MentionRule.h"

namespace ROZUdeduz::Chat {

void ChatLog::add(ChatRow row) {
    rows_.push_back(std::move(row));
    if (rows_.size() > CHAT_MAX_ROWS) rows_.pop_front();
    ++added_;
    if (!rows_.back().own) ++unread_;
    if (openOnFirstRow_ && !openAsked_) openPending_ = true;
    // Set even while opening is switched off, so switching it on later in the same login does not
    // open the window at some later row.
    openAsked_ = true;
}

std::vector<std::size_t> ChatLog::filtered(const std::string& needle) const {
    std::vector<std::size_t> out;
    out.reserve(rows_.size());
    const std::u32string key = MentionRule::folded(needle);
    for (std::size_t i = 0; i < rows_.size(); ++i) {
        if (key.empty()) {
            out.push_back(i);
            continue;
        }
        const ChatRow& row = rows_[i];
        if (MentionRule::folded(row.sender).find(key) != std::u32string::npos ||
            MentionRule::folded(row.text).find(key) != std::u32string::npos) {
            out.push_back(i);
        }
    }
    return out;
}

bool ChatLog::takeOpenRequest() {
    const bool open = openPending_ && openOnFirstRow_;
    openPending_ = false;
    return open;
}

}  // namespace ROZUdeduz::Chat
