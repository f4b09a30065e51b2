#pragma once

// Routes over the jump lanes of the universe the server describes. The map record of each system
// names the systems one jump away (its `connections`): a lane leads from a system to each of them,
// one way, as the server lists it (a jump is checked against the list of the system it leaves).
// Names the map does not hold are left out.
//
// A route has the fewest jumps; among routes with as many jumps, the shortest distance travelled
// on the universe map (straight lines between the systems' positions); among routes equally long,
// the one whose systems were found first (lanes in the order of the map, systems by index), so the
// same map always gives the same route. The search is breadth-first, layer by layer: by the time a
// system is taken from the queue every system one jump nearer the start has offered it its
// distance, so its best distance is final. It is exact: never a jump more than the fewest.
//
// With a preference for known lanes (route --known), a route first uses as few lanes the player
// never travelled as it can, then as few jumps, then the shortest distance (Dijkstra over that
// ordered cost, with the same tie rule).
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "shared/LobbyTypes.h"

namespace ROZUdeduz::Maps {

struct Lane {
    uint32_t from = 0;
    uint32_t to = 0;
    bool operator==(const Lane&) const = default;
};

class RouteGraph {
public:
    RouteGraph() = default;
    // The map as the server sent it. A system's gate is its first site offering "jump" (else its
    // first site whose name ends in " Gate", else none).
    explicit RouteGraph(const std::vector<Core::SystemInformation>& systems);

    // A graph of plain parts (generated universes): names, positions and each system's lanes.
    struct Position {
        int32_t x = 0;
        int32_t y = 0;
    };
    static RouteGraph fromLanes(std::vector<std::string> names, std::vector<Position> positions,
                                const std::vector<std::vector<uint32_t>>& lanes);

    std::size_t size() const { return names_.size(); }
    std::size_t laneCount() const { return laneTo_.size(); }
    // The system of that name, ASCII case ignored (the first one when two share a name).
    std::optional<uint32_t> find(std::string_view name) const;
    const std::string& name(uint32_t system) const { return names_[system]; }
    Position position(uint32_t system) const { return positions_[system]; }
    // The name of the system's jump gate (empty when it has none).
    const std::string& gate(uint32_t system) const;
    std::span<const uint32_t> lanes(uint32_t system) const {
        return {laneTo_.data() + laneStart_[system], laneTo_.data() + laneStart_[system + 1]};
    }
    bool hasLane(uint32_t from, uint32_t to) const;
    double length(uint32_t from, uint32_t to) const;

private:
    void index();

    std::vector<std::string> names_;
    std::vector<Position> positions_;
    std::vector<std::string> gates_;
    std::vector<uint32_t> laneStart_{0};  // size() + 1 entries: where each system's lanes begin in laneTo_
    std::vector<uint32_t> laneTo_;
    std::unordered_map<std::string, uint32_t> byKey_;  // lower-case name -> first system of that name
};

struct Route {
    std::vector<uint32_t> systems;  // the start first and the destination last; empty when there is no route
    double distance = 0.0;          // on the universe map
    std::size_t unknownLanes = 0;   // lanes never travelled (with a preference for known lanes)

    bool found() const { return !systems.empty(); }
    std::size_t jumps() const { return systems.empty() ? 0 : systems.size() - 1; }
};

class RouteSearch {
public:
    struct Options {
        std::vector<Lane> avoid;                        // lanes known to be closed
        std::function<bool(uint32_t, uint32_t)> known;  // set: prefer lanes for which it is true
    };

    // The route from `from` to `to` (a route of no jumps when they are the same system); an empty
    // route when no lanes lead there or either index is out of range. The search's memory is kept
    // for the next one.
    Route find(const RouteGraph& graph, uint32_t from, uint32_t to, const Options& options = {});
    // Systems taken from the queue by the last search (its work).
    std::size_t visited() const { return visited_; }

private:
    Route breadthFirst(const RouteGraph& graph, uint32_t from, uint32_t to, const Options& options);
    Route preferKnown(const RouteGraph& graph, uint32_t from, uint32_t to, const Options& options);
    void prepare(std::size_t n);
    Route trace(uint32_t from, uint32_t to) const;
    static bool avoided(const Options& options, uint32_t a, uint32_t b);

    // Per system, valid where stamp_ equals the current search's stamp.
    std::vector<uint32_t> stamp_;
    std::vector<uint32_t> jumps_;
    std::vector<uint32_t> unknown_;
    std::vector<double> distance_;
    std::vector<uint32_t> previous_;
    std::vector<uint32_t> queue_;
    uint32_t current_ = 0;
    std::size_t visited_ = 0;
};

// "Nomous, Ortoia, Besuor, Zeris": the systems after the start.
std::string routeStops(const RouteGraph& graph, const Route& route);

}  // namespace ROZUdeduz::Maps
