/*
 * Plain records that pass between client and server, each encoded and decoded by a single
 * serialize() template. The archive stores no field names, so both ends must agree on order and
 * types: two swapped integers would still decode, into the wrong fields. A new field joins the
 * defaulted comparison by itself but must be added to serialize() by hand. Records nest through
 * lists, and the archive recurses into them with the same operator.
 */
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "shared/LobbyTypes.h"
#include "shared/NetworkMessageTypes.h"

// Message records. Fields are declared in wire order; every serialize() applies the archive's
// & operator to them in that order, so the same records work with our own text archive
// (shared/TextArchive.h) and with Boost.Serialization's text archives.
// The formatter reads "ar & field;" as a declaration: keep these field lists as written.
// clang-format off
namespace ROZUdeduz::Network {

using Core::SiteInformation;
using Core::SystemInformation;

struct AssignPlayerIdMsg {
    // Without an initializer, a plain local declaration leaves this indeterminate, while
    // AssignPlayerIdMsg{} gives 0. A failed read throws before storing, so the earlier value
    // remains. An id of 7 encodes after the header as "0 0 7", class information first.
    int32_t playerId;  // the receiver sets -1 before decoding

    bool operator==(const AssignPlayerIdMsg&) const = default;

    template <class Archive>
    void serialize(Archive& ar, const unsigned int /*version*/) {
        ar & playerId;
    }
};

struct LobbyWelcomeMsg {
    std::string welcome_message;
    int32_t your_id = -1;
    int32_t max_players = 0;

    bool operator==(const LobbyWelcomeMsg&) const = default;

    template <class Archive>
    void serialize(Archive& ar, const unsigned int /*version*/) {
        ar & welcome_message;
        ar & your_id;
        ar & max_players;
    }
};

struct MapDataPayload {
    std::vector<SystemInformation> systems;

    bool operator==(const MapDataPayload&) const = default;

    template <class Archive>
    void serialize(Archive& ar, const unsigned int /*version*/) {
        // Class information is written once per exact type in an archive. The first system's
        // connections introduce the list-of-strings type, so the activities lists of its sites,
        // written later, carry none. An empty map is "0 0 0 0 0 0": record, list, count, item
        // version.
        ar & systems;
    }
};

struct SiteEntityData {
    int32_t id = 0;
    int32_t x = 0;
    int32_t y = 0;

    bool operator==(const SiteEntityData&) const = default;

    template <class Archive>
    void serialize(Archive& ar, const unsigned int /*version*/) {
        // In a list only the first entity carries class information: (1,2,3) and (4,5,6) as the
        // first such list become "0 0 2 0 0 0 1 2 3 4 5 6".
        ar & id;
        ar & x;
        ar & y;
    }
};

struct PlayerNetInfo {
    std::string name = "Unknown";
    std::string system;
    std::string proximity;
    // The xp counters are unsigned on the wire too: decoding takes 0 to 4294967295 and rejects a
    // minus sign.
    uint32_t combat_xp = 0;
    uint32_t explore_xp = 0;
    uint32_t trade_xp = 0;
    uint32_t mining_xp = 0;
    uint32_t diplomacy_xp = 0;
    uint32_t processing_xp = 0;
    uint32_t research_xp = 0;
    uint32_t influence_xp = 0;
    uint32_t archaeology_xp = 0;
    uint32_t trade_illegal_xp = 0;
    int32_t grid_x = 0;
    int32_t grid_y = 0;
    int32_t site_x = 0;
    int32_t site_y = 0;
    std::vector<SiteEntityData> site_entities;
    bool you = true;

    bool operator==(const PlayerNetInfo&) const = default;

