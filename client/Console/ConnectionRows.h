#pragma once

// The rows that tell a player coming back what happened to the connection while they were away:
// lost (with the reason), each reconnect try and how it ended, reconnected, kicked (with the
// server's reason), logged out, and the server not answering commands (and answering again). Each
// row names its local time, so that cmd.exe, log.txt and the transcript read as a timeline. All
// rows have the command "Connection"; the output is built here, once.
#include <cstdint>
#include <string>
#include <utility>

#include "Console/Transcript.h"

namespace ROZUdeduz::Console {

inline constexpr const char* CONNECTION_ROW_COMMAND = "Connection";

enum class ConnectionEventKind {
    Lost,            // a connection that had reached the desktop ended without being meant to
    ReconnectTry,    // a try of the reconnect series starts
    TryFailed,       // that try ended before the desktop
    Reconnected,     // a try reached the desktop
    Kicked,          // the server ended the session
    LoggedOut,       // the player logged out
    NotAnswering,    // a command has had no answer for a while
    AnsweringAgain,  // answers came again after NotAnswering
};

struct ConnectionEvent {
    ConnectionEvent(ConnectionEventKind kind, TimePoint time, std::string reason = {})
        : kind(kind), time(time), reason(std::move(reason)) {}

    ConnectionEventKind kind = ConnectionEventKind::Lost;
    TimePoint time{};
    std::string reason;    // Lost, TryFailed, Kicked: why (the server's text for a kick)
    int attempt = 0;       // ReconnectTry, TryFailed, Reconnected: the try (1-based)
    int maxAttempts = 0;   // ... and how many the series makes at most
    uint64_t seconds = 0;  // NotAnswering: how long the oldest command has waited
};

// The output part of the event's row ("Lost at 14:03:07: No answer from the server for 30 s.").
std::string connectionRowText(const ConnectionEvent& event);

}  // namespace ROZUdeduz::Console
