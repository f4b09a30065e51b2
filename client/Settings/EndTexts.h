#pragma once

// What the player reads when a connection ends: one pure function from what happened (the reason,
// the connection's own words, what the library said, the server) to a sentence or two that say
// what happened and what to do, in the player's terms rather than the resolver's or the TLS
// library's. Every such text lives here. The library's own words are kept apart, for the log and
// for whoever asks for the details; they are never the headline.
//
// Reasons this file does not know (added later) fall back on the connection's own message, with
// the time-out advice when the words say the server did not answer in time.
#include <cstdint>
#include <string>

#include "Settings/ReconnectPolicy.h"

namespace ROZUdeduz::Settings {

// What is known about the end of a connection.
struct EndFacts {
    EndReason reason = EndReason::LoggedOut;
    std::string message;  // the connection's own reason ("Failed to connect.", a kick's text)
    std::string detail;   // what the library reported, if anything ("Connection Error: resolve: ...")
    std::string host;     // the server the attempt went to
    uint16_t port = 0;
    bool reachedDesktop = false;  // the server had welcomed the player
};

struct EndText {
    std::string text;       // what the disconnected screen shows (a kick's text as the server gave it)
    std::string technical;  // the message and the library's words, for the details (may be empty)
};

EndText describeEnd(const EndFacts& facts);

// A refused login (the server turned the credentials away before the desktop, "Wrong password."):
// the login screen comes back with the reason in it instead of the disconnected screen.
bool endsAtLogin(EndReason reason, bool reachedDesktop);

}  // namespace ROZUdeduz::Settings
