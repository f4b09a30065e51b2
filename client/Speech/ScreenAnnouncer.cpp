/*
 * Turns the difference between two successive screen snapshots into sentences for speech. The
 * update method keeps the previous snapshot, returns nothing when the new one is equal, and
 * otherwise tests the screen, the reconnect series and the two certificate prompts in that order,
 * so one call can return several announcements. Because the tests look for edges, a snapshot the
 * caller skips is a change that may never be spoken.
 */
#include "Speech/ScreenAnnouncer.h"

namespace ROZUdeduz::Speech {

std::string spokenFingerprintStart(const std::string& fingerprint) {
    const std::string hex = fingerprint.rfind("SHA256:", 0) == 0 ? fingerprint.substr(7) : fingerprint;
    std::string out;
    for (std::size_t i = 0; i < hex.size() && i < 8; ++i) {
        if (i) out += ' ';
        out += hex[i];
    }
    return out;
}

std::vector<Announcement> ScreenAnnouncer::update(const ShownScreen& now) {
    std::vector<Announcement> out;
    // The first snapshot has nothing to be compared with, so it is only stored; apart from the
    // login hint, whatever it already shows stays unspoken until it changes.
    if (first_) {
        first_ = false;
        last_ = now;
        if (now.screen == Screen::Login) out.push_back({"Login. Type your user name, Tab, your password and Enter.", false});
        return out;
    }
    if (now == last_) return out;
    const ShownScreen before = last_;
    last_ = now;
    if (now.screen != before.screen) {
        switch (now.screen) {
            case Screen::Login: out.push_back({"Login.", false}); break;
            case Screen::Connecting: out.push_back({"Connecting to " + now.server + ".", false}); break;
            case Screen::Desktop: out.push_back({"Connected.", false}); break;
            case Screen::Disconnected:
                if (now.kicked) {
                    out.push_back({"Kicked: " + now.disconnectMessage, true});
                } else {
                    out.push_back({"Disconnected: " + now.disconnectMessage, false});
                }
                break;
            case Screen::Other: break;
        }
    } else if (now.screen == Screen::Disconnected && now.disconnectMessage != before.disconnectMessage && !now.disconnectMessage.empty()) {
        out.push_back({"Disconnected: " + now.disconnectMessage, now.kicked});
    }
    // The seconds are left out of this test on purpose: going from 5 to 4 within try 2 says
    // nothing, while moving on to try 3 speaks again.
    if (now.reconnecting && (!before.reconnecting || now.reconnectAttempt != before.reconnectAttempt) &&
        now.screen == Screen::Disconnected) {
        out.push_back({"Reconnecting in " + std::to_string(now.reconnectSeconds) + " seconds, try " + std::to_string(now.reconnectAttempt) +
                           " of " + std::to_string(now.reconnectMax) + ".",
                       false});
    }
    // A series that ends by connecting is covered by the screen sentences, so only one that was
    // given up is reported here.
    if (!now.reconnecting && before.reconnecting && now.screen != Screen::Desktop && now.screen != Screen::Connecting) {
        out.push_back({"Reconnecting stopped.", false});
    }
    if (now.unknownServer && (!before.unknownServer || now.fingerprint != before.fingerprint)) {
        out.push_back({"Unknown server " + now.server + ". Its certificate fingerprint begins " + spokenFingerprintStart(now.fingerprint) +
                           ". To trust it, type these 8 characters and press Enter.",
                       true});
    }
    if (now.changedServer && (!before.changedServer || now.fingerprint != before.fingerprint)) {
        out.push_back({"Warning: the certificate of " + now.server +
                           " changed since it was trusted. This can mean an attack. The client will not connect.",
                       true});
    }
    return out;
}

}  // namespace ROZUdeduz::Speech
