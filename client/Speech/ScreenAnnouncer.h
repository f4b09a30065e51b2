#pragma once

// The changes of screen a player who cannot see it must hear: connecting, connected, disconnected
// (with its reason; a kick is urgent), the reconnect countdown's start and end, and a server whose
// certificate needs the player's word. Fed what is shown once per frame; says each change once.
#include <string>
#include <vector>

namespace ROZUdeduz::Speech {

enum class Screen { Login, Connecting, Desktop, Disconnected, Other };

struct ShownScreen {
    Screen screen = Screen::Login;
    std::string disconnectMessage;  // the disconnected screen's reason
    bool kicked = false;            // the connection ended by a kick
    bool reconnecting = false;      // an automatic reconnect series waits or runs
    int reconnectSeconds = 0;       // until its next try
    int reconnectAttempt = 0;
    int reconnectMax = 0;
    bool unknownServer = false;  // the certificate prompt of an unknown server is shown
    bool changedServer = false;  // the warning of a changed certificate is shown
    std::string fingerprint;     // "SHA256:..." of the certificate shown
    std::string server;          // "host:port"
    bool operator==(const ShownScreen&) const = default;
};

struct Announcement {
    std::string text;
    bool urgent = false;
    bool operator==(const Announcement&) const = default;
};

// The fingerprint as read aloud: the first 8 hex digits after "SHA256:" one by one.
std::string spokenFingerprintStart(const std::string& fingerprint);

class ScreenAnnouncer {
public:
    std::vector<Announcement> update(const ShownScreen& now);

private:
    ShownScreen last_;
    bool first_ = true;
};

}  // namespace ROZUdeduz::Speech
