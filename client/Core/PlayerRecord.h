#pragma once

// The client's copy of its own character, and its ten experience counters listed once: the
// character sheet, speech, automation and the record's decoding all walk EXPERIENCE_COUNTERS.
#include <array>
#include <cstdint>
#include <string>

#include "shared/NetworkMessages.h"

namespace ROZUdeduz::Core {

struct grid_coordinates {
    int32_t x = 0;
    int32_t y = 0;
};

struct PlayerInfo {
    std::string name;
    std::string system;
    std::string proximity;
    uint32_t combat_xp = 0;
    uint32_t explore_xp = 0;
    uint32_t mining_xp = 0;
    uint32_t processing_xp = 0;
    uint32_t research_xp = 0;
    uint32_t archaeology_xp = 0;
    uint32_t influence_xp = 0;
    uint32_t diplomacy_xp = 0;
    uint32_t trade_xp = 0;
    uint32_t illegal_trade_xp = 0;
    grid_coordinates grid_location;
    grid_coordinates site_location;
};

// One experience counter: its key (as automation and scripts name it), its row on the character
// sheet (-1: not shown there) and label, the word speech says, and where it lives in the client's
// record and in the server's.
struct ExperienceCounter {
    const char* key;
    int sheetRow;
    const char* sheetLabel;
    const char* spoken;
    uint32_t PlayerInfo::*field;
    uint32_t Network::PlayerNetInfo::*received;
};

// In the order speech reads them. The server's record orders and names them differently: each is
// copied by meaning.
inline constexpr std::array<ExperienceCounter, 10> EXPERIENCE_COUNTERS{{
    {"combat_xp", 0, "Combat:", "combat", &PlayerInfo::combat_xp, &Network::PlayerNetInfo::combat_xp},
    {"explore_xp", 1, "Exploration:", "exploration", &PlayerInfo::explore_xp, &Network::PlayerNetInfo::explore_xp},
    {"mining_xp", 3, "Mining:", "mining", &PlayerInfo::mining_xp, &Network::PlayerNetInfo::mining_xp},
    {"processing_xp", -1, "Processing:", "processing", &PlayerInfo::processing_xp, &Network::PlayerNetInfo::processing_xp},
    {"research_xp", -1, "Research:", "research", &PlayerInfo::research_xp, &Network::PlayerNetInfo::research_xp},
    {"archaeology_xp", -1, "Archaeology:", "archaeology", &PlayerInfo::archaeology_xp, &Network::PlayerNetInfo::archaeology_xp},
    {"influence_xp", -1, "Influence:", "influence", &PlayerInfo::influence_xp, &Network::PlayerNetInfo::influence_xp},
    {"diplomacy_xp", -1, "Diplomacy:", "diplomacy", &PlayerInfo::diplomacy_xp, &Network::PlayerNetInfo::diplomacy_xp},
    {"trade_xp", 2, "Trade:", "trade", &PlayerInfo::trade_xp, &Network::PlayerNetInfo::trade_xp},
    {"illegal_trade_xp", -1, "Illegal trade:", "illegal trade", &PlayerInfo::illegal_trade_xp, &Network::PlayerNetInfo::trade_illegal_xp},
}};

}  // namespace ROZUdeduz::Core
