// Routes over the lanes of a map: fewest jumps, then shortest distance, deterministic, exact.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "Maps/RouteSearch.h"

using namespace ROZUdeduz::Maps;
using ROZUdeduz::Core::SystemInformation;

namespace {

// Lanes are named rather than numbered, and one entry makes both directions, so a pair is listed
// at one end only. The position matters where routes tie on jumps.
struct Sys {
    std::string name;
    int32_t x, y;
    std::vector<std::string> lanes;
};

// Lanes both ways unless a name is marked one-way with a leading '>'.
std::vector<SystemInformation> mapOf(const std::vector<Sys>& systems) {
    std::vector<SystemInformation> out;
    // The systems all go in before any lane does, since the way back is added to the other
    // system's entry, which may come later in the list.
    for (const Sys& s : systems) {
        SystemInformation info;
        info.systemName = s.name;
        info.x = s.x;
        info.y = s.y;
        out.push_back(info);
    }
    // Compares names exactly and does nothing when `from` is not on the map. An unknown target is
    // still stored as a connection, which is how the ghost lane to Nowhere reaches the graph.
    // Connections keep the order in which they are added, and the tie on both jumps and distance
    // relies on it.
    auto add = [&](const std::string& from, const std::string& to) {
        for (SystemInformation& info : out) {
            if (info.systemName == from) info.connections.push_back(to);
        }
    };
    for (const Sys& s : systems) {
        for (const std::string& lane : s.lanes) {
            if (!lane.empty() && lane[0] == '>') {
                add(s.name, lane.substr(1));
            } else {
                add(s.name, lane);
                add(lane, s.name);
            }
        }
    }
    return out;
}

// The start is part of the route, so a route from a system to itself prints one name, while a
// route that was not found prints (none).
std::string names(const RouteGraph& graph, const Route& route) {
    std::string out;
    for (const uint32_t s : route.systems) out += (out.empty() ? "" : " ") + graph.name(s);
    return out.empty() ? "(none)" : out;
}

TEST(RouteSearch, TableOfMaps) {
    // A line A-B-C-D-E with a long shortcut A-E, a diamond, islands and one-way lanes.
    const std::vector<Sys> line = {
        {"A", 0, 0, {"B", "E"}}, {"B", 10, 0, {"C"}}, {"C", 20, 0, {"D"}}, {"D", 30, 0, {"E"}}, {"E", 40, 90, {}}};
    // Two two-jump routes from S to T: through Far (long) and through Near (short); Near listed last.
    const std::vector<Sys> diamond = {{"S", 0, 0, {"Far", "Near"}}, {"Far", 0, 50, {"T"}}, {"Near", 5, 1, {"T"}}, {"T", 10, 0, {}}};
    // Two equally long routes: the first found (lanes in the map's order) wins, every time.
    const std::vector<Sys> square = {{"S", 0, 0, {"Up", "Down"}}, {"Up", 5, -5, {"T"}}, {"Down", 5, 5, {"T"}}, {"T", 10, 0, {}}};
    // Three short hops against two long ones: fewest jumps first.
    const std::vector<Sys> hops = {
        {"S", 0, 0, {"a", "Long"}}, {"a", 1, 0, {"b"}}, {"b", 2, 0, {"T"}}, {"Long", 0, 100, {"T"}}, {"T", 3, 0, {}}};
    const std::vector<Sys> islands = {{"A", 0, 0, {"B"}}, {"B", 1, 0, {}}, {"C", 5, 5, {"D"}}, {"D", 6, 6, {}}};
    // A ring in one direction: from B the lane to A cannot be taken backwards, so the route has to
    // go on through C.
    const std::vector<Sys> oneWay = {{"A", 0, 0, {">B"}}, {"B", 1, 0, {">C"}}, {"C", 2, 0, {">A"}}};
    const std::vector<Sys> alone = {{"Sol", 0, 0, {}}};
    // Lanes to names the map does not hold are left out; names match whatever their case.
    const std::vector<Sys> ghosts = {{"Alpha", 0, 0, {">Nowhere", "Beta"}}, {"Beta", 3, 4, {}}};

    // The expected text is needed beside the jumps, because an unreachable goal and a start that
    // is the goal both count 0 jumps. In the diamond the way through Far measures about 101 in
    // straight lines and the one through Near about 10.2, so a better route found later must
    // replace the first. In the hops map three jumps of length 1 lose to two of about 100 each.
    const struct {
        const char* what;
        const std::vector<Sys>& map;
        std::string from, to;
        std::string expected;
        std::size_t jumps;
    } cases[] = {
        {"the shortcut: one jump however long", line, "A", "E", "A E", 1},
        {"along the line", line, "B", "D", "B C D", 2},
        {"both ways", line, "D", "B", "D C B", 2},
        {"ties on jumps: the shorter distance", diamond, "S", "T", "S Near T", 2},
        {"ties on both: the first found", square, "S", "T", "S Up T", 2},
        {"fewest jumps before distance", hops, "S", "T", "S Long T", 2},
        {"unreachable: another island", islands, "A", "D", "(none)", 0},
        {"one-way lanes go one way", oneWay, "A", "C", "A B C", 2},
        {"one-way lanes: the long way back", oneWay, "B", "A", "B C A", 2},
        {"a one-system universe", alone, "Sol", "Sol", "Sol", 0},
        {"from where you are to there", islands, "C", "C", "C", 0},
        {"unknown names are no lanes", ghosts, "alpha", "BETA", "Alpha Beta", 1},
    };
    for (const auto& c : cases) {
        const RouteGraph graph(mapOf(c.map));
        RouteSearch search;
        // The names are looked up without regard to case, but the route is printed as the map
        // spells them: "alpha" to "BETA" gives "Alpha Beta".
        const auto from = graph.find(c.from), to = graph.find(c.to);
        ASSERT_TRUE(from && to) << c.what;
        const Route route = search.find(graph, *from, *to);
        EXPECT_EQ(names(graph, route), c.expected) << c.what;
        EXPECT_EQ(route.jumps(), c.jumps) << c.what;
        // The same RouteSearch object runs twice, so anything the first search left in its working
        // memory would show up here as a different route.
        EXPECT_EQ(names(graph, search.find(graph, *from, *to)), c.expected) << c.what << " (again, with the memory reused)";
    }
}

TEST(RouteSearch, ALaneRemovedMidRouteIsRoutedAround) {
    std::vector<Sys> ring = {{"A", 0, 0, {"B", "F"}}, {"B", 10, 0, {"C"}},  {"C", 20, 0, {"D"}},
                             {"D", 20, 10, {"E"}},    {"E", 10, 10, {"F"}}, {"F", 0, 10, {}}};
    RouteGraph graph(mapOf(ring));
    RouteSearch search;
    const uint32_t a = *graph.find("A"), b = *graph.find("B"), c = *graph.find("C"), d = *graph.find("D");
    // Both ways round are three jumps and 30 long, so this is a full tie, and B wins because A
    // lists it before F.
    EXPECT_EQ(names(graph, search.find(graph, a, d)), "A B C D");
    // Half-way, at B, the lane B-C turns out closed: avoided, the route goes back round.
    RouteSearch::Options closed;
    // The pair holds system numbers in the direction of travel, from B to C. It applies to this
    // one search and leaves the graph as it was.
    closed.avoid = {{b, c}};
    EXPECT_EQ(names(graph, search.find(graph, b, d, closed)), "B A F E D");
    // A new map without the lane gives the same route.
    ring[1].lanes.clear();
    // Only B listed the lane to C, so clearing its list removes both directions, while the lane to
    // A stays because A lists it. The systems are looked up again below, as their numbers belong
    // to the graph they came from.
    graph = RouteGraph(mapOf(ring));
    EXPECT_EQ(names(graph, search.find(graph, *graph.find("B"), *graph.find("D"))), "B A F E D");
    // The graph has six systems, so 99 is no valid number; the search must answer with a route
    // that is not found.
    EXPECT_FALSE(search.find(graph, 0, 99).found());  // out of range
}

// Avoiding unknown lanes ranks above saving jumps: the way through New has two jumps, both
// unknown, and loses to three known ones. Without the option the order is fewest jumps again, and
// New wins.
TEST(RouteSearch, KnownLanesArePreferredWhenAsked) {
    const std::vector<Sys> map = {
        {"S", 0, 0, {"New", "Old1"}}, {"New", 5, 0, {"T"}}, {"Old1", 0, 5, {"Old2"}}, {"Old2", 5, 5, {"T"}}, {"T", 10, 0, {}}};
    const RouteGraph graph(mapOf(map));
    RouteSearch search;
    const uint32_t s = *graph.find("S"), t = *graph.find("T");
    RouteSearch::Options options;
    // The callback holds the graph by reference, so the graph must outlive each search that uses
    // these options. It gets the lane's two ends in travel order, and only the forward direction
    // is called known.
    options.known = [&](uint32_t a, uint32_t b) {
        const std::string from = graph.name(a), to = graph.name(b);
        return (from == "S" && to == "Old1") || (from == "Old1" && to == "Old2") || (from == "Old2" && to == "T");
    };
    const Route known = search.find(graph, s, t, options);
    EXPECT_EQ(names(graph, known), "S Old1 Old2 T");
    EXPECT_EQ(known.unknownLanes, 0u);
    EXPECT_EQ(names(graph, search.find(graph, s, t)), "S New T");
}

// On random maps the breadth-first search and the ordered-cost search (with every lane known)
// agree on jumps and distance: both exact.
TEST(RouteSearch, BreadthFirstAgreesWithTheOrderedCostSearch) {
    // With a fixed seed each run draws the same maps and questions, so a failure can be repeated.
    std::mt19937 dice(7);
    for (int round = 0; round < 20; ++round) {
        const uint32_t n = 50 + dice() % 150;
        std::vector<std::string> systemNames;
        std::vector<RouteGraph::Position> positions;
        std::vector<std::vector<uint32_t>> lanes(n);
        for (uint32_t i = 0; i < n; ++i) {
            systemNames.push_back("S" + std::to_string(i));
            positions.push_back({static_cast<int32_t>(dice() % 1000), static_cast<int32_t>(dice() % 1000)});
            // These lanes are one-way and may repeat or lead back to their own system. Some pairs
            // can therefore have no route, which puts the not-found answers to the test as well.
            for (int k = 0; k < 2; ++k) lanes[i].push_back(dice() % n);
        }
        const RouteGraph graph = RouteGraph::fromLanes(systemNames, positions, lanes);
        RouteSearch bfs, ordered;
        RouteSearch::Options everyLaneKnown;
        // With every lane known no route has an unknown one, so the ordered search is left with
        // jumps and then distance, the same order as the plain search.
        everyLaneKnown.known = [](uint32_t, uint32_t) { return true; };
        for (int q = 0; q < 20; ++q) {
            const uint32_t from = dice() % n, to = dice() % n;
            const Route a = bfs.find(graph, from, to);
            const Route b = ordered.find(graph, from, to, everyLaneKnown);
            // Checked first, since jumps and distance say little if only one of the two found a
            // route.
            ASSERT_EQ(a.found(), b.found());
            EXPECT_EQ(a.jumps(), b.jumps());
            EXPECT_DOUBLE_EQ(a.distance, b.distance);
            // The lists of systems are not compared with each other, because equally good routes
            // may pass through different systems. Instead each step of the first route must be a
            // real lane; a route of no or one system has no step to check.
            for (std::size_t i = 1; i < a.systems.size(); ++i) EXPECT_TRUE(graph.hasLane(a.systems[i - 1], a.systems[i]));
        }
    }
}

TEST(RouteSearch, StopsAreListedAfterTheStart) {
    const RouteGraph graph(mapOf({{"Sol", 0, 0, {"Nomous"}},
                                  {"Nomous", 1, 0, {"Ortoia"}},
                                  {"Ortoia", 2, 0, {"Besuor"}},
                                  {"Besuor", 3, 0, {"Zeris"}},
                                  {"Zeris", 4, 0, {}}}));
    RouteSearch search;
    const Route route = search.find(graph, *graph.find("Sol"), *graph.find("Zeris"));
    // Five systems make four stops and four jumps: the start is left out and the goal is the last
    // name listed.
    EXPECT_EQ(routeStops(graph, route), "Nomous, Ortoia, Besuor, Zeris");
    EXPECT_EQ(route.jumps(), 4u);
}

}  // namespace
