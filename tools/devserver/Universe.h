#pragma once

// The development server's universe: star systems, their sites and the non-player ships flying
// around them, generated from a seed. Positions use the three planes the client draws in its
// 250 x 250 views (centre 0, 0): systems on the universe map, sites on their system's map, and
// objects and ships on the site grid. Everything stays within +-MAP_LIMIT so that it is visible.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace ROZUdeduz::DevServer {

inline constexpr int32_t MAP_LIMIT = 115;   // systems and sites stay within this on their maps
inline constexpr int32_t GRID_LIMIT = 120;  // the site grid a ship can fly in

enum class SiteKind { Gate, Station, Belt, Planet, Wreck };

struct SiteObject {
    std::string name;
    int32_t x = 0;
    int32_t y = 0;
};

// A non-player ship. Its id shares the number space of the players' ids.
struct Ship {
    int32_t id = 0;
    int32_t x = 0;
    int32_t y = 0;
    int32_t targetX = 0;
    int32_t targetY = 0;
};

struct Site {
    std::string name;
    std::string description;
    SiteKind kind = SiteKind::Gate;
    std::vector<std::string> activities;  // the commands that work here ("jump", "mine", ...)
    int32_t x = 0;                        // on the system map
    int32_t y = 0;
    std::vector<SiteObject> objects;  // on the site grid
    std::vector<Ship> ships;          // on the site grid

    bool offers(std::string_view activity) const;
};

struct StarSystem {
    std::string name;
    std::string description;
    std::vector<std::size_t> connections;  // indexes of the systems one jump away, ascending
    std::vector<Site> sites;               // the first one is the system's jump gate
    int32_t x = 0;                         // on the universe map
    int32_t y = 0;
};

// Small deterministic random source: the same seed gives the same universe on every platform
// (the standard distributions are not specified bit for bit, so they are not used).
class Dice {
public:
    explicit Dice(uint32_t seed) : engine_(seed) {}
    uint32_t below(uint32_t n) { return n == 0 ? 0 : static_cast<uint32_t>(engine_() % n); }
    int32_t between(int32_t lo, int32_t hi) { return lo + static_cast<int32_t>(below(static_cast<uint32_t>(hi - lo + 1))); }
    template <class T>
    const T& pick(const std::vector<T>& items) {
        return items[below(static_cast<uint32_t>(items.size()))];
    }

private:
    std::mt19937 engine_;
};

struct Universe {
    uint32_t seed = 0;
    std::vector<StarSystem> systems;  // systems[0] is where new players start
    int32_t nextFreeId = 1;           // first id not taken by a ship

    // Case-insensitive lookups; nullopt when there is no such name.
    std::optional<std::size_t> findSystem(std::string_view name) const;
    bool connected(std::size_t a, std::size_t b) const;
};

// Builds a universe of `systemCount` systems (at least 2) from `seed`. Every system can be
// reached from every other one through connections.
Universe generateUniverse(uint32_t seed, std::size_t systemCount = 32);

// ASCII case-insensitive comparison.
bool equalsIgnoreCase(std::string_view a, std::string_view b);

}  // namespace ROZUdeduz::DevServer
