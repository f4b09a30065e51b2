// Server messages fed through the real inbound queue and applied by client_process_incoming_messages.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <string>
#include <vector>

#include "Core/Game.h"
#include "shared/NetworkMessageTypes.h"
#include "shared/NetworkMessages.h"
#include "shared/TextArchive.h"
#include "support/GameTestAccess.h"
#include "support/OutputCapture.h"

using namespace ROZUdeduz;
using Core::Game;
using Core::GameTestAccess;
using Network::NetworkMsgType;

namespace {

// A Boost text archive opens with a length-prefixed signature and a version number: 22 counts the
// characters of "serialization::archive", and 20 is the version. The broken cases below expect 21
// to be refused as unsupported and a changed signature as invalid, so hand-written archives must
// keep this text exactly.
const std::string HEADER = "22 serialization::archive 20";

// Takes the raw byte so that tests can send ids that have no enumerator, up to 255. The byte comes
// first and the archive text follows without a separator, which is how the client expects a queued
// message to look.
std::string payload(uint8_t type, const std::string& archiveText) { return std::string(1, static_cast<char>(type)) + archiveText; }
std::string payload(NetworkMsgType type, const std::string& archiveText) { return payload(static_cast<uint8_t>(type), archiveText); }

// Copies the output text of each command-log entry in log order, so one vector comparison checks
// the number, order and wording of the rows together.
std::vector<std::string> rows(Game& game) {
    std::vector<std::string> out;
    for (const auto& entry : GameTestAccess::commandLine(game).getCommandHistory()) out.push_back(entry.output);
    return out;
}

// Payloads go straight into the Game's inbound queue, so these tests need no server. What the
// handlers print, log and store can then be compared exactly, which also shows output that should
// not be there.
class MessageHandling : public ::testing::Test {
protected:
    // Queues the whole list before the single processing call, so the payloads are handled as one
    // batch. The tests about what follows a kick or a broken payload depend on this; processing
    // after each enqueue would turn them into separate passes.
    void feed(const std::vector<std::string>& payloads) {
        for (const auto& p : payloads) GameTestAccess::enqueue(game, p);
        game.client_process_incoming_messages();
    }
    // The vector type is spelled out to reach the batch overload; a bare braced p would select
    // this overload again and recurse.
    void feed(const std::string& p) { feed(std::vector<std::string>{p}); }

