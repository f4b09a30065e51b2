// What the login and disconnected screens allow, as a table of states.
#include <gtest/gtest.h>

#include "Settings/LoginRules.h"

namespace {

using namespace ROZUdeduz::Settings;

// A name needs at least one character that is not a space or tab. Blanks around it do no harm, so
// " ace " passes, and "%s" is a name like any other.
TEST(LoginRules, UserNamesThatGoToTheServer) {
    const struct {
        const char* name;
        bool sent;
    } cases[] = {{"", false}, {" ", false}, {" \t ", false}, {"pilot", true}, {" ace ", true}, {"%s", true}};
    for (const auto& c : cases) EXPECT_EQ(acceptableUserName(c.name), c.sent) << '"' << c.name << '"';
}

TEST(LoginRules, ReconnectIsOfferedUnlessTheSameCredentialsWouldOnlyBeRefusedAgain) {
    const struct {
        // Whether credentials from a login in this run are held; without them there is nothing to
        // reconnect with.
        bool held;
        // Empty when no connection has ended yet, which does not stop the offer. The flag inside
        // tells whether the desktop was reached, and it alone separates the two Kicked rows.
        std::optional<LastEnd> last;
        bool offered;
        const char* why;
    } cases[] = {
        {false, std::nullopt, false, "no login this run"},
        {true, std::nullopt, true, "a login was made"},
        {true, LastEnd{EndReason::Kicked, false}, false, "the login was refused (\"Wrong password.\")"},
        {true, LastEnd{EndReason::Kicked, true}, true, "kicked from the desktop (a server restarting in order)"},
        {true, LastEnd{EndReason::ConnectFailed, false}, true, "the server did not answer"},
        {true, LastEnd{EndReason::LoggedOut, true}, true, "logged out"},
        {true, LastEnd{EndReason::CertificateRejected, false}, true, "certificate"},
        {true, LastEnd{EndReason::PeerClosed, true}, true, "connection lost"},
    };
    for (const auto& c : cases) EXPECT_EQ(offersReconnect(c.held, c.last), c.offered) << c.why;
}

}  // namespace
