#pragma once

// The names that can work as the argument of `jump` and `warp` where the player is: the systems
// the current system's lanes lead to, and the current system's sites by their full and short names
// (the short name of "Orion Belt" in Orion is "Belt"; of a name that does not begin with its
// system's, its last word).
#include <string>
#include <string_view>
#include <vector>

#include "shared/LobbyTypes.h"

namespace ROZUdeduz::Maps {

// The systems one jump from `current` (ASCII case ignored), as the map lists them; none when the
// map does not hold `current`.
std::vector<std::string> jumpTargets(const std::vector<Core::SystemInformation>& systems, std::string_view current);

// The sites of the current system, full names then short ones.
std::vector<std::string> warpTargets(std::string_view systemName, const std::vector<std::string>& sites);

}  // namespace ROZUdeduz::Maps