    template <class Archive>
    void serialize(Archive& ar, const unsigned int /*version*/) {
        ar & name;
        ar & system;
        ar & proximity;
        ar & combat_xp;
        ar & explore_xp;
        ar & trade_xp;
        ar & mining_xp;
        ar & diplomacy_xp;
        ar & processing_xp;
        ar & research_xp;
        ar & influence_xp;
        ar & archaeology_xp;
        ar & trade_illegal_xp;
        ar & grid_x;
        ar & grid_y;
        ar & site_x;
        ar & site_y;
        ar & site_entities;
        ar & you;
    }
};

struct CommandAckMsg {
    std::string original_command_name;
    // Starts as true, so a refusal has to be set explicitly. It travels as 1 or 0, and decoding
    // fails on any larger number.
    bool success = true;
    std::string status_message;

    bool operator==(const CommandAckMsg&) const = default;

    template <class Archive>
    void serialize(Archive& ar, const unsigned int /*version*/) {
        ar & original_command_name;
        ar & success;
        ar & status_message;
    }
};

struct ClientKickedMsg {
    int32_t player_id = -1;
    std::string message;

    bool operator==(const ClientKickedMsg&) const = default;

    template <class Archive>
    void serialize(Archive& ar, const unsigned int /*version*/) {
        ar & player_id;
        ar & message;
    }
};

struct ServerChatBroadcastMsg {
    int32_t sender_player_id = -1;
    std::string sender_name = "Unknown";
    std::string text;

    bool operator==(const ServerChatBroadcastMsg&) const = default;

    template <class Archive>
    void serialize(Archive& ar, const unsigned int /*version*/) {
        ar & sender_player_id;
        ar & sender_name;
        ar & text;
    }
};

struct SiteObjectData {
    std::string name;
    int32_t x = 0;
    int32_t y = 0;

    bool operator==(const SiteObjectData&) const = default;

    template <class Archive>
    void serialize(Archive& ar, const unsigned int /*version*/) {
        ar & name;
        ar & x;
        ar & y;
    }
};

struct SiteDataPayload {
    int32_t x = 0;
    int32_t y = 0;
    // Encodes to the same bytes as a SystemDataPayload with equal values, so the archive cannot
    // tell the two apart; the type id ahead of it has to.
    std::vector<SiteObjectData> objects;

    bool operator==(const SiteDataPayload&) const = default;

    template <class Archive>
    void serialize(Archive& ar, const unsigned int /*version*/) {
        ar & x;
        ar & y;
        ar & objects;
    }
};

struct SiteSystemData {
    std::string name;
    int32_t x = 0;
    int32_t y = 0;

    bool operator==(const SiteSystemData&) const = default;

    template <class Archive>
    void serialize(Archive& ar, const unsigned int /*version*/) {
        ar & name;
        ar & x;
        ar & y;
    }
};

struct SystemDataPayload {
    int32_t x = 0;
    int32_t y = 0;
    std::vector<SiteSystemData> sites;

    bool operator==(const SystemDataPayload&) const = default;

    template <class Archive>
    void serialize(Archive& ar, const unsigned int /*version*/) {
        ar & x;
        ar & y;
        ar & sites;
    }
};

struct ClientCommandMsg {
    std::string command_name;
    std::vector<std::string> args;
    std::vector<int32_t> selected_entity_ids;

    bool operator==(const ClientCommandMsg&) const = default;

    template <class Archive>
    void serialize(Archive& ar, const unsigned int /*version*/) {
        ar & command_name;
        ar & args;
        // Lists of integers carry no class information, unlike args. With args {"a"} and ids {5,6}
        // the two fields are "0 0 1 0 1 a" and "2 0 5 6".
        ar & selected_entity_ids;
    }
};

struct ClientLoginRequestMsg {
    std::string username;
    std::string password;

    bool operator==(const ClientLoginRequestMsg&) const = default;

    template <class Archive>
    void serialize(Archive& ar, const unsigned int /*version*/) {
        // The length prefix lets a string hold spaces or newlines: "a b" is written as "3 a b". An
        // empty one still writes its separator byte, so two spaces precede the next length.
        ar & username;
        ar & password;
    }
};

// clang-format on
}  // namespace ROZUdeduz::Network
