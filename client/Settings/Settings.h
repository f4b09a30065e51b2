#pragma once

// What the client remembers between runs: the servers used lately, the last user name per server,
// and the player's choices of the "Settings" window. A plain record with the few rules that keep it
// sane (the recent list is newest first, at most RECENT_SERVERS_MAX long, one entry per server; a
// server's host is compared ignoring the case of ASCII letters). There is deliberately no place for
// a password: credentials live in the Game's memory for one run only. Reading and writing the file
// is SettingsStore's job.
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace ROZUdeduz::Settings {

inline constexpr std::size_t RECENT_SERVERS_MAX = 10;
inline constexpr int VOLUME_MIN = 0;
inline constexpr int VOLUME_MAX = 128;  // the mixer's full volume
inline constexpr double UI_SCALE_MIN = 1.0;
inline constexpr double UI_SCALE_MAX = 2.0;
inline constexpr std::size_t HOST_MAX_BYTES = 255;
inline constexpr std::size_t USER_NAME_MAX_BYTES = 63;  // what the login field holds
inline constexpr std::size_t MENTION_WORDS_MAX = 50;
inline constexpr std::size_t MENTION_WORD_MAX_BYTES = 64;

struct ServerAddress {
    std::string host;  // as the player typed it (the newest spelling wins)
    uint16_t port = 0;
    bool operator==(const ServerAddress&) const = default;
};

// A host the client can keep: 1 to HOST_MAX_BYTES bytes of UTF-8 without spaces or control
// characters. A port must be 1 to 65535.
bool validHost(std::string_view host);
// A user name the client can keep: 1 to USER_NAME_MAX_BYTES bytes of UTF-8 without control characters.
bool validUserName(std::string_view user);
// A word the mention rule can use: 1 to MENTION_WORD_MAX_BYTES bytes of UTF-8 without control characters,
// not only spaces.
bool validMentionWord(std::string_view word);

// The same server: equal ports and hosts equal but for the case of ASCII letters.
bool sameServer(std::string_view hostA, uint16_t portA, std::string_view hostB, uint16_t portB);

// "host:port" with the host's ASCII letters lowered ("[host]:port" when the host holds a ':', as an
// IPv6 address does): the key of last_users.
std::string serverKey(std::string_view host, uint16_t port);
// The reverse of serverKey; false for a text serverKey cannot have made from a valid host and port.
bool parseServerKey(std::string_view key, std::string& host, uint16_t& port);

// The servers used lately, newest first, one entry per server, at most RECENT_SERVERS_MAX.
class RecentServers {
public:
    // Puts the server at the front: an entry for the same server moves there (taking this spelling
    // of the host), the oldest entry beyond the cap is dropped. An invalid host or port 0 changes
    // nothing. True when the list holds the server now.
    bool use(std::string_view host, uint16_t port);
    const std::vector<ServerAddress>& entries() const { return entries_; }
    bool empty() const { return entries_.empty(); }
    void clear() { entries_.clear(); }
    bool operator==(const RecentServers&) const = default;

private:
    std::vector<ServerAddress> entries_;
};

// What is spoken aloud (speech-dispatcher): whether, how fast, and which kinds of rows.
inline constexpr int SPEECH_RATE_MIN = -100;
inline constexpr int SPEECH_RATE_MAX = 100;
struct SpeechSettings {
    bool enabled = false;
    int rate = 0;            // SPEECH_RATE_MIN .. SPEECH_RATE_MAX; 0 is the voice's own rate
    bool interrupt = false;  // a new row interrupts the one being spoken (false: it waits after it)
    bool answers = true;     // the server's answers to commands
    bool chat = true;        // chat lines with their senders
    bool server = true;      // the server's other rows (the welcome)
    bool problems = true;    // the client's rows that report a problem
    bool local = true;       // the client's answers to its own commands
    bool screens = true;     // connecting, connected, disconnected, the reconnect countdown, certificates
    bool operator==(const SpeechSettings&) const = default;
};

struct Settings {
    RecentServers recent_servers;
    std::map<std::string, std::string> last_users;  // serverKey(host, port) -> user name
    bool remember_user_name = true;                 // the login window's "Remember user name"
    int master_volume = VOLUME_MAX;                 // VOLUME_MIN .. VOLUME_MAX
    bool mute = false;
    double ui_scale = UI_SCALE_MIN;  // UI_SCALE_MIN .. UI_SCALE_MAX, a factor on every font size
    bool map_names = false;          // "Show names" of the three map views at the start of a run
    bool history_enabled = true;     // the command history is kept in its file
    bool record_sessions = false;    // "Record sessions": every login is recorded to a .orbrec file
    bool high_contrast = false;      // the high-contrast theme instead of the default one
    SpeechSettings speech;
    // Talk: "chat.log" opens by itself at the first chat line of a login (cleared when the player
    // closes it, set when the player opens it); times shown in "chat.log" and in "log.txt"; server
    // rows other than chat can be mentions; the player's own mention words.
    bool chat_open_on_chat = true;
    bool chat_times = true;
    bool transcript_times = false;
    bool mention_server_rows = false;
    std::vector<std::string> mention_words;

    // The user name last used with the server ("" when none).
    std::string lastUser(std::string_view host, uint16_t port) const;
    // Keeps `user` as the server's last user name; an invalid host, port or user name changes nothing.
    void rememberUser(std::string_view host, uint16_t port, std::string_view user);
    void forgetUser(std::string_view host, uint16_t port);
    // A login was made: the server moves to the front of the recent list, and its user name is kept
    // when remember_user_name is set, forgotten otherwise.
    void noteLogin(std::string_view host, uint16_t port, std::string_view user);
    // A login was tried: its user name is kept (or forgotten) as noteLogin does; the recent list
    // waits until the login reaches the desktop (recent_servers.use then), so a server that never
    // answered is not offered again.
    void noteLoginAttempt(std::string_view host, uint16_t port, std::string_view user);

    bool operator==(const Settings&) const = default;
};

}  // namespace ROZUdeduz::Settings
