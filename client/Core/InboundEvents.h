#pragma once

// What applying one server record did, for those that follow it (rows, chat, speech, automation,
// the navigator, the views): one event per change, in the order the record made them.
#include <cstddef>
#include <cstdint>
#include <string>
#include <variant>

#include "shared/NetworkMessages.h"

namespace ROZUdeduz::Core::Inbound {

// The server gave this client its player id (no welcome yet).
struct PlayerAssigned {
    int32_t id = -1;
};
// The lobby's welcome: the client is in (its text comes as a Row just before).
struct Welcomed {
    int32_t id = -1;
    int32_t maxPlayers = 0;
};
// A row for the log from a server record ("Server" and the welcome text, "[*]" and an answer...).
struct Row {
    std::string command;
    std::string output;
    bool operator==(const Row&) const = default;
};
// The answer to a command sent.
struct Answer {
    Network::CommandAckMsg ack;
};
// A chat line (its row is the chat's to make: mentions, the chat log).
struct Chat {
    Network::ServerChatBroadcastMsg line;
};
// The server ends the session, with its reason.
struct Kick {
    std::string reason;
};
// A player's record was applied: `you` it was the player's own (myPlayer changed), else only the
// entities at the site.
struct PlayerRecord {
    bool you = true;
};
// The player's system or place in it is not what it was.
struct LocationChanged {
    std::string system;
    std::string proximity;
};
struct MapData {
    std::size_t systems = 0;
};
struct SystemData {
    std::size_t sites = 0;
};
struct SiteData {
    std::size_t objects = 0;
};

}  // namespace ROZUdeduz::Core::Inbound

namespace ROZUdeduz::Core {

using InboundEvent =
    std::variant<Inbound::PlayerAssigned, Inbound::Welcomed, Inbound::Row, Inbound::Answer, Inbound::Chat, Inbound::Kick,
                 Inbound::PlayerRecord, Inbound::LocationChanged, Inbound::MapData, Inbound::SystemData, Inbound::SiteData>;

}  // namespace ROZUdeduz::Core
