// What the player reads when a connection ends, as a table from what happened to the text.
#include <gtest/gtest.h>

#include "Settings/EndTexts.h"

namespace {

using namespace ROZUdeduz::Settings;

// The defaults describe an end at h:3 before the desktop was reached, so a row spells out only
// what its text depends on.
EndFacts facts(EndReason reason, std::string message, std::string detail = {}, std::string host = "h", uint16_t port = 3,
               bool reachedDesktop = false) {
    return EndFacts{reason, std::move(message), std::move(detail), std::move(host), port, reachedDesktop};
}

// The reason alone does not always settle the text. A failed lookup is told apart by words in the
// detail, a failed connect by words in the message, and a closed connection by whether the desktop
// was reached. The two handshake rows carry the same message, so there only the reason can
// separate them.
TEST(EndTexts, WhatHappenedToWhatThePlayerReads) {
    const struct {
        // Host and port are part of the input because many texts quote them. An IPv6 host gets
        // brackets, "::1" with port 5 giving "[::1]:5", since the port could not be told from the
        // address otherwise.
        EndFacts facts;
        // Compared in full, so any change of wording in describeEnd has to be made here as well.
        const char* text;
    } cases[] = {
        {facts(EndReason::ResolveFailed, "Failed to connect.", "Connection Error: resolve: Name or service not known", "foo.example",
               12345),
         "No server called 'foo.example' was found. Check the address."},
        {facts(EndReason::ResolveFailed, "Failed to connect.", "Connection Error: resolve: No address associated with hostname", "a.b", 1),
         "No server called 'a.b' was found. Check the address."},
        {facts(EndReason::ResolveFailed, "Failed to connect.", "Connection Error: resolve: Temporary failure in name resolution", "a.b", 1),
         "The address 'a.b' could not be looked up: the name service did not answer. Check your network connection, then try again."},
        {facts(EndReason::ResolveFailed, "Failed to connect.", "Connection Error: certificate check: no anchors", "a.b", 7),
         "The connection to a.b:7 could not be set up. Check the address, then try again."},
        {facts(EndReason::ConnectFailed, "Could not connect to 127.0.0.1:1: Connection refused.", "", "127.0.0.1", 1),
         "The server at 127.0.0.1:1 refused the connection: it may not be running, or the port may be wrong. Check the address and "
         "port, or try again later."},
        {facts(EndReason::ConnectFailed, "Could not connect to h:2: Connection timed out.", "", "h", 2),
         "The server at h:2 did not answer in time. The server may be down or the network may be failing; check your network "
         "connection, then try again."},
        {facts(EndReason::ConnectFailed, "Could not connect to h:2: Network is unreachable.", "", "h", 2),
         "h:2 cannot be reached from this network. Check your network connection and the address."},
        {facts(EndReason::ConnectFailed, "Could not connect to ::1:5: Connection refused.", "", "::1", 5),
         "The server at [::1]:5 refused the connection: it may not be running, or the port may be wrong. Check the address and port, "
         "or try again later."},
        {facts(EndReason::TlsFailure, "SSL handshake failed.", "", "h", 3),
         "A secure connection to h:3 could not be set up: the address may not be a game server, or it may not speak TLS 1.2. Nothing "
         "was sent. Check the address and port."},
        {facts(EndReason::CertificateRejected, "SSL handshake failed.", "", "h", 3),
         "The certificate of h:3 is not trusted, so nothing was sent. Check the address."},
        {facts(EndReason::PeerClosed, "Connection to server lost.", "", "h", 3, true), "The server closed the connection."},
        {facts(EndReason::PeerClosed, "Connection to server lost.", "", "h", 3, false),
         "The server at h:3 closed the connection before the login finished. Try again later."},
        {facts(EndReason::Reset, "Connection to server lost.", "", "h", 3, true),
         "The connection to the server was lost. Check your network connection."},
        // A silent network, in the connection's own words (how long it waited).
        {facts(EndReason::ReadError, "No answer from the server for 30 s.", "", "h", 3, true),
         "No answer from the server for 30 s. The server may be down or the network may be failing; check your network connection, "
         "then try again."},
        {facts(EndReason::Kicked, "Wrong password.", "", "h", 3), "Wrong password."},
        {facts(EndReason::Kicked, "Server restarting.", "", "h", 3, true), "Server restarting."},
        {facts(EndReason::ResolveFailed, "Failed to connect.", "resolve: Name or service not known", "bad\nhost", 3),
         "No server called 'bad host' was found. Check the address."},
        {facts(EndReason::LoggedOut, "Logged Out!", "", "h", 3, true), "Logged Out!"},
    };
    for (const auto& c : cases) {
        const EndText t = describeEnd(c.facts);
        // Message and detail are printed on a mismatch because several rows share a reason and
        // would look alike without them.
        EXPECT_EQ(t.text, c.text) << c.facts.message << " / " << c.facts.detail;
        // The row with the host "bad\nhost" is the one that puts this to the test: its line break
        // must come out as a space, keeping the text on one line.
        EXPECT_EQ(t.text.find('\n'), std::string::npos);
        // This looks for a backslash followed by the letter n, so replacing a line break with its
        // escaped spelling would fail too.
        EXPECT_EQ(t.text.find("\\n"), std::string::npos);
    }
}

// EndText has two parts: text is the sentence for the player, and technical holds the raw wording
// for whoever looks at the details.
TEST(EndTexts, TheLibrarysWordsAreKeptForTheDetailsOnly) {
    const EndText t = describeEnd(facts(EndReason::ResolveFailed, "Failed to connect.",
                                        "Connection Error: resolve: Name or service not known", "no-such-host.invalid", 12345));
    // Message and detail are joined by a single space, message first, with the "Connection Error:
    // " prefix left in place.
    EXPECT_EQ(t.technical, "Failed to connect. Connection Error: resolve: Name or service not known");
    // Neither the host name nor the expected sentence contains this word, so finding it would mean
    // the detail had leaked into the text.
    EXPECT_EQ(t.text.find("resolve"), std::string::npos);
    // A text that is the message itself has no details.
    EXPECT_EQ(describeEnd(facts(EndReason::LoggedOut, "Logged Out!")).technical, "");
}

// The cast makes a value outside the named reasons, standing for one added to the enum without a
// text of its own. The player must still get a usable sentence and not an empty one.
TEST(EndTexts, AReasonAddedLaterFallsBackOnItsOwnWords) {
    // Any value the switch does not name: the connection's message, with the time-out advice when it says so.
    const auto later = static_cast<EndReason>(100);
    // Without known words in it, the message passes through unchanged; host and port are not
    // added.
    EXPECT_EQ(describeEnd(facts(later, "Something new happened.", "", "h", 1)).text, "Something new happened.");
    // The words "timed out" are enough to pick the advice, which is the same sentence a failed
    // connect gets, here with h:1 filled in.
    EXPECT_EQ(describeEnd(facts(later, "The handshake timed out.", "", "h", 1)).text,
              "The server at h:1 did not answer in time. The server may be down or the network may be failing; check your network "
              "connection, then try again.");
}

// Unlike the line break in a host name, the control character in a kick message is not replaced.
// Whoever displays this text has to escape it, as describeEnd does not.
TEST(EndTexts, AKicksTextIsTheServersAsGiven) {
    // Shown escaped by the screen, like every text from the server.
    EXPECT_EQ(describeEnd(facts(EndReason::Kicked, "Bye\x1b[2J", "", "h", 3, true)).text, "Bye\x1b[2J");
}

// The second argument tells whether the desktop was reached. Both conditions are needed: a kick,
// and one that came before the desktop.
TEST(EndTexts, OnlyARefusedLoginReturnsToTheLoginScreen) {
    EXPECT_TRUE(endsAtLogin(EndReason::Kicked, false));
    // The same reason after the desktop gives the opposite answer, so the flag cannot be dropped.
    EXPECT_FALSE(endsAtLogin(EndReason::Kicked, true));
    // Here the flag matches the refused login but the reason does not: a server that could not be
    // reached has refused no credentials.
    EXPECT_FALSE(endsAtLogin(EndReason::ConnectFailed, false));
    EXPECT_FALSE(endsAtLogin(EndReason::LoggedOut, true));
}

}  // namespace
