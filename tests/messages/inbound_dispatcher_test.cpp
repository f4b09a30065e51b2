// The inbound dispatcher on its own: each payload's change to the world and the events it reports.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <variant>
#include <vector>

#include "Core/InboundDispatcher.h"
#include "shared/NetworkMessageTypes.h"
#include "shared/TextArchive.h"
#include "support/OutputCapture.h"

using namespace ROZUdeduz;
using Core::InboundDispatcher;
using Core::InboundEvent;
using Network::NetworkMsgType;

namespace {

// Feeds encoded payloads to a dispatcher and compares both results: the world fields it changed
// and the events it appended. World owns the fields, and fields() ties the dispatcher to them, so
// the checks read its writes directly and World has to outlive it. The table in cases() drives the
// main test: prepare the world, dispatch, turn the events into text, compare, then check the
// world. The last test keeps one dispatcher over several payloads, because recognizing a repeated
// record depends on what came before.
struct World {
    int myPlayerId = -1;
    int lobbyMaxPlayers = 0;
    std::vector<Core::SystemInformation> systems;
    Network::SystemDataPayload current_system;
    Network::SiteDataPayload current_site;
    std::vector<Network::SiteEntityData> site_entities;
    Core::PlayerInfo myPlayer;
    Core::WorldFields fields() { return {myPlayerId, lobbyMaxPlayers, systems, current_system, current_site, site_entities, myPlayer}; }
};

// One line per event, so that a case lists what it expects as text.
std::string describe(const InboundEvent& event) {
    // std::visit needs a call that fits each alternative of the event, so a new event type without
    // an overload here stops the build instead of going unnoticed.
    struct Describe {
        std::string operator()(const Core::Inbound::PlayerAssigned& e) { return "assigned " + std::to_string(e.id); }
        std::string operator()(const Core::Inbound::Welcomed& e) {
            return "welcomed " + std::to_string(e.id) + " of " + std::to_string(e.maxPlayers);
        }
        std::string operator()(const Core::Inbound::Row& e) { return "row " + e.command + " | " + e.output; }
        // Prints the command name as the server sent it. The typed spelling appears only in the
        // row event, so the two can differ: "[JUMP]" in the row, "jump" here.
        std::string operator()(const Core::Inbound::Answer& e) {
            return "answer " + e.ack.original_command_name + (e.ack.success ? " ok" : " failed");
        }
        std::string operator()(const Core::Inbound::Chat& e) { return "chat " + e.line.sender_name + " | " + e.line.text; }
        std::string operator()(const Core::Inbound::Kick& e) { return "kick " + e.reason; }
        std::string operator()(const Core::Inbound::PlayerRecord& e) { return e.you ? "player record (own)" : "player record (other)"; }
        std::string operator()(const Core::Inbound::LocationChanged& e) { return "location " + e.system + " / " + e.proximity; }
        std::string operator()(const Core::Inbound::MapData& e) { return "map " + std::to_string(e.systems); }
        std::string operator()(const Core::Inbound::SystemData& e) { return "system " + std::to_string(e.sites); }
        std::string operator()(const Core::Inbound::SiteData& e) { return "site " + std::to_string(e.objects); }
    };
    return std::visit(Describe{}, event);
}

template <class Record>
std::string encoded(NetworkMsgType type, const Record& record) {
    // The result is one type byte followed by a text archive, the layout that the hand-built
    // payloads in the table follow.
    return Network::encodePayload(type, record);
}

// The numbers from 1 to 14 are all different, so two swapped fields show up in the comparison. The
// flag "you" keeps its default, and the own-record cases rely on that being true.
Network::PlayerNetInfo ownRecord(const std::string& system, const std::string& proximity) {
    Network::PlayerNetInfo info;
    info.name = "Vega";
    info.system = system;
    info.proximity = proximity;
    info.combat_xp = 1;
    info.explore_xp = 2;
    info.trade_xp = 3;
    info.mining_xp = 4;
    info.diplomacy_xp = 5;
    info.processing_xp = 6;
    info.research_xp = 7;
    info.influence_xp = 8;
    info.archaeology_xp = 9;
    info.trade_illegal_xp = 10;
    info.grid_x = 11;
    info.grid_y = 12;
    info.site_x = 13;
    info.site_y = 14;
    // One entity here against two in the other player's record, so the list's size tells which
    // record was applied.
    info.site_entities = {{7, 1, 2}};
    return info;
}

struct Case {
    const char* name;
    std::function<void(World&)> before;  // the world the payload finds (may be empty)
    std::string payload;
    std::function<void(const World&)> check;  // the change it made
    // Expected events as describe() prints them, in the order reported; an empty list means that
    // the payload must report nothing.
    std::vector<std::string> events;
};

std::vector<Case> cases() {
    Network::LobbyWelcomeMsg welcome{"Welcome, pilot!", 7, 2};
    Network::CommandAckMsg ack{"jump", true, "Jumped to Sol."};
    Network::CommandAckMsg refused{"chat_message", false, "Too fast."};
    // The sender's id 3 must not be taken for the player's own; the chat case checks that this is
    // still -1.
    Network::ServerChatBroadcastMsg chat{3, "Orion", "hello Vega"};
    Network::ClientKickedMsg kick{7, "Server shutting down."};
    Network::MapDataPayload map;
    // Only the first system gets a name; the other two keep their defaults and are there for the
    // count in "map 3".
    map.systems.resize(3);
    map.systems[0].systemName = "Sol";
    Network::SystemDataPayload system{5, 6, {{"Belt", 1, 1}, {"Station", 2, 2}}};
    Network::SiteDataPayload site{8, 9, {{"Rock", 0, 0}}};
    Network::PlayerNetInfo other = ownRecord("Sol", "Belt");
    // The record still carries the name "Vega" and the place Sol / Belt, so a dispatcher that
    // ignored this flag would overwrite the player's own data and report a location.
    other.you = false;
    other.site_entities = {{1, 0, 0}, {2, 0, 0}};
    return {
        {"assign",
         {},
         encoded(NetworkMsgType::S2C_ASSIGN_PLAYER_ID, Network::AssignPlayerIdMsg{42}),
         [](const World& w) { EXPECT_EQ(w.myPlayerId, 42); },
         {"assigned 42"}},
        {"welcome",
         {},
         encoded(NetworkMsgType::S2C_LOBBY_WELCOME, welcome),
         [](const World& w) {
             // The welcome carries the id as well, so it sets it to 7 with no assign payload
             // before it.
             EXPECT_EQ(w.myPlayerId, 7);
             EXPECT_EQ(w.lobbyMaxPlayers, 2);
         },
         {"row Server | Welcome, pilot!", "welcomed 7 of 2"}},
        {"answer, named as typed",
         {},
         encoded(NetworkMsgType::S2C_COMMAND_ACK, ack),
         [](const World&) {},
         {"row [*] | [JUMP]: Jumped to Sol.", "answer jump ok"}},
        {"refusal",
         {},
         encoded(NetworkMsgType::S2C_COMMAND_ACK, refused),
         [](const World&) {},
         {"row [ ] | [CHAT_MESSAGE]: Too fast.", "answer chat_message failed"}},
        {"chat",
         {},
         encoded(NetworkMsgType::S2C_CHAT_BROADCAST, chat),
         [](const World& w) { EXPECT_EQ(w.myPlayerId, -1); },
         {"chat Orion | hello Vega"}},
        {"kick", {}, encoded(NetworkMsgType::S2C_CLIENT_KICKED, kick), [](const World&) {}, {"kick Server shutting down."}},
        {"own record: every counter by meaning, and the new place",
         {},
         encoded(NetworkMsgType::S2C_PLAYER_INFO, ownRecord("Sol", "Belt")),
         [](const World& w) {
             const Core::PlayerInfo& p = w.myPlayer;
             EXPECT_EQ(p.name, "Vega");
             EXPECT_EQ(p.system, "Sol");
             EXPECT_EQ(p.proximity, "Belt");
             // Both lists follow the order in which ownRecord() numbers the counters. The last one
             // changes its name on the way: trade_illegal_xp in the message arrives as
             // illegal_trade_xp in the player.
             EXPECT_EQ(std::vector<uint32_t>({p.combat_xp, p.explore_xp, p.trade_xp, p.mining_xp, p.diplomacy_xp, p.processing_xp,
                                              p.research_xp, p.influence_xp, p.archaeology_xp, p.illegal_trade_xp}),
                       std::vector<uint32_t>({1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
             EXPECT_EQ(p.grid_location.x, 11);
             EXPECT_EQ(p.grid_location.y, 12);
             EXPECT_EQ(p.site_location.x, 13);
             EXPECT_EQ(p.site_location.y, 14);
             // The entities are kept beside the player, not in it, which lets another player's
             // record replace them alone.
             EXPECT_EQ(w.site_entities.size(), 1u);
         },
         {"player record (own)", "location Sol / Belt"}},
        {"own record at the same place: no location change",
         [](World& w) { w.myPlayer.system = "Sol", w.myPlayer.proximity = "Belt"; },
         encoded(NetworkMsgType::S2C_PLAYER_INFO, ownRecord("Sol", "Belt")),
         [](const World& w) { EXPECT_EQ(w.myPlayer.combat_xp, 1u); },
         {"player record (own)"}},
        {"another player's record: only the entities",
         [](World& w) { w.myPlayer.name = "Me"; },
         encoded(NetworkMsgType::S2C_PLAYER_INFO, other),
         [](const World& w) {
             // The name set beforehand survives although the record says "Vega", while the entity
             // list is replaced by the record's two.
             EXPECT_EQ(w.myPlayer.name, "Me");
             EXPECT_EQ(w.site_entities.size(), 2u);
         },
         {"player record (other)"}},
        {"map",
         {},
         encoded(NetworkMsgType::S2C_MAP_DATA, map),
         [](const World& w) {
             // Has to be an ASSERT, since indexing a shorter list would be undefined. It leaves
             // only this lambda, not the test around it.
             ASSERT_EQ(w.systems.size(), 3u);
             EXPECT_EQ(w.systems[0].systemName, "Sol");
         },
         {"map 3"}},
        {"system",
         {},
         encoded(NetworkMsgType::S2C_SYSTEM_DATA, system),
         [](const World& w) {
             EXPECT_EQ(w.current_system.x, 5);
             EXPECT_EQ(w.current_system.sites.size(), 2u);
         },
         {"system 2"}},
        {"site",
         {},
         encoded(NetworkMsgType::S2C_SITE_DATA, site),
         [](const World& w) {
             EXPECT_EQ(w.current_site.y, 9);
             EXPECT_EQ(w.current_site.objects.size(), 1u);
         },
         {"site 1"}},
        {"unhandled type",
         {},
         std::string(1, '\x05') + "22 serialization::archive 20 0 0 1\n",
         [](const World& w) { EXPECT_EQ(w.myPlayerId, -1); },
         {}},
        {"empty payload", {}, "", [](const World&) {}, {}},
        {"broken archive changes nothing",
         [](World& w) { w.current_site.x = 1; },
         std::string(1, static_cast<char>(NetworkMsgType::S2C_SITE_DATA)) + "22 serialization::archive 20 0 0 4 4 3 x",
         [](const World& w) {
             // The 1 was set before the dispatch. That it survives shows that a payload which
             // fails to decode leaves no half-read values in the world.
             EXPECT_EQ(w.current_site.x, 1);
             EXPECT_TRUE(w.current_site.objects.empty());
         },
         {}},
    };
}

TEST(InboundDispatcher, EachPayloadChangesItsPartOfTheWorldAndReportsWhatItDid) {
    for (const Case& c : cases()) {
        SCOPED_TRACE(c.name);
        orbitra_test::OutputCapture capture;
        // Each case needs its own world and dispatcher. Two neighbouring cases send the same own
        // record, and a shared dispatcher would count the second as a repeat and report nothing
        // for it.
        World world;
        // Calling an empty std::function throws, so cases without preparation are skipped here;
        // check is called untested and must always be set.
        if (c.before) c.before(world);
        InboundDispatcher dispatcher(world.fields());
        // Sets how a sent command name is turned into the name shown in the row. Uppercasing makes
        // the hook's effect visible: "jump" is shown as "[JUMP]".
        dispatcher.setTypedName([](const std::string& sent) {
            std::string upper = sent;
            // The cast to unsigned char matters because std::toupper is undefined for negative
            // values, which a plain char above 0x7F may have.
            for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
            return upper;
        });
        std::vector<InboundEvent> events;
        dispatcher.dispatch(c.payload, events);
        std::vector<std::string> described;
        for (const InboundEvent& e : events) described.push_back(describe(e));
        // Compares number, order and text at once, so an extra or a swapped event fails as well as
        // a missing one.
        EXPECT_EQ(described, c.events);
        c.check(world);
    }
}

TEST(InboundDispatcher, ARepeatedPlayerRecordIsCountedAndReportsNothing) {
    orbitra_test::OutputCapture capture;
    World world;
    // One dispatcher for the whole test, since the repeat is recognized from what it handled
    // before.
    InboundDispatcher dispatcher(world.fields());
    const std::string record = encoded(NetworkMsgType::S2C_PLAYER_INFO, ownRecord("Sol", "Belt"));
    std::vector<InboundEvent> events;
    dispatcher.dispatch(record, events);
    // The same bytes again, with nothing in between: no event is appended and only the counter
    // goes up.
    dispatcher.dispatch(record, events);
    EXPECT_EQ(events.size(), 2u);  // the first record's own and location events
    EXPECT_EQ(dispatcher.unchangedPayloads(), 1u);
    // Anything in between makes the same record count again.
    dispatcher.dispatch(encoded(NetworkMsgType::S2C_SITE_DATA, Network::SiteDataPayload{}), events);
    dispatcher.dispatch(record, events);
    // The place is still Sol / Belt, so no location event follows and the record's own event is
    // the last one. Without it, the last would be the site event from the payload in between.
    EXPECT_EQ(describe(events.back()), "player record (own)");
    // Still 1: the third sending was applied in full, not counted as a repeat.
    EXPECT_EQ(dispatcher.unchangedPayloads(), 1u);
}

}  // namespace
