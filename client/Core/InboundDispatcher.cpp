/*
 * Turns one received message into changes to the client's world state and a list of events for the
 * caller. The dispatcher takes the first byte as the message type, opens an archive on the rest
 * and hands it to the handler that a table pairs with that type. The handler decodes the record,
 * writes the result through `world_` and appends events telling what happened. Exceptions derived
 * from `std::exception` that arise while decoding or handling are logged, not passed on. The last
 * player record is kept between calls so that an immediate repeat can be dropped.
 */
#include "Core/InboundDispatcher.h"

#include <exception>
#include <iostream>
#include <utility>

#include "Console/LogEscape.h"
#include "Console/LogLine.h"
#include "shared/NetworkMessageTypes.h"
#include "shared/TextArchive.h"

namespace ROZUdeduz::Core {

using Console::escapeForLog;
using Console::logLine;
using Network::ArchiveError;
using Network::NetworkMsgType;
using Network::TextIArchive;

namespace {
// Counts raw archive bytes: the cut is made before escaping, so the logged text can come out
// longer.
constexpr std::size_t SNIPPET_LENGTH = 50;
}

// Searched from the top, first match wins; a type without an entry here ends up in the
// unhandled-type log line.
const InboundDispatcher::Entry InboundDispatcher::HANDLERS[] = {
    {NetworkMsgType::S2C_ASSIGN_PLAYER_ID, &InboundDispatcher::assignPlayerId},
    {NetworkMsgType::S2C_LOBBY_WELCOME, &InboundDispatcher::welcome},
    {NetworkMsgType::S2C_COMMAND_ACK, &InboundDispatcher::commandAck},
    {NetworkMsgType::S2C_CHAT_BROADCAST, &InboundDispatcher::chat},
    {NetworkMsgType::S2C_CLIENT_KICKED, &InboundDispatcher::kicked},
    {NetworkMsgType::S2C_PLAYER_INFO, &InboundDispatcher::playerInfo},
    {NetworkMsgType::S2C_MAP_DATA, &InboundDispatcher::mapData},
    {NetworkMsgType::S2C_SYSTEM_DATA, &InboundDispatcher::systemData},
    {NetworkMsgType::S2C_SITE_DATA, &InboundDispatcher::siteData},
};

InboundDispatcher::InboundDispatcher(WorldFields world) : world_(world) {}

// Appends to `events` without clearing it. If decoding fails, the world and `events` stay as they
// were, but a failed message of another type has still cleared `lastPlayerInfo_`.
void InboundDispatcher::dispatch(std::string_view payload, std::vector<InboundEvent>& events) {
    if (payload.empty()) {
        logLine(std::cerr, "Client: Received message too short to contain a Type ID. Length: ", payload.size());
        return;
    }
    // Goes through `uint8_t` because `char` may be signed: byte 200 would otherwise arrive as -56
    // and match no entry.
    const auto type = static_cast<NetworkMsgType>(static_cast<uint8_t>(payload[0]));
    // Held as `unsigned` so that the log prints digits; a `uint8_t` would be streamed as a
    // character.
    const unsigned type_number = static_cast<uint8_t>(payload[0]);
    // A payload of one byte gives an empty view here, not an exception.
    const std::string_view archive = payload.substr(1);
    try {
        // The header is read before the type is looked at: a bad one is a decoding error for any type.
        TextIArchive in(archive);
        // A record equal to the one applied just before changes nothing on screen (the server
        // repeats it while ships are about); any other message may change what it set.
        if (type != NetworkMsgType::S2C_PLAYER_INFO) lastPlayerInfo_.reset();
        for (const Entry& entry : HANDLERS) {
            if (entry.type != type) continue;
            (this->*entry.handler)(in, events);
            return;
        }
        logLine(std::cerr, "Client: Received unhandled Boost.Archive message type ID: ", type_number);
    } catch (const ArchiveError& e) {
        logLine(std::cerr, "Client: Boost.Archive deserialization error for type ID ", type_number, ". Content snippet: '",
                escapeForLog(archive.substr(0, SNIPPET_LENGTH)), "' Error: ", e.what());
    } catch (const std::exception& e) {
        logLine(std::cerr, "Client: General error processing message type ID ", type_number, ": ", e.what());
    }
}

// Every handler decodes into a local record first and touches the world only afterwards.

void InboundDispatcher::assignPlayerId(TextIArchive& in, std::vector<InboundEvent>& events) {
    Network::AssignPlayerIdMsg msg;
    // -1 stands for "no ID yet", which `welcome` tests for.
    msg.playerId = -1;
    in >> msg;
    world_.myPlayerId = msg.playerId;
    logLine(std::cout, "Client: Assigned Player ID (Boost.Archive): ", world_.myPlayerId);
    events.emplace_back(Inbound::PlayerAssigned{msg.playerId});
}

void InboundDispatcher::welcome(TextIArchive& in, std::vector<InboundEvent>& events) {
    Network::LobbyWelcomeMsg msg;
    in >> msg;
    // A mismatch is only reported and the welcome's ID wins: with 3 assigned and 5 received, the
    // warning is logged and `myPlayerId` becomes 5.
    if (world_.myPlayerId != -1 && world_.myPlayerId != msg.your_id) {
        logLine(std::cerr, "Client Warning: LOBBY_WELCOME 'yourId' (", msg.your_id, ") mismatches previously assigned ID (",
                world_.myPlayerId, ").");
    }
    world_.myPlayerId = msg.your_id;
    world_.lobbyMaxPlayers = msg.max_players;
    logLine(std::cout, "Client: LOBBY_WELCOME - My ID: ", world_.myPlayerId, ", Max Players: ", world_.lobbyMaxPlayers, ", Msg: [",
            escapeForLog(msg.welcome_message), "]");
    // Moves the text out, so the log line above has to come first; the next event needs only the
    // two numbers.
    events.emplace_back(Inbound::Row{"Server", std::move(msg.welcome_message)});
    events.emplace_back(Inbound::Welcomed{msg.your_id, msg.max_players});
}

void InboundDispatcher::commandAck(TextIArchive& in, std::vector<InboundEvent>& events) {
    Network::CommandAckMsg msg;
    in >> msg;
    const std::string prefix = msg.success ? "[*]" : "[ ]";
    // With no `typedName_` set, the row shows the command name as received. The log uses the
    // received name in either case.
    const std::string name = typedName_ ? typedName_(msg.original_command_name) : msg.original_command_name;
    logLine(std::cout, "Client: ", prefix, " for '", escapeForLog(msg.original_command_name), "' - Success: ", (msg.success ? 1 : 0),
            ", Status: ", escapeForLog(msg.status_message));
    // Built before `msg` is moved into the answer below, which would take the status text with it.
    events.emplace_back(Inbound::Row{prefix, "[" + name + "]: " + msg.status_message});
    events.emplace_back(Inbound::Answer{std::move(msg)});
}

void InboundDispatcher::chat(TextIArchive& in, std::vector<InboundEvent>& events) {
    Network::ServerChatBroadcastMsg msg;
    in >> msg;
    logLine(std::cout, "Client Chat RCV: [", escapeForLog(msg.sender_name), "]: ", escapeForLog(msg.text));
    events.emplace_back(Inbound::Chat{std::move(msg)});
}

void InboundDispatcher::kicked(TextIArchive& in, std::vector<InboundEvent>& events) {
    Network::ClientKickedMsg msg;
    in >> msg;
    logLine(std::cout, "Client: Kicked from server. Reason: ", escapeForLog(msg.message));
    events.emplace_back(Inbound::Kick{std::move(msg.message)});
}

void InboundDispatcher::playerInfo(TextIArchive& in, std::vector<InboundEvent>& events) {
    Network::PlayerNetInfo info;
    in >> info;
    // Records A, A apply once and count one unchanged; A, chat, A apply twice, since the chat
    // cleared the stored record.
    if (lastPlayerInfo_ == info) {
        ++unchangedPayloads_;
        return;
    }
    // Copied before the moves below empty the strings and entity list of `info`; a later copy
    // would never match a full repeat.
    lastPlayerInfo_ = info;
    if (info.you) {
        PlayerInfo& me = world_.myPlayer;
        // Compared before `me` is overwritten, or no move would ever be seen.
        const bool moved = me.system != info.system || me.proximity != info.proximity;
        me.name = std::move(info.name);
        me.system = std::move(info.system);
        me.proximity = std::move(info.proximity);
        for (const ExperienceCounter& counter : EXPERIENCE_COUNTERS) me.*counter.field = info.*counter.received;
        me.grid_location = {info.grid_x, info.grid_y};
        me.site_location = {info.site_x, info.site_y};
        world_.site_entities = std::move(info.site_entities);
        events.emplace_back(Inbound::PlayerRecord{true});
        // Reads from `me` because the strings of `info` have been moved out.
        if (moved) events.emplace_back(Inbound::LocationChanged{me.system, me.proximity});
        return;
    }
    // A record not marked `you` replaces only the entity list; the player's own fields stay.
    world_.site_entities = std::move(info.site_entities);
    events.emplace_back(Inbound::PlayerRecord{false});
}

void InboundDispatcher::mapData(TextIArchive& in, std::vector<InboundEvent>& events) {
    Network::MapDataPayload map;
    in >> map;
    logLine(std::cout, "Client: Received map data with ", map.systems.size(), " systems.");
    world_.systems = std::move(map.systems);
    // Counts the list in its new place, as `map.systems` has been moved from.
    events.emplace_back(Inbound::MapData{world_.systems.size()});
}

void InboundDispatcher::systemData(TextIArchive& in, std::vector<InboundEvent>& events) {
    Network::SystemDataPayload system;
    in >> system;
    world_.current_system.sites = std::move(system.sites);
    world_.current_system.x = system.x;
    world_.current_system.y = system.y;
    logLine(std::cout, "Client: Recieved system data with ", world_.current_system.sites.size(), " sites.");
    events.emplace_back(Inbound::SystemData{world_.current_system.sites.size()});
}

void InboundDispatcher::siteData(TextIArchive& in, std::vector<InboundEvent>& events) {
    Network::SiteDataPayload site;
    in >> site;
    const std::size_t received = site.objects.size();
    world_.current_site.objects = std::move(site.objects);
    world_.current_site.x = site.x;
    world_.current_site.y = site.y;
    logLine(std::cout, "Client: Recieved site data with ", received, " objects.");
    events.emplace_back(Inbound::SiteData{received});
}

}  // namespace ROZUdeduz::Core
