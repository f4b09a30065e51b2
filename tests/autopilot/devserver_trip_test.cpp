// A trip as a new player makes it against the development server started with --systems 200:
// route to a system five or more jumps away lists the fewest-jumps route; go travels it, with a
// warp to the gate first and exactly one jump per hop, never a command before the answer to the
// one before; a look typed halfway pauses it and go finishes it; Tab after "jump " offers exactly
// the connected systems; after a restart the systems visited are still known.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Core/Game.h"
#include "Maps/RouteSearch.h"
#include "support/DevServerGame.h"
#include "support/GameTestAccess.h"

namespace {

using namespace ROZUdeduz;
using Core::Game;
using Core::GameTestAccess;

class DevServerTrip : public orbitra_test::DevServerGame {
protected:
    DevServerTrip() { wait_ = std::chrono::seconds(20); }
    void SetUp() override { startServer(0, 200, 3); }
};

TEST_F(DevServerTrip, RouteGoPauseAndAMapThatRemembers) {
    std::string target;
    std::vector<std::string> stops;
    {
        auto game = login("pilot");
        Game& g = *game;
        ASSERT_EQ(g.systems.size(), 200u);

        // Tab after "jump " offers exactly the systems connected to the player's one.
        const auto here =
            std::find_if(g.systems.begin(), g.systems.end(), [&](const auto& s) { return s.systemName == g.myPlayer.system; });
        ASSERT_NE(here, g.systems.end());
        std::vector<std::string> connected = here->connections;
        std::sort(connected.begin(), connected.end());
        const auto tab = GameTestAccess::commandLine(g).completer().complete("jump ", 5);
        std::vector<std::string> offered = tab.matches;
        std::sort(offered.begin(), offered.end());
        EXPECT_EQ(offered, connected);

        // The farthest system (in jumps) from where the player starts, with its route.
        const Maps::RouteGraph graph(g.systems);
        Maps::RouteSearch search;
        const uint32_t from = *graph.find(g.myPlayer.system);
        Maps::Route farthest;
        for (uint32_t to = 0; to < graph.size(); ++to) {
            const Maps::Route route = search.find(graph, from, to);
            if (route.jumps() > farthest.jumps()) farthest = route;
        }
        ASSERT_GE(farthest.jumps(), 5u);
        target = graph.name(farthest.systems.back());
        for (std::size_t i = 1; i < farthest.systems.size(); ++i) stops.push_back(graph.name(farthest.systems[i]));
        std::string list;
        for (const std::string& s : stops) list += (list.empty() ? "" : ", ") + s;

        type(g, "route " + target);
        EXPECT_EQ(transcriptRows(g).back(), "Route to " + target + ": " + std::to_string(stops.size()) + " jumps: " + list);

        // Away from the gate first, so that the trip begins with a warp.
        type(g, "warp station");
        ASSERT_TRUE(runUntil(g, [&] { return g.myPlayer.proximity.find("Station") != std::string::npos; }));
        ASSERT_TRUE(runUntil(g, [&] { return rowsStartingWith(g, "[*]: [warp]: ") == 1; }));

        // Automation sees the trips: the route as a list, and the arrival as an event.
        type(g, "#lua orbitra.echo(#orbitra.route('" + target + "') .. ' jumps')");
        EXPECT_EQ(transcriptRows(g).back(), "Echo: " + std::to_string(stops.size()) + " jumps");
        type(g, "#lua orbitra.on('arrived', function(system) orbitra.echo('landed in ' .. system) end)");

        const std::size_t firstRow = transcriptRows(g).size();
        type(g, "go " + target);
        // Halfway, a typed look pauses it.
        ASSERT_TRUE(runUntil(g, [&] { return g.myPlayer.system == stops[1]; }));
        type(g, "look");
        EXPECT_EQ(rowsStartingWith(g, "Autopilot: paused at " + stops[1]), 1u);
        ASSERT_TRUE(runUntil(g, [&] { return rowsStartingWith(g, "[*]: [look]: ") == 1; }));
        // Paused: whatever it had on its way arrives, nothing more is sent.
        ASSERT_TRUE(runUntil(g, [&] { return g.navigator().autopilot().state() == Maps::Autopilot::State::Paused; }));
        const std::size_t sentWhilePaused = rowsStartingWith(g, ">jump ");
        ASSERT_TRUE(runUntil(g, [&] { return rowsStartingWith(g, "[*]: [jump]: ") == sentWhilePaused; }));
        const std::string pausedIn = g.myPlayer.system;
        EXPECT_NE(pausedIn, target);
        type(g, "go");
        ASSERT_TRUE(runUntil(g, [&] { return rowsStartingWith(g, "Autopilot: arrived at " + target) == 1; }));
        EXPECT_EQ(g.myPlayer.system, target);
        EXPECT_EQ(rowsStartingWith(g, "Echo: landed in " + target), 1u);

        // What was sent, in order: one warp to the gate, then one jump per hop, each only after the
        // answer to the one before (the answer row comes between two sent rows).
        const std::vector<std::string> all = transcriptRows(g);
        std::vector<std::string> sent;
        int outstanding = 0;  // commands sent and not yet answered
        for (std::size_t i = firstRow; i < all.size(); ++i) {
            const std::string& row = all[i];
            if (row.rfind(">look", 0) == 0) {
                ++outstanding;
            } else if (row.rfind(">warp ", 0) == 0 || row.rfind(">jump ", 0) == 0) {
                EXPECT_EQ(outstanding, 0) << "sent before the answer to the command before it: " << row;
                sent.push_back(row.substr(1, row.find(": Command sent.") - 1));
                ++outstanding;
            } else if (row.rfind("[*]: [", 0) == 0 || row.rfind("[ ]: [", 0) == 0) {
                --outstanding;
            }
        }
        EXPECT_EQ(outstanding, 0);
        ASSERT_EQ(sent.size(), stops.size() + 1);
        EXPECT_EQ(sent.front().rfind("warp ", 0), 0u);
        EXPECT_NE(sent.front().find("Gate"), std::string::npos);
        for (std::size_t i = 0; i < stops.size(); ++i) EXPECT_EQ(sent[i + 1], "jump " + stops[i]);
        EXPECT_EQ(rowsStartingWith(g, "[ ]: "), 0u);
        EXPECT_TRUE(g.mapMemory().visited(target));
    }
    // After a restart the systems visited are still known, and the lanes travelled.
    auto game = login("pilot");
    EXPECT_TRUE(game->mapMemory().visited(target));
    EXPECT_TRUE(game->mapMemory().visited(stops.front()));
    EXPECT_TRUE(game->mapMemory().travelled(stops[stops.size() - 2], target));
}

}  // namespace
