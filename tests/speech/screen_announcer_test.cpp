/*
 * Feeds a ScreenAnnouncer one snapshot of the shown screen after another and compares the
 * announcements that each update returns. The announcer remembers what it was shown before, so the
 * steps of a test form one sequence: the same snapshot can give a sentence, a shorter one or
 * nothing, depending on what came earlier. Inserting or reordering steps therefore changes the
 * results expected later.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Speech/ScreenAnnouncer.h"

namespace {

using ROZUdeduz::Speech::Announcement;
using ROZUdeduz::Speech::Screen;
using ROZUdeduz::Speech::ScreenAnnouncer;
using ROZUdeduz::Speech::ShownScreen;

// Fields not set here keep their defaults. The server string is what the connecting and
// certificate sentences repeat.
ShownScreen on(Screen screen) {
    ShownScreen s;
    s.screen = screen;
    s.server = "host:1";
    return s;
}

TEST(ScreenAnnouncer, EachChangeIsSaidOnce) {
    ShownScreen disconnected = on(Screen::Disconnected);
    disconnected.disconnectMessage = "Connection lost.";
    // Copied so that only the reconnect fields differ; the unchanged disconnect message must not
    // be said a second time.
    ShownScreen countdown = disconnected;
    countdown.reconnecting = true;
    countdown.reconnectSeconds = 2;
    countdown.reconnectAttempt = 1;
    countdown.reconnectMax = 10;
    ShownScreen tick = countdown;
    tick.reconnectSeconds = 1;  // the countdown's seconds are not said
    ShownScreen kicked = on(Screen::Disconnected);
    kicked.disconnectMessage = "Bye.";
    kicked.kicked = true;
    ShownScreen unknown = on(Screen::Disconnected);
    unknown.disconnectMessage = "SSL handshake failed.";
    unknown.unknownServer = true;
    // Eight distinct digits plus 56 fillers make the 64 hex digits of a SHA-256 value. Only the
    // first eight are spoken, spaced apart so that they are read singly.
    unknown.fingerprint = "SHA256:0a1b2c3d" + std::string(56, 'f');
    ShownScreen changed = unknown;
    changed.unknownServer = false;
    changed.changedServer = true;

    // The typing hint belongs to the first login screen alone; later ones say just "Login." The
    // flag is true for the kick and both certificate texts.
    const struct {
        ShownScreen shown;
        std::vector<Announcement> said;
    } steps[] = {
        {on(Screen::Login), {{"Login. Type your user name, Tab, your password and Enter.", false}}},
        {on(Screen::Login), {}},
        {on(Screen::Connecting), {{"Connecting to host:1.", false}}},
        {on(Screen::Desktop), {{"Connected.", false}}},
        {disconnected, {{"Disconnected: Connection lost.", false}}},
        {countdown, {{"Reconnecting in 2 seconds, try 1 of 10.", false}}},
        {tick, {}},
        {on(Screen::Connecting), {{"Connecting to host:1.", false}}},
        {on(Screen::Desktop), {{"Connected.", false}}},
        {kicked, {{"Kicked: Bye.", true}}},
        {on(Screen::Login), {{"Login.", false}}},
        {unknown,
         {{"Disconnected: SSL handshake failed.", false},
          {"Unknown server host:1. Its certificate fingerprint begins 0 a 1 b 2 c 3 d. To trust it, type these 8 characters and "
           "press Enter.",
           true}}},
        {on(Screen::Login), {{"Login.", false}}},
        {changed,
         {{"Disconnected: SSL handshake failed.", false},
          {"Warning: the certificate of host:1 changed since it was trusted. This can mean an attack. The client will not connect.",
           true}}},
    };
    ScreenAnnouncer announcer;
    int i = 0;
    for (const auto& step : steps) EXPECT_EQ(announcer.update(step.shown), step.said) << "step " << i++;
}

TEST(ScreenAnnouncer, AReconnectSeriesThatEndsWithoutTheDesktopIsSaid) {
    ScreenAnnouncer announcer;
    ShownScreen waiting = on(Screen::Disconnected);
    waiting.disconnectMessage = "Connection lost.";
    // This result is ignored: the call only makes the lost connection known.
    announcer.update(waiting);
    waiting.reconnecting = true;
    waiting.reconnectAttempt = 10;
    waiting.reconnectMax = 10;
    announcer.update(waiting);
    // Only this flag changes while the screen stays Disconnected, so the sentence must come from
    // the end of the series.
    waiting.reconnecting = false;
    EXPECT_EQ(announcer.update(waiting), (std::vector<Announcement>{{"Reconnecting stopped.", false}}));
}

}  // namespace
