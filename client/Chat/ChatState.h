#pragma once

// What the client knows about talk: the mention rule with the player's name, the chat log of
// "chat.log", and when to ask for the player's attention. The Game hands it each chat line and
// server row as it arrives and does what the answer says (asks the window manager for attention,
// plays the "alert" sound); the UI reads the log. No SDL, no UI library.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "Chat/ChatLog.h"
#include "Chat/MentionRule.h"

namespace ROZUdeduz::Console {
struct StreamRow;
}

namespace ROZUdeduz::Chat {

// Mentions that arrive while the client's window has no focus ask for attention once per burst: at
// the first mention, and again only after the window has had the focus or after BURST_GAP_MS
// without a mention.
class AttentionPolicy {
public:
    static constexpr uint64_t BURST_GAP_MS = 30000;

    // A mention arrived at `nowMs`: true when the window should ask for attention (and the alert play).
    bool mention(bool windowFocused, uint64_t nowMs);
    // The window gained or lost the focus.
    void focusChanged(bool windowFocused);
    // Attention requests so far.
    uint64_t requests() const { return requests_; }

private:
    bool inBurst_ = false;
    uint64_t lastMentionMs_ = 0;
    uint64_t requests_ = 0;
};

struct Arrival {
    bool mention = false;    // the row names the player
    bool own = false;        // the player sent it
    bool attention = false;  // ask for attention and play the alert now
};

class ChatState {
public:
    // A login with this user name: the player's name until the server tells another, and the chat
    // window may open by itself again.
    void beginLogin(std::string_view userName);
    // The name the server gave the player.
    void setServerName(std::string_view name);
    const std::string& playerName() const { return rule_.playerName(); }

    void setWords(const std::vector<std::string>& words) { rule_.setWords(words); }
    // Whether server rows (acknowledgements, the welcome) can be mentions too (off by default).
    void setServerRowMentions(bool on) { serverRows_ = on; }
    bool serverRowMentions() const { return serverRows_; }
    const MentionRule& rule() const { return rule_; }

    // A chat line arrived (`own`: the server says the player sent it). Kept in the log.
    Arrival chatLine(const std::string& sender, const std::string& text, bool own, TimePoint when, bool windowFocused, uint64_t nowMs);
    // A row from the server other than chat: a mention only when server rows count.
    Arrival serverRow(const std::string& text, bool windowFocused, uint64_t nowMs);
    // A row of the row stream as it is handed out, whatever fed it (the connection or a replay): a
    // chat line (chatLine) or another row the server sent (serverRow) gets its mention flag set;
    // the client's own rows and rows not logged (a kick's reason) are left alone.
    Arrival markRow(Console::StreamRow& row, TimePoint when, bool windowFocused, uint64_t nowMs);
    void focusChanged(bool windowFocused) { attention_.focusChanged(windowFocused); }

    ChatLog& log() { return log_; }
    const ChatLog& log() const { return log_; }
    const AttentionPolicy& attention() const { return attention_; }

private:
    MentionRule rule_;
    ChatLog log_;
    AttentionPolicy attention_;
    bool serverRows_ = false;
};

}  // namespace ROZUdeduz::Chat
