#pragma once

// What the client says aloud and how: which rows are spoken (by kind, as the player chose), whether
// a row interrupts the one being spoken or waits after it, the text cleaned of colour codes and
// control characters, and identical rows of one burst said once with a count. No sound, no
// sockets: SpeechOutput does the speaking.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ROZUdeduz::Speech {

inline constexpr int RATE_MIN = -100;  // speech-dispatcher's range of rates; 0 is the voice's own
inline constexpr int RATE_MAX = 100;
inline constexpr std::size_t SPOKEN_TEXT_MAX_BYTES = 2000;  // a longer row is cut (and says so)

// What a row is, as far as speaking it goes.
enum class Kind {
    Answer,   // the server's answer to a command ("[*]" done, "[ ]" refused)
    Chat,     // a chat line, with its sender
    Server,   // other rows from the server (the welcome)
    Problem,  // the client's own rows that report a problem
    Local,    // the client's answers to its own commands (help, #speech, savelog)
    Screen,   // a change of screen the player must know (connecting, disconnected...)
    Echo,     // what the player typed: never spoken
};

// The player's choices ("Settings", settings.toml).
struct Preferences {
    bool enabled = false;
    int rate = 0;                // RATE_MIN .. RATE_MAX
    bool interrupt = false;      // a new row interrupts the one being spoken (default: it queues)
    bool speak_answers = true;   // Kind::Answer
    bool speak_chat = true;      // Kind::Chat
    bool speak_server = true;    // Kind::Server
    bool speak_problems = true;  // Kind::Problem
    bool speak_local = true;     // Kind::Local
    bool speak_screens = true;   // Kind::Screen
    bool operator==(const Preferences&) const = default;

    bool speaks(Kind kind) const;
};

// The kind of a command-log row: its command part as the log shows it ("[*]", "Server", a chat
// sender...) and whether the log took it for chat.
Kind classifyRow(std::string_view command, std::string_view output, bool chat);

// The text of a row as it is said: ANSI/VT escape sequences (colour codes) removed, other control
// characters and line breaks made spaces, runs of spaces made one, cut to SPOKEN_TEXT_MAX_BYTES
// on a character boundary. Bytes that are not UTF-8 are left out.
std::string speakableText(std::string_view text);

// The sentence said for a row: "[*]"/"[ ]" answers as "Done"/"Refused", chat as "sender says text".
std::string rowSentence(std::string_view command, std::string_view output, Kind kind);

// One thing to say.
struct Utterance {
    std::string text;
    bool interrupt = false;  // stop what is being said (and what waits) first
    bool urgent = false;     // said with the highest priority
    bool operator==(const Utterance&) const = default;
};

// Collects what happens during one frame and gives it out in order once per frame.
class SpeechRules {
public:
    void setPreferences(const Preferences& preferences) { prefs_ = preferences; }
    const Preferences& preferences() const { return prefs_; }
    // A row of the command log. Ignored unless speech is on and its kind is chosen. `mention`: the
    // row names the player (the chat rules decided), so it is urgent.
    void row(std::string_view command, std::string_view output, bool chat, bool mention = false);
    // Something said for a kind of event (a screen change, a #speak text). `urgent` rows interrupt.
    void say(Kind kind, std::string_view text, bool urgent = false);

    // What to say now, in order: identical consecutive texts of the frame made one with
    // " (N times)"; a row interrupts when the player chose so or when it is urgent.
    std::vector<Utterance> take();

    // The texts spoken lately (newest last, at most HISTORY_MAX), for reading back.
    static constexpr std::size_t HISTORY_MAX = 200;
    const std::deque<std::string>& spoken() const { return history_; }
    uint64_t spokenTotal() const { return spokenTotal_; }

private:
    struct Pending {
        std::string text;
        bool urgent;
    };
    Preferences prefs_;
    std::vector<Pending> pending_;
    std::deque<std::string> history_;
    uint64_t spokenTotal_ = 0;
};

// Walks back through the rows spoken lately: "last" says the newest again, "previous" one older
// each time (stopping at the oldest); a new row starts the walk again from the newest.
class ReadBack {
public:
    // The text to say for "last row again", or nothing when there is none.
    std::optional<std::string> last(const SpeechRules& rules);
    // The text to say for "previous row", or nothing when there is none.
    std::optional<std::string> previous(const SpeechRules& rules);

private:
    void follow(const SpeechRules& rules);
    std::size_t back_ = 0;  // how far back the walk stands (0: at the newest)
    uint64_t seen_ = 0;     // rows spoken when the walk last moved
};

}  // namespace ROZUdeduz::Speech
