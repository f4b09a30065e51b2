/*
 * Turns the server's map into a compact lane graph and finds routes over it. RouteGraph resolves
 * names to indexes once, so the searches work on numbers alone. RouteSearch::find checks the
 * range, prepares the per-system arrays and then runs either a breadth-first search or, when a
 * known-lane test is given, a cost-ordered one. Both leave a predecessor for each system reached,
 * which trace walks back to build the route. The arrays are reused between searches, so one
 * RouteSearch must not run two searches at once.
 */
#include "Maps/RouteSearch.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <queue>
#include <tuple>

namespace ROZUdeduz::Maps {

namespace {

std::string lowerAscii(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

bool endsWith(std::string_view text, std::string_view tail) {
    return text.size() >= tail.size() && text.substr(text.size() - tail.size()) == tail;
}

// gate returns a reference, so an index out of range needs a string that outlives the call.
const std::string NO_GATE;

}  // namespace

RouteGraph::RouteGraph(const std::vector<Core::SystemInformation>& systems) {
    names_.reserve(systems.size());
    positions_.reserve(systems.size());
    gates_.reserve(systems.size());
    for (const Core::SystemInformation& system : systems) {
        names_.push_back(system.systemName);
        positions_.push_back({system.x, system.y});
        std::string gate;
        for (const Core::SiteInformation& site : system.sites) {
            if (std::find(site.activities.begin(), site.activities.end(), "jump") != site.activities.end()) {
                gate = site.siteName;
                break;
            }
        }
        // The name is tried only when no site offers "jump", so an offered activity wins over an
        // earlier site merely named like a gate.
        if (gate.empty()) {
            for (const Core::SiteInformation& site : system.sites) {
                if (endsWith(site.siteName, " Gate")) {
                    gate = site.siteName;
                    break;
                }
            }
        }
        gates_.push_back(std::move(gate));
    }
    // The lanes below are resolved with find, which needs the name index filled first.
    index();
    // Each system's lanes lie in laneTo_ between two neighbouring entries of laneStart_. Systems
    // with 2, 0 and 1 lanes give 0, 2, 2, 3, so the second one has an empty range.
    laneStart_.assign(1, 0);
    laneTo_.clear();
    for (const Core::SystemInformation& system : systems) {
        const std::size_t begin = laneTo_.size();
        for (const std::string& to : system.connections) {
            const std::optional<uint32_t> target = find(to);
            if (!target) continue;
            // A lane listed twice counts once.
            if (std::find(laneTo_.begin() + static_cast<std::ptrdiff_t>(begin), laneTo_.end(), *target) == laneTo_.end()) {
                laneTo_.push_back(*target);
            }
        }
        laneStart_.push_back(static_cast<uint32_t>(laneTo_.size()));
    }
}

RouteGraph RouteGraph::fromLanes(std::vector<std::string> names, std::vector<Position> positions,
                                 const std::vector<std::vector<uint32_t>>& lanes) {
    RouteGraph graph;
    graph.names_ = std::move(names);
    graph.positions_ = std::move(positions);
    // Missing positions become 0, 0 and extra ones are dropped, so each index valid for a name is
    // valid here too. laneStart_ already holds its leading 0 from the member's initializer.
    graph.positions_.resize(graph.names_.size());
    graph.gates_.assign(graph.names_.size(), std::string());
    graph.index();
    for (std::size_t i = 0; i < graph.names_.size(); ++i) {
        if (i < lanes.size()) {
            for (const uint32_t to : lanes[i]) {
                if (to < graph.names_.size()) graph.laneTo_.push_back(to);
            }
        }
        graph.laneStart_.push_back(static_cast<uint32_t>(graph.laneTo_.size()));
    }
    return graph;
}

void RouteGraph::index() {
    byKey_.clear();
    byKey_.reserve(names_.size());
    // emplace does not overwrite, so the first of two systems with the same lower-case name keeps
    // the key.
    for (std::size_t i = 0; i < names_.size(); ++i) byKey_.emplace(lowerAscii(names_[i]), static_cast<uint32_t>(i));
}

std::optional<uint32_t> RouteGraph::find(std::string_view name) const {
    const auto it = byKey_.find(lowerAscii(name));
    if (it == byKey_.end()) return std::nullopt;
    return it->second;
}

const std::string& RouteGraph::gate(uint32_t system) const { return system < gates_.size() ? gates_[system] : NO_GATE; }

bool RouteGraph::hasLane(uint32_t from, uint32_t to) const {
    if (from >= size()) return false;
    const std::span<const uint32_t> out = lanes(from);
    return std::find(out.begin(), out.end(), to) != out.end();
}

double RouteGraph::length(uint32_t from, uint32_t to) const {
    // Widened before subtracting, because the difference of two 32-bit coordinates can exceed 32
    // bits. Neither index is checked here.
    const double dx = static_cast<double>(int64_t{positions_[from].x} - positions_[to].x);
    const double dy = static_cast<double>(int64_t{positions_[from].y} - positions_[to].y);
    return std::sqrt(dx * dx + dy * dy);
}

// ---- the search

void RouteSearch::prepare(std::size_t n) {
    // The arrays are refilled only when the number of systems changes. Otherwise old values stay,
    // and a system counts as reached only if its stamp equals current_, which saves clearing them
    // for each search.
    if (stamp_.size() != n) {
        stamp_.assign(n, 0);
        jumps_.assign(n, 0);
        unknown_.assign(n, 0);
        distance_.assign(n, 0.0);
        previous_.assign(n, 0);
        current_ = 0;
    }
    // Stamp 0 means never reached, so after a wrap the old stamps are erased and counting restarts
    // at 1; otherwise leftovers could pass for this search's results.
    if (++current_ == 0) {  // the stamps wrapped: start them over
        std::fill(stamp_.begin(), stamp_.end(), 0);
        current_ = 1;
    }
    queue_.clear();
    visited_ = 0;
}

bool RouteSearch::avoided(const Options& options, uint32_t a, uint32_t b) {
    return std::find(options.avoid.begin(), options.avoid.end(), Lane{a, b}) != options.avoid.end();
}

Route RouteSearch::find(const RouteGraph& graph, uint32_t from, uint32_t to, const Options& options) {
    if (from >= graph.size() || to >= graph.size()) return {};
    prepare(graph.size());
    return options.known ? preferKnown(graph, from, to, options) : breadthFirst(graph, from, to, options);
}

Route RouteSearch::breadthFirst(const RouteGraph& graph, uint32_t from, uint32_t to, const Options& options) {
    stamp_[from] = current_;
    jumps_[from] = 0;
    distance_[from] = 0.0;
    // The start is its own predecessor.
    previous_[from] = from;
    queue_.push_back(from);
    for (std::size_t head = 0; head < queue_.size(); ++head) {
        const uint32_t at = queue_[head];
        ++visited_;
        // The test is made when a system leaves the queue, not when it is first seen, because
        // another system of the layer before may still offer a shorter way to it.
        if (at == to) {
            Route route = trace(from, to);
            // This search never writes unknown_, so trace may have copied a value left by an
            // earlier known-lanes search.
            route.unknownLanes = 0;
            return route;
        }
        for (const uint32_t next : graph.lanes(at)) {
            if (!options.avoid.empty() && avoided(options, at, next)) continue;
            const double through = distance_[at] + graph.length(at, next);
            if (stamp_[next] != current_) {
                stamp_[next] = current_;
                jumps_[next] = jumps_[at] + 1;
                distance_[next] = through;
                previous_[next] = at;
                queue_.push_back(next);
            } else if (jumps_[next] == jumps_[at] + 1 && through < distance_[next]) {
                distance_[next] = through;
                previous_[next] = at;
            }
        }
    }
    return {};
}

Route RouteSearch::preferKnown(const RouteGraph& graph, uint32_t from, uint32_t to, const Options& options) {
    using Cost = std::tuple<uint32_t, uint32_t, double, uint32_t>;  // unknown lanes, jumps, distance, system
    // std::greater puts the smallest cost on top; the system's index comes last and settles equal
    // costs.
    std::priority_queue<Cost, std::vector<Cost>, std::greater<>> open;
    stamp_[from] = current_;
    unknown_[from] = 0;
    jumps_[from] = 0;
    distance_[from] = 0.0;
    previous_[from] = from;
    open.emplace(0, 0, 0.0, from);
    while (!open.empty()) {
        const auto [unknown, jumps, distance, at] = open.top();
        open.pop();
        // A queued entry cannot be lowered in place, so a better way pushes a second one. The
        // older entry no longer matches the arrays and is skipped here.
        if (std::tie(unknown, jumps, distance) != std::tie(unknown_[at], jumps_[at], distance_[at])) continue;  // superseded
        ++visited_;
        if (at == to) return trace(from, to);
        for (const uint32_t next : graph.lanes(at)) {
            if (!options.avoid.empty() && avoided(options, at, next)) continue;
            const uint32_t u = unknown + (options.known(at, next) ? 0u : 1u);
            const uint32_t j = jumps + 1;
            const double d = distance + graph.length(at, next);
            // Costs compare left to right: three known lanes (0, 3, 90.0) beat one unknown lane
            // (1, 1, 10.0). No part ever shrinks along a lane, so the first matching entry taken
            // for a system is final.
            if (stamp_[next] != current_ || std::tie(u, j, d) < std::tie(unknown_[next], jumps_[next], distance_[next])) {
                stamp_[next] = current_;
                unknown_[next] = u;
                jumps_[next] = j;
                distance_[next] = d;
                previous_[next] = at;
                open.emplace(u, j, d, next);
            }
        }
    }
    return {};
}

Route RouteSearch::trace(uint32_t from, uint32_t to) const {
    Route route;
    route.distance = distance_[to];
    route.unknownLanes = unknown_[to];
    // Walks from the destination back to the start, then reverses. `to` must have been reached by
    // the current search, or the predecessors would be stale and the walk might never meet `from`.
    for (uint32_t at = to;; at = previous_[at]) {
        route.systems.push_back(at);
        if (at == from) break;
    }
    std::reverse(route.systems.begin(), route.systems.end());
    return route;
}

std::string routeStops(const RouteGraph& graph, const Route& route) {
    std::string out;
    // Starts at 1 to leave out the start, so a route of no jumps gives an empty string.
    for (std::size_t i = 1; i < route.systems.size(); ++i) {
        if (i > 1) out += ", ";
        out += graph.name(route.systems[i]);
    }
    return out;
}

}  // namespace ROZUdeduz::Maps
