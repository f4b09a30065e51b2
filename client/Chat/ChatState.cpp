/*
 * Sorts arriving rows into chat lines and server rows, asks the mention rule about their text, and
 * lets the attention policy decide whether a mention deserves an alert. markRow() is the entry for
 * stream rows: it dispatches on the row's kind and writes the mention flag back into the row. Chat
 * lines are also kept in the log; server rows are not.
 */
#include "Chat/ChatState.h"

#include "Console/RowStream.h"

namespace ROZUdeduz::Chat {

bool AttentionPolicy::mention(bool windowFocused, uint64_t nowMs) {
    if (windowFocused) {
        inBurst_ = false;
        return false;
    }
    // The gap runs from the latest mention, not from the last alert: mentions at 0, 20000 and
    // 40000 ms raise one alert, as both gaps are under 30000. The order test keeps the unsigned
    // subtraction from wrapping.
    const bool sameBurst = inBurst_ && nowMs >= lastMentionMs_ && nowMs - lastMentionMs_ < BURST_GAP_MS;
    inBurst_ = true;
    lastMentionMs_ = nowMs;
    if (sameBurst) return false;
    ++requests_;
    return true;
}

void AttentionPolicy::focusChanged(bool windowFocused) {
    if (windowFocused) inBurst_ = false;
}

void ChatState::beginLogin(std::string_view userName) {
    rule_.setPlayerName(userName);
    log_.beginSession();
}

void ChatState::setServerName(std::string_view name) {
    if (!name.empty()) rule_.setPlayerName(name);
}

Arrival ChatState::chatLine(const std::string& sender, const std::string& text, bool own, TimePoint when, bool windowFocused,
                            uint64_t nowMs) {
    Arrival arrival;
    arrival.own = own || rule_.isPlayer(sender);
    // Own lines are ruled out before matching, so players who type their own name are not alerted.
    arrival.mention = !arrival.own && rule_.matches(text);
    if (arrival.mention) arrival.attention = attention_.mention(windowFocused, nowMs);
    log_.add(ChatRow{when, sender, text, arrival.own, arrival.mention});
    return arrival;
}

Arrival ChatState::serverRow(const std::string& text, bool windowFocused, uint64_t nowMs) {
    Arrival arrival;
    arrival.mention = serverRows_ && rule_.matches(text);
    if (arrival.mention) arrival.attention = attention_.mention(windowFocused, nowMs);
    return arrival;
}

Arrival ChatState::markRow(Console::StreamRow& row, TimePoint when, bool windowFocused, uint64_t nowMs) {
    if (!row.fromServer || !row.logged) return {};
    const Arrival arrival = row.kind == Console::RowKind::Chat ? chatLine(row.command, row.output, row.own, when, windowFocused, nowMs)
                                                               : serverRow(row.output, windowFocused, nowMs);
    row.mention = arrival.mention;
    return arrival;
}

}  // namespace ROZUdeduz::Chat
