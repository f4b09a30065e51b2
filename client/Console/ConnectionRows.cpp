/*
 * Turns a connection event into one line of text: a switch picks the wording, and a shared helper
 * adds the time, any reason and the closing punctuation.
 */
#include "Console/ConnectionRows.h"

namespace ROZUdeduz::Console {

namespace {

// "<what> at HH:MM:SS", then ": reason" when there is one, and a full stop unless the reason ends
// a sentence itself.
std::string withReason(const std::string& what, TimePoint time, const std::string& reason) {
    std::string text = what + " at " + clockTime(time);
    // Leaving here also keeps back() below from being called on an empty string, which is
    // undefined.
    if (reason.empty()) return text + ".";
    text += ": " + reason;
    const char last = reason.back();
    // Only the last byte counts: "timed out" gains a full stop, "Server full!" does not.
    if (last != '.' && last != '!' && last != '?') text += '.';
    return text;
}

std::string tryName(const ConnectionEvent& event) {
    std::string name = "try " + std::to_string(event.attempt);
    // With maxAttempts at its default of 0 the total is left out: "try 2" instead of "try 2 of 5".
    if (event.maxAttempts > 0) name += " of " + std::to_string(event.maxAttempts);
    return name;
}

}  // namespace

std::string connectionRowText(const ConnectionEvent& event) {
    switch (event.kind) {
        case ConnectionEventKind::Lost: return withReason("Lost", event.time, event.reason);
        case ConnectionEventKind::ReconnectTry: return withReason("Reconnect " + tryName(event), event.time, "");
        case ConnectionEventKind::TryFailed: return withReason("Reconnect " + tryName(event) + " failed", event.time, event.reason);
        case ConnectionEventKind::Reconnected: return withReason("Reconnected (" + tryName(event) + ")", event.time, "");
        case ConnectionEventKind::Kicked: return withReason("Kicked", event.time, event.reason);
        case ConnectionEventKind::LoggedOut: return withReason("Logged out", event.time, "");
        case ConnectionEventKind::NotAnswering:
            return withReason("No answer from the server for " + std::to_string(event.seconds) + " s", event.time,
                              "the connection may be lost");
        case ConnectionEventKind::AnsweringAgain: return withReason("The server answers again", event.time, "");
    }
    // Reached only by a value outside the enumerators; without a default case, compilers can warn
    // when a new kind is not handled.
    return {};
}

}  // namespace ROZUdeduz::Console
