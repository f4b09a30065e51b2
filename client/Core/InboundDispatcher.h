#pragma once

// The one way in for a server record: a payload (type byte and archive text), whether it came from
// the connection or from a recording, is decoded by the handler its type names in a table, applied
// to the client's world, and reported as events. No SDL, no UI, no sockets: testable on its own.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Core/InboundEvents.h"
#include "Core/PlayerRecord.h"
#include "shared/LobbyTypes.h"
#include "shared/NetworkMessages.h"

namespace ROZUdeduz::Network {
class TextIArchive;
}

namespace ROZUdeduz::Core {

// The parts of the client's world the records set, by reference (the Game's fields, or a test's).
struct WorldFields {
    int& myPlayerId;
    int& lobbyMaxPlayers;
    std::vector<SystemInformation>& systems;
    Network::SystemDataPayload& current_system;
    Network::SiteDataPayload& current_site;
    std::vector<Network::SiteEntityData>& site_entities;
    PlayerInfo& myPlayer;
};

class InboundDispatcher {
public:
    // The name a command was typed as, for the row of its answer (the server names it as sent).
    using TypedName = std::function<std::string(const std::string& sentName)>;

    explicit InboundDispatcher(WorldFields world);

    void setTypedName(TypedName typedName) { typedName_ = std::move(typedName); }

    // Decodes and applies one payload, appending what it did to `events`. A payload that cannot be
    // decoded changes nothing and says why on standard error. Never throws.
    void dispatch(std::string_view payload, std::vector<InboundEvent>& events);

    // Player records that were equal to the one applied just before them (nothing to draw).
    uint64_t unchangedPayloads() const { return unchangedPayloads_; }

    // Forgets the last player's record (a new session starts from nothing).
    void reset() { lastPlayerInfo_.reset(); }

private:
    using Handler = void (InboundDispatcher::*)(Network::TextIArchive&, std::vector<InboundEvent>&);
    struct Entry {
        Network::NetworkMsgType type;
        Handler handler;
    };
    static const Entry HANDLERS[];

    void assignPlayerId(Network::TextIArchive& in, std::vector<InboundEvent>& events);
    void welcome(Network::TextIArchive& in, std::vector<InboundEvent>& events);
    void commandAck(Network::TextIArchive& in, std::vector<InboundEvent>& events);
    void chat(Network::TextIArchive& in, std::vector<InboundEvent>& events);
    void kicked(Network::TextIArchive& in, std::vector<InboundEvent>& events);
    void playerInfo(Network::TextIArchive& in, std::vector<InboundEvent>& events);
    void mapData(Network::TextIArchive& in, std::vector<InboundEvent>& events);
    void systemData(Network::TextIArchive& in, std::vector<InboundEvent>& events);
    void siteData(Network::TextIArchive& in, std::vector<InboundEvent>& events);

    WorldFields world_;
    TypedName typedName_;
    uint64_t unchangedPayloads_ = 0;
    std::optional<Network::PlayerNetInfo> lastPlayerInfo_;  // the record applied last, while nothing else came since
};

}  // namespace ROZUdeduz::Core
