/*
 * Two stateless rules for the login and disconnected screens: whether a name has a non-blank
 * character, and whether repeating the last login is offered.
 */
#include "Settings/LoginRules.h"

#include <algorithm>

namespace ROZUdeduz::Settings {

bool acceptableUserName(std::string_view name) {
    return std::any_of(name.begin(), name.end(), [](char c) { return c != ' ' && c != '\t' && c != '\r' && c != '\n'; });
}

bool offersReconnect(bool credentialsHeld, const std::optional<LastEnd>& last) {
    if (!credentialsHeld) return false;
    // The same condition as endsAtLogin; with no end known, held credentials are enough.
    if (last && last->reason == EndReason::Kicked && !last->reachedDesktop) return false;
    return true;
}

}  // namespace ROZUdeduz::Settings