    Game game{false, "127.0.0.1", 12345};
    orbitra_test::OutputCapture capture;  // declared after the Game: stops capturing before the Game's shutdown
};

// The lobby flag and the client state are separate things: after an assignment the flag is set
// while the state is still CONNECTING. Moving the state to IN_LOBBY is left to the welcome
// message, tested next.
TEST_F(MessageHandling, AssignPlayerIdSetsTheIdAndLeavesTheState) {
    game.transitionToState(Core::CONNECTING);
    feed(payload(NetworkMsgType::S2C_ASSIGN_PLAYER_ID, HEADER + " 0 0 42\n"));
    EXPECT_EQ(GameTestAccess::myPlayerId(game), 42);
    EXPECT_TRUE(GameTestAccess::isInLobby(game));
    EXPECT_EQ(game.getClientGameState(), Core::CONNECTING);
    EXPECT_EQ(capture.out(), "Client: Assigned Player ID (Boost.Archive): 42\n");
    EXPECT_EQ(capture.err(), "");
    EXPECT_TRUE(rows(game).empty());
}

// An assignedBefore of -1 means that no id has been given yet, the value a new Game holds, so any
// id that follows it is no mismatch.
struct WelcomeCase {
    int assignedBefore;
    int yourId;
    bool warns;
    // gtest finds PrintTo by argument-dependent lookup when it describes a parameter; without it,
    // a plain struct is shown as a dump of its bytes.
    friend void PrintTo(const WelcomeCase& c, std::ostream* os) { *os << c.assignedBefore << " then " << c.yourId; }
};

class Welcome : public MessageHandling, public ::testing::WithParamInterface<WelcomeCase> {};

// The welcome's id wins in each case, even for 3 then -1; a mismatch is only reported, not
// refused. Starting from IN_GAME shows that the welcome itself moves the state, since IN_LOBBY
// could not be left over from before.
TEST_P(Welcome, TakesTheIdEntersTheLobbyAndWarnsOnlyOnAMismatch) {
    const WelcomeCase& c = GetParam();
    GameTestAccess::myPlayerId(game) = c.assignedBefore;
    game.transitionToState(Core::IN_GAME);
    Network::LobbyWelcomeMsg welcome;
    // The brackets and %s have to come out unchanged in both the printed line and the row, which
    // would fail if the text were used as a format string.
    welcome.welcome_message = "Welcome, [pilot] %s!";
    welcome.your_id = c.yourId;
    welcome.max_players = 2;
    feed(Network::encodePayload(NetworkMsgType::S2C_LOBBY_WELCOME, welcome));

    EXPECT_EQ(GameTestAccess::myPlayerId(game), c.yourId);
    EXPECT_EQ(GameTestAccess::lobbyMaxPlayers(game), 2);
    EXPECT_TRUE(GameTestAccess::isInLobby(game));
    EXPECT_EQ(game.getClientGameState(), Core::IN_LOBBY);
    EXPECT_EQ(game.getConnectionStatusMessage(), "Connected to lobby!");
    EXPECT_EQ(capture.out(),
              "Client: LOBBY_WELCOME - My ID: " + std::to_string(c.yourId) + ", Max Players: 2, Msg: [Welcome, [pilot] %s!]\n");
    // Built for each case but expected only where warns is set. For 3 then 7 it reads "'yourId'
    // (7) mismatches previously assigned ID (3)"; in the other cases standard error must stay
    // empty.
    const std::string warning = "Client Warning: LOBBY_WELCOME 'yourId' (" + std::to_string(c.yourId) +
                                ") mismatches previously assigned ID (" + std::to_string(c.assignedBefore) + ").\n";
    EXPECT_EQ(capture.err(), c.warns ? warning : "");
    EXPECT_EQ(rows(game), std::vector<std::string>{"Server: Welcome, [pilot] %s!"});
}

INSTANTIATE_TEST_SUITE_P(Ids, Welcome,
                         ::testing::Values(WelcomeCase{-1, 7, false}, WelcomeCase{7, 7, false}, WelcomeCase{3, 7, true},
                                           WelcomeCase{3, -1, true}));

TEST_F(MessageHandling, ChatShowsTheSenderAndTheBareTextInTheLog) {
    // A string in the archive is its length, one space and then that many raw bytes. "hi  there
    // %n" counts 12 including both inner spaces, so the double space survives, where reading word
    // by word would lose it.
    feed(payload(NetworkMsgType::S2C_CHAT_BROADCAST, HEADER + " 0 0 3 5 Alice 12 hi  there %n\n"));
    EXPECT_EQ(capture.out(), "Client Chat RCV: [Alice]: hi  there %n\n");
    EXPECT_EQ(rows(game), std::vector<std::string>{"Alice: hi  there %n"});
}

// Texts from the server holding terminal escape sequences (title, clear screen, bell, a forged
// line, C1 and broken UTF-8): standard output gets them escaped, the command log and the
// transcript keep the server's bytes.
struct HostileCase {
    // Also the source of the test's name, so labels must stay distinct after the name generator
    // has replaced their spaces.
    const char* label;
    std::string payload;
    std::string logged;  // the standard-output line
    std::string row;     // the command-log row, byte for byte
    friend void PrintTo(const HostileCase& c, std::ostream* os) { *os << c.label; }
};

class HostileText : public MessageHandling, public ::testing::WithParamInterface<HostileCase> {};

// The same text is followed to three places. Only standard output gets the escaped form, because
// that is where a terminal would act on the bytes; a row that came out escaped would fail here
// just as an unescaped log line would.
TEST_P(HostileText, ReachesStandardOutputEscapedAndTheRowsAsSent) {
    const HostileCase& c = GetParam();
    game.transitionToState(Core::IN_LOBBY);
    feed(c.payload);
    EXPECT_EQ(capture.out(), c.logged);
    EXPECT_EQ(capture.err(), "");
    EXPECT_EQ(rows(game), std::vector<std::string>{c.row});
    const auto& transcript = GameTestAccess::commandLine(game).transcript().rows();
    // Has to be an ASSERT: calling back() on an empty transcript would be undefined behaviour, so
    // the test must stop here if no row was added.
    ASSERT_EQ(transcript.size(), 1u);
    EXPECT_EQ(transcript.back().text, c.row);
}

const std::string TITLE = "\x1b]0;owned\x07";  // sets the terminal's title, ends with BEL
// The expected printed form of TITLE: the backslashes are doubled, so this holds the visible
// characters \x1b and \x07 instead of the control bytes. Change the two constants together.
const std::string TITLE_LOGGED = "\\x1b]0;owned\\x07";

Network::ServerChatBroadcastMsg chat(const std::string& name, const std::string& text) {
    Network::ServerChatBroadcastMsg msg;
    msg.sender_name = name;
    msg.text = text;
    return msg;
}
// With success false, the expected line shows "[ ]" and "Success: 0". No sound effects are loaded
// in the tests that use this, and standard error must still be empty.
Network::CommandAckMsg ack(const std::string& name, const std::string& status) {
    Network::CommandAckMsg msg;
    msg.original_command_name = name;
    msg.status_message = status;
    msg.success = false;
    return msg;
}
// The id 1 and the limit 2 reappear in the expected log line of the welcome case. A new Game has
// no id yet, so this id raises no mismatch warning.
Network::LobbyWelcomeMsg welcome(const std::string& text) {
    Network::LobbyWelcomeMsg msg;
    msg.welcome_message = text;
    msg.your_id = 1;
    msg.max_players = 2;
    return msg;
}
Network::ClientKickedMsg kick(const std::string& reason) {
    Network::ClientKickedMsg msg;
    msg.message = reason;
    return msg;
}

INSTANTIATE_TEST_SUITE_P(
    Messages, HostileText,
    ::testing::Values(
        HostileCase{"chat", Network::encodePayload(NetworkMsgType::S2C_CHAT_BROADCAST, chat("Ev\ae" + TITLE, "\x1b[2J\x1b[Hhi\a")),
                    "Client Chat RCV: [Ev\\x07e" + TITLE_LOGGED + "]: \\x1b[2J\\x1b[Hhi\\x07\n", "Ev\ae" + TITLE + ": \x1b[2J\x1b[Hhi\a"},
        HostileCase{"chat forging a line",
                    Network::encodePayload(NetworkMsgType::S2C_CHAT_BROADCAST, chat("Bob", "ok\nClient: Disconnected\r\xc2\x9b\xff")),
                    "Client Chat RCV: [Bob]: ok\\nClient: Disconnected\\r\\u009b\\xff\n", "Bob: ok\nClient: Disconnected\r\xc2\x9b\xff"},
        HostileCase{"answer",
                    Network::encodePayload(NetworkMsgType::S2C_COMMAND_ACK, ack("sc\x1b"
                                                                                "an",
                                                                                "no" + TITLE)),
                    "Client: [ ] for 'sc\\x1ban' - Success: 0, Status: no" + TITLE_LOGGED + "\n",
                    "[ ]: [sc\x1b"
                    "an]: no" +
                        TITLE},
        HostileCase{"welcome", Network::encodePayload(NetworkMsgType::S2C_LOBBY_WELCOME, welcome("Hi" + TITLE + " h\xc3\xa9llo")),
                    "Client: LOBBY_WELCOME - My ID: 1, Max Players: 2, Msg: [Hi" + TITLE_LOGGED + " h\xc3\xa9llo]\n",
                    "Server: Hi" + TITLE + " h\xc3\xa9llo"}),
    [](const auto& info) {
        // gtest accepts only letters, digits and underscores in a parameterised test name, and
        // names must be unique: "chat forging a line" becomes "chat_forging_a_line".
        std::string name;
        // The cast matters because std::isalnum is undefined for negative values, which a plain
        // char can hold.
        for (char ch : std::string(info.param.label)) name += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
        return name;
    });

TEST_F(MessageHandling, AKickReasonIsLoggedEscapedAndShownAsSent) {
    game.transitionToState(Core::IN_LOBBY);
    feed(Network::encodePayload(NetworkMsgType::S2C_CLIENT_KICKED, kick("bye" + TITLE + "\n")));
    // The reason's own newline is expected as the two characters \n, followed by the real newline
    // that ends the log line. Only this line is looked for, so a disconnect may print others
    // around it.
    EXPECT_TRUE(capture.contains("Client: Kicked from server. Reason: bye" + TITLE_LOGGED + "\\n\n")) << capture.out();
    EXPECT_EQ(game.getDisconnectMessage(), "bye" + TITLE + "\n");
}

TEST_F(MessageHandling, KickDisconnectsWithItsReasonAndTheRestOfTheBatchIsApplied) {
    game.transitionToState(Core::IN_LOBBY);
    // The kick comes first on purpose: the map and the chat behind it must still take effect
    // although the state is already DISCONNECTED. An empty string is written as 0 and a space with
    // no bytes after it, hence the two spaces after "Home 0".
    feed({payload(NetworkMsgType::S2C_CLIENT_KICKED, HEADER + " 0 0 3 11 Bad manners\n"),
          payload(NetworkMsgType::S2C_MAP_DATA, HEADER + " 0 0 0 0 1 0 0 0 4 Home 0  0 0 0 0 0 0 0 0 5 -6\n"),
          payload(NetworkMsgType::S2C_CHAT_BROADCAST, HEADER + " 0 0 3 3 Bob 3 bye\n")});
    EXPECT_EQ(game.getClientGameState(), Core::DISCONNECTED);
    EXPECT_EQ(game.getDisconnectMessage(), "Bad manners");
    EXPECT_TRUE(capture.contains("Client: Kicked from server. Reason: Bad manners\n"));
    ASSERT_EQ(game.systems.size(), 1u);
    EXPECT_EQ(game.systems[0].systemName, "Home");
    EXPECT_EQ(game.systems[0].x, 5);
    EXPECT_EQ(game.systems[0].y, -6);
    // Only the chat adds a row; the kick's reason goes to the disconnect message and standard
    // output, not to the command log.
    EXPECT_EQ(rows(game), std::vector<std::string>{"Bob: bye"});
}

TEST_F(MessageHandling, AWelcomeAfterAKickInTheSameBatchDoesNotReopenTheLobby) {
    game.transitionToState(Core::IN_LOBBY);
    // Both messages that otherwise end with the lobby flag set follow the kick, so neither may set
    // it once the client is disconnected. The assigned id 8 equals the welcome's id, so the two
    // agree.
    feed({payload(NetworkMsgType::S2C_CLIENT_KICKED, HEADER + " 0 0 3 4 Gone\n"),
          payload(NetworkMsgType::S2C_ASSIGN_PLAYER_ID, HEADER + " 0 0 8\n"),
          payload(NetworkMsgType::S2C_LOBBY_WELCOME, HEADER + " 0 0 2 Hi 8 4\n")});
    EXPECT_EQ(game.getClientGameState(), Core::DISCONNECTED);
    EXPECT_EQ(game.getDisconnectMessage(), "Gone");
    EXPECT_NE(game.getConnectionStatusMessage(), "Connected to lobby!");
    EXPECT_FALSE(GameTestAccess::isInLobby(game));
    // The rest of the welcome is still applied.
    EXPECT_EQ(GameTestAccess::myPlayerId(game), 8);
    EXPECT_EQ(GameTestAccess::lobbyMaxPlayers(game), 4);
    EXPECT_EQ(rows(game), std::vector<std::string>{"Server: Hi"});
}

// A server that kicks closes the connection at once; when the close is seen first, the kick is
// still waiting in the queue and gives the reason on the disconnected screen.
TEST_F(MessageHandling, AKickLeftByAClosedConnectionGivesTheReasonWhileDisconnected) {
    game.transitionToState(Core::IN_LOBBY);
    // Enqueued directly because feed would process the payloads at once, and the connection has to
    // be reported lost while they are still waiting.
    GameTestAccess::enqueue(game, payload(NetworkMsgType::S2C_CHAT_BROADCAST, HEADER + " 0 0 3 3 Bob 3 bye\n"));
    GameTestAccess::enqueue(game, payload(NetworkMsgType::S2C_CLIENT_KICKED, HEADER + " 0 0 3 11 Bad manners\n"));
    game.handleDisconnection("Connection to server lost.");
    // The kick's reason must replace "Connection to server lost." The test never calls
    // client_process_incoming_messages itself, so the queue has to be emptied on the disconnected
    // path.
    game.updateDisconnected();
    EXPECT_EQ(game.getClientGameState(), Core::DISCONNECTED);
    EXPECT_EQ(game.getDisconnectMessage(), "Bad manners");
    EXPECT_EQ(rows(game), std::vector<std::string>{"Bob: bye"});
    EXPECT_TRUE(GameTestAccess::inbound(game).empty());
}

// The you flag keeps its default here, which has to mark the message as being about this player;
// the next test clears it for someone else.
TEST_F(MessageHandling, PlayerInfoForThisPlayerIsCopiedByMeaning) {
    Network::PlayerNetInfo info;
    info.name = "Ada";
    info.system = "Sol";
    info.proximity = "Near Earth";
    // Every counter distinct, so a copy by position instead of by name shows.
    info.combat_xp = 1;
    info.explore_xp = 2;
    info.trade_xp = 3;
    info.mining_xp = 4;
    info.diplomacy_xp = 5;
    info.processing_xp = 6;
    info.research_xp = 7;
    info.influence_xp = 8;
    info.archaeology_xp = 9;
    // Larger than 2147483647, the top of a signed 32-bit integer, so a detour through int would
    // show. The field is also named differently on each side: trade_illegal_xp here,
    // illegal_trade_xp in the player.
    info.trade_illegal_xp = 4000000000u;
    info.grid_x = -11;
    info.grid_y = 12;
    info.site_x = 13;
    info.site_y = -14;
    // Each entry is id, x, y. The list ends up in game.site_entities, not in the player, and the
    // second entry's -5 and 6 would reveal swapped coordinates.
    info.site_entities = {{1, 2, 3}, {4, -5, 6}};
    feed(Network::encodePayload(NetworkMsgType::S2C_PLAYER_INFO, info));

    const Core::PlayerInfo& me = game.myPlayer;
    EXPECT_EQ(me.name, "Ada");
    EXPECT_EQ(me.system, "Sol");
    EXPECT_EQ(me.proximity, "Near Earth");
    EXPECT_EQ(me.combat_xp, 1u);
    EXPECT_EQ(me.explore_xp, 2u);
    EXPECT_EQ(me.trade_xp, 3u);
    EXPECT_EQ(me.mining_xp, 4u);
    EXPECT_EQ(me.diplomacy_xp, 5u);
    EXPECT_EQ(me.processing_xp, 6u);
    EXPECT_EQ(me.research_xp, 7u);
    EXPECT_EQ(me.influence_xp, 8u);
    EXPECT_EQ(me.archaeology_xp, 9u);
    EXPECT_EQ(me.illegal_trade_xp, 4000000000u);
    EXPECT_EQ(me.grid_location.x, -11);
    EXPECT_EQ(me.grid_location.y, 12);
    EXPECT_EQ(me.site_location.x, 13);
    EXPECT_EQ(me.site_location.y, -14);
    ASSERT_EQ(game.site_entities.size(), 2u);
    EXPECT_EQ(game.site_entities[1].id, 4);
    EXPECT_EQ(game.site_entities[1].x, -5);
    EXPECT_EQ(game.site_entities[1].y, 6);
    // Player information is applied silently: no log line is expected even on success.
    EXPECT_EQ(capture.out(), "");
    EXPECT_EQ(capture.err(), "");
}

TEST_F(MessageHandling, PlayerInfoAboutSomeoneElseOnlyReplacesTheEntities) {
    game.myPlayer.name = "Me";
    game.myPlayer.grid_location = {3, 4};
    // Three old entities against one new one: appending would leave four and merging would keep
    // old ids, so a size of 1 with id 5 proves replacement.
    game.site_entities = {{9, 9, 9}, {8, 8, 8}, {7, 7, 7}};
    Network::PlayerNetInfo other;
    other.name = "Other";
    other.grid_x = 50;
    other.site_entities = {{5, 1, 1}};
    // This flag alone decides whose data it is. The name differs as well, but with you set the
    // same message would overwrite the player.
    other.you = false;
    feed(Network::encodePayload(NetworkMsgType::S2C_PLAYER_INFO, other));
    EXPECT_EQ(game.myPlayer.name, "Me");
    EXPECT_EQ(game.myPlayer.grid_location.x, 3);
    ASSERT_EQ(game.site_entities.size(), 1u);
    EXPECT_EQ(game.site_entities[0].id, 5);
}

TEST_F(MessageHandling, MapDataReplacesTheUniverseMapWhole) {
    // Leftover entries that must vanish: appending the two received systems would give seven.
    game.systems.resize(5);
    // Boost writes a class's bookkeeping numbers only where that class first appears in an
    // archive, so the lists in Beta, the second system, are preceded by fewer numbers than those
    // in Alpha. Keep this in mind when adding or reordering records by hand.
    feed(payload(NetworkMsgType::S2C_MAP_DATA,
                 HEADER + " 0 0 0 0 2 0 0 0 5 Alpha 4 Home 0 0 1 0 4 Beta 0 0 0 0 0 0 4 Beta 0  0 0 1 0 0 0 4 Dock 7 "
                          "Repairs 1 0 5 trade 4 -1\n"));
    EXPECT_EQ(capture.out(), "Client: Received map data with 2 systems.\n");
    ASSERT_EQ(game.systems.size(), 2u);
    const auto& alpha = game.systems[0];
    EXPECT_EQ(alpha.systemName, "Alpha");
    EXPECT_EQ(alpha.description, "Home");
    EXPECT_EQ(alpha.connections, std::vector<std::string>{"Beta"});
    EXPECT_TRUE(alpha.sites.empty());
    EXPECT_EQ(alpha.x, 0);
    const auto& beta = game.systems[1];
    EXPECT_EQ(beta.systemName, "Beta");
    EXPECT_EQ(beta.description, "");
    // Must stop the test on a wrong size, since the checks below index sites[0].
    ASSERT_EQ(beta.sites.size(), 1u);
    EXPECT_EQ(beta.sites[0].siteName, "Dock");
    EXPECT_EQ(beta.sites[0].description, "Repairs");
    EXPECT_EQ(beta.sites[0].activities, std::vector<std::string>{"trade"});
    EXPECT_EQ(beta.x, 4);
    EXPECT_EQ(beta.y, -1);
}

TEST_F(MessageHandling, SystemDataReplacesTheCurrentSystem) {
    // Seven old sites make the size of 2 below evidence of replacement, and show that the logged
    // count is that of the message.
    game.current_system.sites.resize(7);
    // The position 3, -2 comes before the list, and each site is a name followed by its own x and
    // y. "Alpha Station" counts 13 characters, its space included.
    feed(payload(NetworkMsgType::S2C_SYSTEM_DATA, HEADER + " 0 0 3 -2 0 0 2 0 0 0 13 Alpha Station 1 2 4 Belt 5 0\n"));
    EXPECT_EQ(capture.out(), "Client: Recieved system data with 2 sites.\n");
    EXPECT_EQ(game.current_system.x, 3);
    EXPECT_EQ(game.current_system.y, -2);
    ASSERT_EQ(game.current_system.sites.size(), 2u);
    EXPECT_EQ(game.current_system.sites[0].name, "Alpha Station");
    EXPECT_EQ(game.current_system.sites[0].x, 1);
    EXPECT_EQ(game.current_system.sites[1].name, "Belt");
    EXPECT_EQ(game.current_system.sites[1].x, 5);
}

TEST_F(MessageHandling, SiteDataReportsTheNumberOfObjectsReceived) {
    // Nine old objects differ from the three received, so a count taken before the new list is
    // stored would print 9 and fail.
    game.current_site.objects.resize(9);
    feed(payload(NetworkMsgType::S2C_SITE_DATA, HEADER + " 0 0 4 -5 0 0 3 0 0 0 1 A 1 1 1 B 2 2 1 C -3 3\n"));
    EXPECT_EQ(capture.out(), "Client: Recieved site data with 3 objects.\n");
    EXPECT_EQ(game.current_site.x, 4);
    EXPECT_EQ(game.current_site.y, -5);
    ASSERT_EQ(game.current_site.objects.size(), 3u);
    EXPECT_EQ(game.current_site.objects[2].name, "C");
    EXPECT_EQ(game.current_site.objects[2].x, -3);
}

// No message is fed here: the zeros must come from initialisation, since plain integer members
// without an initialiser would hold indeterminate values.
TEST_F(MessageHandling, WorldPositionsStartAtZero) {
    EXPECT_EQ(game.current_system.x, 0);
    EXPECT_EQ(game.current_system.y, 0);
    EXPECT_EQ(game.current_site.x, 0);
    EXPECT_EQ(game.current_site.y, 0);
    EXPECT_EQ(game.myPlayer.grid_location.x, 0);
    EXPECT_EQ(game.myPlayer.grid_location.y, 0);
    EXPECT_EQ(game.myPlayer.site_location.x, 0);
    EXPECT_EQ(game.myPlayer.site_location.y, 0);
}

// Type ids without a handler: the header is read, nothing else.
class UnhandledType : public MessageHandling, public ::testing::WithParamInterface<int> {};

TEST_P(UnhandledType, ValidArchiveGivesOnlyTheUnhandledLine) {
    const int type = GetParam();
    // The body is never decoded for such an id, so its content does not matter as long as the
    // archive header is valid.
    feed(payload(static_cast<uint8_t>(type), HEADER + " 0 0 5 hello\n"));
    EXPECT_EQ(capture.err(), "Client: Received unhandled Boost.Archive message type ID: " + std::to_string(type) + "\n");
    EXPECT_EQ(capture.out(), "");
    EXPECT_TRUE(rows(game).empty());
    EXPECT_EQ(GameTestAccess::myPlayerId(game), -1);
}

// The archive header is read before the type is looked up, so a bad header is reported as a
// deserialization error even for an id that has no handler.
TEST_P(UnhandledType, InvalidArchiveGivesTheDeserializationLine) {
    const int type = GetParam();
    feed(payload(static_cast<uint8_t>(type), "hello world"));
    EXPECT_EQ(capture.err(), "Client: Boost.Archive deserialization error for type ID " + std::to_string(type) +
                                 ". Content snippet: 'hello world' Error: input stream error\n");
}

// 100 and 101 are the type bytes of the client's own login and command requests, which it does not
// handle when they come in. 255 has the high bit set and must be reported as 255, not as -1 from a
// signed char.
INSTANTIATE_TEST_SUITE_P(Ids, UnhandledType, ::testing::Values(0, 3, 5, 8, 13, 99, 100, 101, 102, 255));

struct BrokenCase {
    const char* label;
    std::string payload;
    std::string expectedErr;
    friend void PrintTo(const BrokenCase& c, std::ostream* os) { *os << c.label; }
};

class BrokenPayload : public MessageHandling, public ::testing::WithParamInterface<BrokenCase> {};

// The valid payload shares the batch with the broken one, so the id 9 proves that the loop went
// on. Comparing standard error whole also shows that the good message adds no error of its own.
TEST_P(BrokenPayload, IsReportedAndSkippedWhileTheNextPayloadIsApplied) {
    const BrokenCase& c = GetParam();
    feed({c.payload, payload(NetworkMsgType::S2C_ASSIGN_PLAYER_ID, HEADER + " 0 0 9\n")});
    EXPECT_EQ(capture.err(), c.expectedErr) << c.label;
    EXPECT_EQ(GameTestAccess::myPlayerId(game), 9);
}

// The snippet leaves out the type byte and must be passed already escaped. It covers at most the
// first 50 bytes of the archive text, cut before escaping: for LONG_BROKEN that is 28 of header, 7
// of " 0 0 x" with its newline and 15 of y, printed as 51 characters because the newline becomes
// two.
std::string deserializationLine(int type, const std::string& snippet, const std::string& error) {
    return "Client: Boost.Archive deserialization error for type ID " + std::to_string(type) + ". Content snippet: '" + snippet +
           "' Error: " + error + "\n";
}

// 200 bytes of archive text that break at the first record token; its first 50 bytes hold a newline.
// Snippets are written escaped, as every text from the server is.
const std::string LONG_BROKEN = HEADER + " 0 0 x\n" + std::string(200 - HEADER.size() - 7, 'y');
// Shorter than the 50-byte limit, so the snippet shows it whole, with the trailing space.
const std::string TEN_BROKEN = "0 0 0 0 0 ";  // an empty signature

// The altered signature keeps its 22 characters, so its length reads correctly and only the
// comparison fails. The raw-bytes case passes an explicit length of 3, because a string built from
// the literal alone would end at its leading NUL and be empty.
INSTANTIATE_TEST_SUITE_P(
    Cases, BrokenPayload,
    ::testing::Values(BrokenCase{"empty", "", "Client: Received message too short to contain a Type ID. Length: 0\n"},
                      BrokenCase{"type byte only", std::string(1, '\x02'), deserializationLine(2, "", "input stream error")},
                      BrokenCase{"newer archive version",
                                 payload(NetworkMsgType::S2C_LOBBY_WELCOME, "22 serialization::archive 21 0 0 0  1 2\n"),
                                 deserializationLine(2, "22 serialization::archive 21 0 0 0  1 2\\n", "unsupported version")},
                      BrokenCase{"wrong signature", payload(NetworkMsgType::S2C_MAP_DATA, "22 serialization::archivE 20 0 0 0 0 0\n"),
                                 deserializationLine(10, "22 serialization::archivE 20 0 0 0 0 0\\n", "invalid signature")},
                      BrokenCase{"200 bytes", payload(NetworkMsgType::S2C_MAP_DATA, LONG_BROKEN),
                                 deserializationLine(10, HEADER + " 0 0 x\\n" + std::string(15, 'y'), "input stream error")},
                      BrokenCase{"10 bytes", payload(NetworkMsgType::S2C_SITE_DATA, TEN_BROKEN),
                                 deserializationLine(12, TEN_BROKEN, "invalid signature")},
                      BrokenCase{"bool other than 0 or 1", payload(NetworkMsgType::S2C_COMMAND_ACK, HEADER + " 0 0 4 scan 2 2 ok\n"),
                                 deserializationLine(4, HEADER + " 0 0 4 scan 2 2 ok\\n", "input stream error")},
                      BrokenCase{"raw bytes in the snippet", payload(NetworkMsgType::S2C_CHAT_BROADCAST, std::string("\0\x01\xff", 3)),
                                 deserializationLine(6, "\\x00\\x01\\xff", "input stream error")}),
    [](const auto& info) {
        std::string name;
        for (char ch : std::string(info.param.label)) name += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
        return name;
    });

// The name and the first entity can be read before the cut archive runs out. A handler that stored
// fields as it decoded them would leave "After" behind, so decoding has to finish before anything
// is applied.
TEST_F(MessageHandling, ADecodingFailureLeavesTheStateAsItWas) {
    game.myPlayer.name = "Before";
    game.site_entities = {{1, 1, 1}};
    Network::PlayerNetInfo info;
    info.name = "After";
    info.site_entities = {{2, 2, 2}, {3, 3, 3}};
    std::string full = Network::encodePayload(NetworkMsgType::S2C_PLAYER_INFO, info);
    full.resize(full.size() - 4);  // cuts the last entity and the final bool
    feed(full);
    EXPECT_EQ(game.myPlayer.name, "Before");
    ASSERT_EQ(game.site_entities.size(), 1u);
    EXPECT_EQ(game.site_entities[0].id, 1);
    EXPECT_NE(capture.err().find("Client: Boost.Archive deserialization error for type ID 9. Content snippet: '"), std::string::npos);
}

// A failure that is not the archive's (here the log stream reporting a failed write) gives the
// general line; changes made before it stay.
TEST_F(MessageHandling, OtherExceptionsGiveTheGeneralLine) {
    // Refuses each write: overflow returns end-of-file and xsputn accepts no characters, which
    // makes an output stream set badbit.
    class FailingBuf : public std::streambuf {
    protected:
        int_type overflow(int_type) override { return traits_type::eof(); }
        std::streamsize xsputn(const char*, std::streamsize) override { return 0; }
    } failing;
    std::streambuf* previous = std::cout.rdbuf(&failing);
    std::ostream* tied = std::cerr.tie(nullptr);  // the error line must not flush the broken stream
    // Turns badbit into a thrown std::ios_base::failure, so the handler's log statement throws
    // instead of failing quietly.
    std::cout.exceptions(std::ios::badbit);
    GameTestAccess::enqueue(game, payload(NetworkMsgType::S2C_SITE_DATA, HEADER + " 0 0 6 7 0 0 1 0 0 0 1 Z 0 0\n"));
    game.client_process_incoming_messages();
    // The exception mask is dropped first so that the remaining steps cannot throw. All of this
    // comes before the checks because an ASSERT returns at once and would leave std::cout pointing
    // at the destroyed local buffer.
    std::cout.exceptions(std::ios::goodbit);
    std::cout.clear();
    std::cout.rdbuf(previous);
    std::cerr.tie(tied);

    // rfind with position 0 tests for a prefix; the rest of the line is the exception's own text,
    // which differs between standard libraries.
    EXPECT_EQ(capture.err().rfind("Client: General error processing message type ID 12: ", 0), 0u) << capture.err();
    // The new site is already in place because it is stored before its log line is written.
    EXPECT_EQ(game.current_site.x, 6);
    ASSERT_EQ(game.current_site.objects.size(), 1u);
}

TEST_F(MessageHandling, EmptyQueueDoesNothing) {
    game.client_process_incoming_messages();
    EXPECT_EQ(capture.out(), "");
    EXPECT_EQ(capture.err(), "");
}

// Acknowledgements play their sound through the real mixer on SDL's dummy audio driver.
class Acknowledgement : public MessageHandling {
protected:
    // A failed ASSERT in SetUp keeps the test body from running, so a missing file is not mistaken
    // for a wrong play count. The sound paths are relative and depend on the directory the tests
    // are started from.
    void SetUp() override {
        Core::AudioManager& audio = GameTestAccess::audio(game);
        ASSERT_TRUE(audio.init());
        ASSERT_TRUE(audio.loadSoundEffect("command_ack_positive", "./assets/sounds/command_confirm.wav"));
        ASSERT_TRUE(audio.loadSoundEffect("command_ack_negative", "./assets/sounds/command_fail.wav"));
        // Drops whatever loading the audio printed, since the tests compare the captured output
        // whole.
        capture.clear();
    }
};

TEST_F(Acknowledgement, SuccessLogsStarAndPlaysThePositiveSound) {
    // The 1 after "scan" is the success flag and 14 the length of "3 contacts: %s", so the 3 that
    // follows belongs to the text.
    feed(payload(NetworkMsgType::S2C_COMMAND_ACK, HEADER + " 0 0 4 scan 1 14 3 contacts: %s\n"));
    EXPECT_EQ(capture.out(), "Client: [*] for 'scan' - Success: 1, Status: 3 contacts: %s\n");
    EXPECT_EQ(rows(game), std::vector<std::string>{"[*]: [scan]: 3 contacts: %s"});
    EXPECT_EQ(GameTestAccess::audio(game).playCount("command_ack_positive"), 1);
    EXPECT_EQ(GameTestAccess::audio(game).playCount("command_ack_negative"), 0);
}

TEST_F(Acknowledgement, FailureLogsBlankAndPlaysTheNegativeSound) {
    // Flag 0 and an empty status: the row keeps the space after its last colon. Both play counts
    // are checked so that a wrong sound and an additional one would each fail.
    feed(payload(NetworkMsgType::S2C_COMMAND_ACK, HEADER + " 0 0 4 warp 0 0 \n"));
    EXPECT_EQ(capture.out(), "Client: [ ] for 'warp' - Success: 0, Status: \n");
    EXPECT_EQ(rows(game), std::vector<std::string>{"[ ]: [warp]: "});
    EXPECT_EQ(GameTestAccess::audio(game).playCount("command_ack_positive"), 0);
    EXPECT_EQ(GameTestAccess::audio(game).playCount("command_ack_negative"), 1);
}

}  // namespace
