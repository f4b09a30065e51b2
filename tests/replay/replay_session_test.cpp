// A recording played through a ReplaySession into a stand-in for the client: what reaches the one
// entry point and the rows, when; the first state, seeks and steps caught up with the sounds held;
// a kick, a refused send and a cut file as the player sees them.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Replay/ReplaySession.h"
#include "shared/NetworkMessageTypes.h"
#include "shared/NetworkMessages.h"
#include "shared/TextArchive.h"
#include "support/OutputCapture.h"
#include "support/TempDir.h"

namespace {

using namespace ROZUdeduz::Replay;
using ROZUdeduz::Network::NetworkMsgType;

// The client as a replay sees it: what it was given, in order ("<" a payload, "row" a row).
struct Client {
    std::vector<std::string> seen;
    // Each catch-up reports true when it begins and false when it is done, so this list grows by a
    // pair per catch-up and stays as it is during timed play.
    std::vector<bool> holds;
    std::vector<bool> automationPaused;
    // Kept apart from seen, which the forget callback empties; this counter is the proof that a
    // rebuild took place.
    int forgotten = 0;
    int applied = 0;
    std::optional<RecordingHeader> named;

    // The callbacks are filled in by position, so their order must follow the members of Host.
    // Each one captures this, so the Client must stay at its address for as long as the session
    // may call it.
    ReplaySession::Host host() {
        return {[this](std::string_view payload) -> std::optional<std::string> {
                    seen.push_back("<" + std::string(payload));
                    // Only this payload returns a text, the way a client reports that the server
                    // ended the session. The session turns that text into a row of its own.
                    if (payload == "kick") return std::string("Kicked for idling.");
                    return std::nullopt;
                },
                [this](const std::string& who, const std::string& text) { seen.push_back("row " + who + " | " + text); },
                [this] {
                    ++forgotten;
                    // Emptying the list on forget means that after a seek back it holds just what
                    // the rebuild delivered, with nothing left over from the first pass.
                    seen.clear();
                },
                [this](bool catchingUp) { holds.push_back(catchingUp); },
                [this] { ++applied; },
                [this](bool paused) { automationPaused.push_back(paused); },
                [this](const RecordingHeader& h) { named = h; }};
    }
};

const RecordingHeader HEADER{"0.1.0", "game.example.org", 7777, "pilot", 1765951200123};

// Encoded as a real client message because the session reads the name back out of the payload:
// "look" comes out as the row ">look | Command sent."
std::string command(const std::string& name) {
    return ROZUdeduz::Network::encodePayload(NetworkMsgType::C2S_CLIENT_COMMAND, ROZUdeduz::Network::ClientCommandMsg{name, {}, {}});
}

// welcome and map at 0, "look" sent at 1 s and answered, a chat at 4 s, "jump" sent at 6 s, a kick at 10 s.
std::string sessionBytes() {
    std::string bytes = encodeHeader(HEADER);
    encodeRecord(RecordKind::Inbound, 0, "welcome", bytes);
    encodeRecord(RecordKind::Inbound, 0, "map", bytes);
    encodeRecord(RecordKind::CommandSent, 1000, command("look"), bytes);
    encodeRecord(RecordKind::Inbound, 1100, "look ack", bytes);
    encodeRecord(RecordKind::Inbound, 4000, "chat", bytes);
    encodeRecord(RecordKind::CommandSent, 6000, command("jump"), bytes);
    // The kick has to stay the last record: the cut-file test removes three bytes from the end and
    // counts on damaging this one alone.
    encodeRecord(RecordKind::Inbound, 10000, "kick", bytes);
    return bytes;
}

// Member order matters. The output capture and the directory exist before the session starts and
// prints, and the client is built before the session that holds its callbacks and destroyed after
// it.
struct Fixture {
    orbitra_test::OutputCapture output;
    orbitra_test::TempDir dir;
    Client client;
    ReplaySession session{client.host()};
    // Starting here means every test begins with the two records at time 0 already delivered and
    // one true/false pair in holds.
    explicit Fixture(const std::string& bytes = sessionBytes()) { session.start(dir.write("pilot.orbrec", bytes)); }
};

TEST(ReplaySession, StartsOnTheFirstStateAndPlaysOnTheSessionsClock) {
    Fixture f;
    ASSERT_TRUE(f.session.active());
    EXPECT_TRUE(f.session.problem().empty());
    ASSERT_TRUE(f.client.named.has_value());
    EXPECT_EQ(*f.client.named, HEADER);
    EXPECT_EQ(f.client.automationPaused, std::vector<bool>{true}) << "automation watches a replay only when turned on";
    EXPECT_EQ(f.client.holds, (std::vector<bool>{true, false})) << "the first state is caught up with the sounds held";
    EXPECT_EQ(f.client.seen, (std::vector<std::string>{"<welcome", "<map"}));
    EXPECT_TRUE(f.session.controller()->playing());
    EXPECT_NE(f.output.out().find("Client: Replaying "), std::string::npos);

    f.session.frame(50000);  // the first frame only starts the clock
    EXPECT_EQ(f.client.seen.size(), 2u);
    // Frame times count from the first one: 51000 - 50000 = 1000 ms brings the "look" command, and
    // 51100 brings its answer at 1100 ms.
    f.session.frame(51000);
    f.session.frame(51100);
    EXPECT_EQ(f.client.seen, (std::vector<std::string>{"<welcome", "<map", "row >look | Command sent.", "<look ack"}));
    // 11000 ms is past the last record, so this one frame delivers the chat, "jump" and the kick
    // together.
    f.session.frame(61000);
    EXPECT_EQ(f.client.seen.back(), "row Replay | The session ended here: Kicked for idling.") << "a kick keeps the replay on the desktop";
    // The payload goes to the client first; the row can only follow, since its text is what the
    // client returned.
    EXPECT_EQ(f.client.seen.end()[-2], "<kick");
    // One for each of the seven records, sent commands included: two at the start, two by 51100
    // and three at 61000.
    EXPECT_EQ(f.client.applied, 7);
    EXPECT_FALSE(f.session.controller()->playing()) << "paused at the end";
    EXPECT_EQ(f.client.holds.size(), 2u) << "records played at their time are heard";
}

TEST(ReplaySession, SeekAndStepCatchUpQuietly) {
    Fixture f;
    f.session.seek(10000);
    // Seven records plus the row that explains the kick.
    EXPECT_EQ(f.client.seen.size(), 8u);
    EXPECT_EQ(f.client.holds, (std::vector<bool>{true, false, true, false}));

    f.session.seek(1100);  // back: the world is forgotten and rebuilt from the start
    EXPECT_EQ(f.client.forgotten, 1);
    EXPECT_EQ(f.client.seen, (std::vector<std::string>{"<welcome", "<map", "row >look | Command sent.", "<look ack"}));

    // The next command after 1100 ms is "jump" at 6000 ms; the step runs up to and including it.
    EXPECT_TRUE(f.session.step());
    EXPECT_EQ(f.client.seen.back(), "row >jump | Command sent.");
    EXPECT_FALSE(f.session.controller()->playing()) << "a step pauses at the command";
    EXPECT_EQ(f.session.controller()->currentTimeMs(), 6000u);
    EXPECT_FALSE(f.session.step()) << "no command follows";
    // Ten entries fit one pair for each of the start, two seeks and two steps, the step that finds
    // no command included.
    EXPECT_EQ(f.client.holds.size(), 10u);
}

// The refused text is shown after ">" like a sent command, so the player sees which input went
// nowhere.
TEST(ReplaySession, RefusesEverySend) {
    Fixture f;
    f.session.refuse("scan all");
    EXPECT_EQ(f.client.seen.back(), "row >scan all | Not sent: this is a replay.");
}

TEST(ReplaySession, ACutFileSaysWhereAndPlaysTheWholeRecordsBeforeIt) {
    const std::string whole = sessionBytes();
    Fixture f(whole.substr(0, whole.size() - 3));
    EXPECT_NE(f.session.problem().find("pilot.orbrec: truncated record at offset "), std::string::npos) << f.session.problem();
    EXPECT_NE(f.output.err().find("Client Warning: "), std::string::npos);
    ASSERT_GE(f.client.seen.size(), 1u);
    // The warning comes before any payload, so the player reads it ahead of the records that could
    // be saved.
    EXPECT_EQ(f.client.seen.front(), "row Replay | " + f.session.problem() + "; the records before it are played.");
    f.session.seek(10000);
    EXPECT_EQ(f.client.seen.back(), "row >jump | Command sent.") << "the kick was cut off";
    // Seven records were written and the last is incomplete, which leaves six.
    EXPECT_EQ(f.session.controller()->records().size(), 6u);
}

TEST(ReplaySession, EndedItDoesNothing) {
    Fixture f;
    f.session.end();
    EXPECT_FALSE(f.session.active());
    // Counted after end(), so the check covers just the calls below and not what ending may have
    // shown.
    const std::size_t seen = f.client.seen.size();
    f.session.frame(1000);
    // The second frame is 89 s after the first, enough to play the whole recording if the session
    // were still active.
    f.session.frame(90000);
    f.session.seek(5000);
    EXPECT_FALSE(f.session.step());
    EXPECT_EQ(f.client.seen.size(), seen);
}

}  // namespace
