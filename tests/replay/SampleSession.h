/*
 * Builds a whole recording in memory: the encoded header first, then records appended one after
 * another by small lambdas that encode a message and wrap its payload in a record. The order of
 * the calls is the order in the string, and their times must not fall, because the reader refuses
 * a record earlier than the one ahead of it. The named times let a test aim at a moment without
 * repeating the numbers.
 */
#pragma once

// A small recorded session with the server's real payloads: logged in at System-0 (welcome, map,
// player, system and site), "look" sent at 20 s, a chat line at 30 s, "scan" sent at 40 s, "jump
// System-1" sent at 50 s and the player's record at System-1 after it.
#include <cstdint>
#include <string>

#include "Replay/Recording.h"
#include "shared/NetworkMessageTypes.h"
#include "shared/NetworkMessages.h"
#include "shared/TextArchive.h"

namespace replay_test {

inline constexpr uint64_t SAMPLE_LOOK_MS = 20000;
inline constexpr uint64_t SAMPLE_SCAN_MS = 40000;
inline constexpr uint64_t SAMPLE_JUMP_MS = 50000;
// The jump's answer comes 100 ms after it, the same gap the look and scan answers get.
inline constexpr uint64_t SAMPLE_END_MS = 50100;

inline std::string sampleSessionBytes(const std::string& host = "127.0.0.1", uint16_t port = 7777) {
    namespace net = ROZUdeduz::Network;
    using net::NetworkMsgType;
    using ROZUdeduz::Replay::RecordKind;
    std::string bytes = ROZUdeduz::Replay::encodeHeader({"test", host, port, "pilot", 1765951200000});
    // Captures the string by reference, so each call extends the same recording.
    auto add = [&](RecordKind kind, uint64_t ms, const std::string& payload) { ROZUdeduz::Replay::encodeRecord(kind, ms, payload, bytes); };
    auto sent = [&](uint64_t ms, const std::string& name, std::vector<std::string> args) {
        add(RecordKind::CommandSent, ms,
            net::encodePayload(NetworkMsgType::C2S_CLIENT_COMMAND, net::ClientCommandMsg{name, std::move(args), {}}));
    };
    auto ack = [&](uint64_t ms, const std::string& name, const std::string& text) {
        add(RecordKind::Inbound, ms, net::encodePayload(NetworkMsgType::S2C_COMMAND_ACK, net::CommandAckMsg{name, true, text}));
    };
    // The explore value tells the two player records apart: 1 before the jump, 2 after it.
    auto player = [&](uint64_t ms, const std::string& system, uint32_t explore) {
        net::PlayerNetInfo info;
        info.name = "pilot";
        info.system = system;
        info.proximity = "Outpost";
        info.explore_xp = explore;
        info.grid_x = 3;
        info.grid_y = 4;
        add(RecordKind::Inbound, ms, net::encodePayload(NetworkMsgType::S2C_PLAYER_INFO, info));
    };

    net::MapDataPayload map;
    for (int i = 0; i < 4; ++i) {
        ROZUdeduz::Core::SystemInformation system;
        system.systemName = "System-" + std::to_string(i);
        system.description = "A system on the rim";
        // A ring of four: System-0 connects to 1 and 3, System-3 to 0 and 2. Adding 3 steps back
        // by one without the index going negative. The later jump thus follows a connection.
        system.connections = {"System-" + std::to_string((i + 1) % 4), "System-" + std::to_string((i + 3) % 4)};
        system.sites.push_back({"Outpost", "Mining outpost", {"mining"}});
        system.x = 20 + i * 30;
        system.y = 15 + i * 20;
        map.systems.push_back(system);
    }
    // Five records share time 0, so their order alone says which comes first.
    add(RecordKind::Inbound, 0, net::encodePayload(NetworkMsgType::S2C_LOBBY_WELCOME, net::LobbyWelcomeMsg{"Welcome, pilot!", 7, 64}));
    add(RecordKind::Inbound, 0, net::encodePayload(NetworkMsgType::S2C_MAP_DATA, map));
    player(0, "System-0", 1);
    net::SystemDataPayload system;
    system.x = 40;
    system.y = 30;
    system.sites = {{"Outpost", 10, 12}, {"Belt", 60, 40}};
    add(RecordKind::Inbound, 0, net::encodePayload(NetworkMsgType::S2C_SYSTEM_DATA, system));
    net::SiteDataPayload site;
    site.objects = {{"Asteroid 1", 5, 6}, {"Asteroid 2", 14, 9}};
    add(RecordKind::Inbound, 0, net::encodePayload(NetworkMsgType::S2C_SITE_DATA, site));

    sent(SAMPLE_LOOK_MS, "look", {});
    ack(SAMPLE_LOOK_MS + 100, "look", "You see the Outpost.");
    add(RecordKind::Inbound, 30000,
        net::encodePayload(NetworkMsgType::S2C_CHAT_BROADCAST, net::ServerChatBroadcastMsg{8, "wingmate", "Scan the belt, pilot."}));
    sent(SAMPLE_SCAN_MS, "scan", {});
    ack(SAMPLE_SCAN_MS + 100, "scan", "Scan found 2 objects.");
    sent(SAMPLE_JUMP_MS, "jump", {"System-1"});
    // Answer and player record share 50100 ms; just before that time the player is still at
    // System-0.
    ack(SAMPLE_END_MS, "jump", "Jumped to System-1.");
    player(SAMPLE_END_MS, "System-1", 2);
    return bytes;
}

}  // namespace replay_test
