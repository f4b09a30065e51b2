#pragma once

// The sentences speech reads back on request (F6: the character, F7: the system's sites), made
// from plain facts so that they can be checked without a window or a voice.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace ROZUdeduz::Speech {

struct CharacterFacts {
    std::string name;
    std::string system;
    std::string proximity;
    std::vector<std::pair<std::string, uint32_t>> experience;  // spoken name and value, in reading order
};

// "Vega at Sol, Gate. Experience: combat 3, mining 1." (counters at zero are left out).
std::string characterSentence(const CharacterFacts& facts);
// "Sites of Sol: 1 Gate, 2 Belt."
std::string sitesSentence(const std::string& system, const std::vector<std::string>& sites);

}  // namespace ROZUdeduz::Speech
