#pragma once

// A small universe for the route and autopilot tests: Sol - Nomous - Ortoia - Besuor - Zeris, and
// Nomous - Kappa - Besuor the long way round; Exile has no lanes. Every system has a gate; Sol also
// a station.
#include <string>
#include <vector>

#include "shared/LobbyTypes.h"

namespace orbitra_test {

inline std::vector<ROZUdeduz::Core::SystemInformation> sevenSystems() {
    using ROZUdeduz::Core::SiteInformation;
    using ROZUdeduz::Core::SystemInformation;
    const struct {
        const char* name;
        int32_t x, y;
        std::vector<std::string> lanes;
    } systems[] = {
        {"Sol", 0, 0, {"Nomous"}},
        {"Nomous", 10, 0, {"Sol", "Ortoia", "Kappa"}},
        {"Ortoia", 20, 0, {"Nomous", "Besuor"}},
        {"Besuor", 30, 0, {"Ortoia", "Kappa", "Zeris"}},
        {"Zeris", 40, 0, {"Besuor"}},
        {"Kappa", 20, 80, {"Nomous", "Besuor"}},
        {"Exile", 90, 90, {}},
    };
    std::vector<SystemInformation> map;
    for (const auto& s : systems) {
        SystemInformation info;
        info.systemName = s.name;
        info.x = s.x;
        info.y = s.y;
        info.connections = s.lanes;
        if (std::string(s.name) == "Sol") info.sites.push_back(SiteInformation{"Sol Station", "", {"trade"}});
        info.sites.push_back(SiteInformation{std::string(s.name) + " Gate", "", {"jump"}});
        map.push_back(info);
    }
    return map;
}

}  // namespace orbitra_test
