/*
 * Builds the lists of names that can follow `jump` and `warp`, from the map's lanes and from the
 * current system's sites. Both functions work on their arguments alone and keep no state.
 */
#include "Maps/PlaceNames.h"

#include "Maps/Autopilot.h"

namespace ROZUdeduz::Maps {

std::vector<std::string> jumpTargets(const std::vector<Core::SystemInformation>& systems, std::string_view current) {
    for (const Core::SystemInformation& system : systems) {
        if (!sameName(system.systemName, current)) continue;
        std::vector<std::string> out;
        for (const std::string& to : system.connections) {
            // A lane leading back to the system itself is no jump target.
            if (!sameName(to, current)) out.push_back(to);
        }
        return out;
    }
    return {};
}

std::vector<std::string> warpTargets(std::string_view systemName, const std::vector<std::string>& sites) {
    std::vector<std::string> out = sites;
    for (const std::string& site : sites) {
        const std::string_view name = site;
        std::string_view shortName;
        // The size check leaves at least one character after the space. In "Sol", "Sol Prime Gate"
        // gives "Prime Gate", while "Old Prime Gate" takes the other branch and gives "Gate".
        if (!systemName.empty() && name.size() > systemName.size() + 1 && name[systemName.size()] == ' ' &&
            sameName(name.substr(0, systemName.size()), systemName)) {
            shortName = name.substr(systemName.size() + 1);
        } else if (const std::size_t space = name.rfind(' '); space != std::string_view::npos && space + 1 < name.size()) {
            shortName = name.substr(space + 1);
        }
        if (!shortName.empty()) out.emplace_back(shortName);
    }
    return out;
}

}  // namespace ROZUdeduz::Maps
