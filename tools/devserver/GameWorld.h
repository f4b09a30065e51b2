#pragma once

// The development server's game rules: logins, players, commands, chat and the ships that fly
// around. No sockets here: every call leaves the messages it produces in an outbox, which the
// network layer (or a test) takes and delivers.
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "Universe.h"
#include "shared/NetworkMessages.h"

namespace ROZUdeduz::DevServer {

using ServerMessage = std::variant<Network::AssignPlayerIdMsg, Network::LobbyWelcomeMsg, Network::CommandAckMsg,
                                   Network::ServerChatBroadcastMsg, Network::ClientKickedMsg, Network::PlayerNetInfo,
                                   Network::MapDataPayload, Network::SystemDataPayload, Network::SiteDataPayload>;

Network::NetworkMsgType messageType(const ServerMessage& message);

// The payload of a message: type byte and archive. Throws Network::ArchiveError.
std::string encodeMessage(const ServerMessage& message);

struct Outgoing {
    std::vector<int32_t> recipients;  // connection ids (a player's id is its connection's id)
    ServerMessage message;
    bool closeAfter = false;  // the recipients' connections close once this has been sent
};

struct WorldSettings {
    std::optional<std::string> password;  // required from everybody when set
    std::size_t maxPlayers = 100;
    std::size_t maxNameLength = 32;
    std::size_t maxChatLength = 400;
};

struct Player {
    int32_t id = 0;
    std::string name;
    std::size_t system = 0;
    std::size_t site = 0;
    int32_t gridX = 0;
    int32_t gridY = 0;
    uint32_t ore = 0;
    uint32_t credits = 0;
    Network::PlayerNetInfo experience;  // only the experience counters are used
};

struct LoginResult {
    bool accepted = false;
    std::string reason;  // why it was refused
};

struct CommandResult {
    bool success = false;
    std::string status;  // the acknowledgement's text (empty for a chat line, which is broadcast)
};

class GameWorld {
public:
    static constexpr uint32_t CARGO_CAPACITY = 100;
    static constexpr uint32_t ORE_PRICE = 12;

    GameWorld(Universe universe, WorldSettings settings);

    // A fresh id for a new connection; ids share one number space with the ships.
    // Returns nullopt once the space is exhausted.
    std::optional<int32_t> newConnectionId();

    // The connection `id` asks to log in. Accepted: the player joins and gets the id, the
    // welcome, the universe map, its system, its site and its own record. Refused: a kick with
    // the reason, after which the connection closes.
    LoginResult login(int32_t id, const Network::ClientLoginRequestMsg& request);

    // A command of a logged-in player; answered with an acknowledgement (or, for a chat line,
    // with a broadcast to every player). Unknown ids are ignored.
    CommandResult command(int32_t id, const Network::ClientCommandMsg& message);

    // The player's connection has ended (nothing happens when it was not logged in).
    void leave(int32_t id);

    // Moves the ships one step and sends their record to the players at sites where something
    // moved (ships, or players arriving, flying or leaving since the last tick).
    void tick();

    std::vector<Outgoing> takeOutbox();

    const Player* player(int32_t id) const;
    std::size_t playerCount() const { return players_.size(); }
    const Universe& universe() const { return universe_; }

    // The text of the "commands" command.
    static const char* commandList();

private:
    using Handler = CommandResult (GameWorld::*)(Player&, const std::vector<std::string>&);

    CommandResult look(Player& p, const std::vector<std::string>& args);
    CommandResult scan(Player& p, const std::vector<std::string>& args);
    CommandResult jump(Player& p, const std::vector<std::string>& args);
    CommandResult warp(Player& p, const std::vector<std::string>& args);
    CommandResult fly(Player& p, const std::vector<std::string>& args);
    CommandResult mine(Player& p, const std::vector<std::string>& args);
    CommandResult trade(Player& p, const std::vector<std::string>& args);
    CommandResult who(Player& p, const std::vector<std::string>& args);
    CommandResult kickme(Player& p, const std::vector<std::string>& args);
    CommandResult commands(Player& p, const std::vector<std::string>& args);
    CommandResult chat(Player& p, const std::vector<std::string>& args);

    void send(int32_t to, ServerMessage message, bool closeAfter = false);
    void sendToAll(ServerMessage message);
    void sendLocation(const Player& p);  // system, site and the player's record
    Network::PlayerNetInfo playerRecord(const Player& p) const;
    // The players at this site see a change at the next tick.
    void markSite(std::size_t system, std::size_t site) { changedSites_.insert({system, site}); }
    void removePlayer(int32_t id);
    void placeOnArrival(Player& p);
    const StarSystem& systemOf(const Player& p) const { return universe_.systems[p.system]; }
    const Site& siteOf(const Player& p) const { return universe_.systems[p.system].sites[p.site]; }

    Universe universe_;
    WorldSettings settings_;
    Dice dice_;
    int32_t nextId_;
    std::map<int32_t, Player> players_;
    std::set<std::pair<std::size_t, std::size_t>> changedSites_;  // (system, site)
    std::vector<Outgoing> outbox_;
};

// Control characters become '?' and long texts are cut, so that a text from a client always fits
// on one log line.
std::string printable(std::string_view text, std::size_t maxLength = 120);

}  // namespace ROZUdeduz::DevServer
