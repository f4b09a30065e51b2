#pragma once

// What the login screen and the disconnected screen allow, as rules without a window: which user
// names go to the server at all, and when "Reconnect" is worth offering.
#include <optional>
#include <string_view>

#include "Settings/ReconnectPolicy.h"

namespace ROZUdeduz::Settings {

// A user name the login screen sends: anything but nothing or blanks only.
bool acceptableUserName(std::string_view name);

// How the last connection ended, as far as the disconnected screen cares.
struct LastEnd {
    EndReason reason = EndReason::LoggedOut;
    bool reachedDesktop = false;
};

// Whether "Reconnect" (the same server and credentials again) is offered: only when a login was
// made this run, and not after a refusal of the login itself (the server turned the credentials
// away before the desktop, "Wrong password." for one), which the same credentials would only repeat.
// After a kick from the desktop it stays: a server that restarts in order kicks its players.
bool offersReconnect(bool credentialsHeld, const std::optional<LastEnd>& last);

}  // namespace ROZUdeduz::Settings
