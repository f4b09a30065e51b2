#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The formatter reads "ar & field;" as a declaration: keep these field lists as written.
// clang-format off
namespace ROZUdeduz::Core {

enum ClientGameState : int32_t {
    MAIN_MENU = 0,
    CONNECTING = 1,
    IN_LOBBY = 2,
    LOADING_MAP = 3,
    IN_GAME = 4,
    DISCONNECTED = 5,
    QUITTING = 6,
};

struct LobbyPlayerInfo {
    int32_t id = 0;
    std::string name;
    bool isReady = false;
};

struct SiteInformation {
    std::string siteName;
    std::string description;
    std::vector<std::string> activities;

    bool operator==(const SiteInformation&) const = default;

    template <class Archive>
    void serialize(Archive& ar, const unsigned int /*version*/) {
        ar & siteName;
        ar & description;
        ar & activities;
    }
};

// Positions without a protocol default start at zero.
struct SystemInformation {
    std::string systemName;
    std::string description;
    std::vector<std::string> connections;
    std::vector<SiteInformation> sites;
    int32_t x = 0;
    int32_t y = 0;

    bool operator==(const SystemInformation&) const = default;

    template <class Archive>
    void serialize(Archive& ar, const unsigned int /*version*/) {
        ar & systemName;
        ar & description;
        ar & connections;
        ar & sites;
        ar & x;
        ar & y;
    }
};

// clang-format on
}  // namespace ROZUdeduz::Core
