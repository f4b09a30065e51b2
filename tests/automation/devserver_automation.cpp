// Automation against the development server, as a new player tries it: an alias, a trigger on the
// answer to look, Lua sending and failing to reach the system, an alias that calls itself, the
// loop guard against the server's real chat broadcast, a script that never ends, and an alias
// that comes back after a restart.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Core/Game.h"
#include "support/DevServerGame.h"
#include "support/GameTestAccess.h"

namespace {

using namespace ROZUdeduz;
using Core::Game;
using Core::GameTestAccess;

class DevServerAutomation : public orbitra_test::DevServerGame {
protected:
    void SetUp() override { startServer(0, 12, 7); }

    static std::size_t count(Game& game, const std::function<bool(const std::string&)>& which) {
        const auto& rows = GameTestAccess::commandLine(game).transcript().rows();
        return static_cast<std::size_t>(std::count_if(rows.begin(), rows.end(), [&](const auto& row) { return which(row.text); }));
    }
    static std::size_t rowsContaining(Game& game, const std::string& part) {
        return count(game, [&](const std::string& text) { return text.find(part) != std::string::npos; });
    }
};

TEST_F(DevServerAutomation, TheChecksOfANewPlayer) {
    {
        auto game = login("pilot");
        Game& g = *game;

        type(g, "#alias {lk} {look;scan}");
        type(g, "lk");
        EXPECT_EQ(rowsStartingWith(g, ">look: Command sent."), 1u);
        EXPECT_EQ(rowsStartingWith(g, ">scan: Command sent."), 1u);
        ASSERT_TRUE(runUntil(g, [&] { return rowsStartingWith(g, "[*]: [scan]: ") == 1; }));

        type(g, "#trigger {You are at [A-Za-z ]+ in ([A-Za-z]+)} {say here %1}");
        type(g, "look");
        const std::string system =
            g.myPlayer.system.substr(0, g.myPlayer.system.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
        ASSERT_TRUE(runUntil(g, [&] { return rowsStartingWith(g, "pilot: here " + system) == 1; }));

        type(g, "#lua orbitra.send('who')");
        ASSERT_TRUE(runUntil(g, [&] { return rowsStartingWith(g, "[*]: [who]: ") == 1; }));

        type(g, "#lua os.execute('touch " + (dir_.path() / "pwned").string() + "')");
        type(g, "#lua io.open('/etc/passwd')");
        EXPECT_EQ(rowsStartingWith(g, "Automation: #lua failed: "), 2u);
        EXPECT_FALSE(std::filesystem::exists(dir_.path() / "pwned"));

        const std::size_t sentBefore = rowsContaining(g, ": Command sent.");
        type(g, "#alias {rec} {rec}");
        type(g, "rec");
        EXPECT_EQ(rowsContaining(g, ": Command sent."), sentBefore);
        EXPECT_EQ(rowsContaining(g, "goes more than 10 aliases deep"), 1u);

        // The loop guard against the server's real chat broadcast.
        type(g, "#trigger {loop-(\\d+)} {say loop-%1}");
        type(g, "say loop-1");
        ASSERT_TRUE(runUntil(
            g, [&] { return rowsContaining(g, "stopped: it fired") == 1; }, std::chrono::seconds(20)));
        // Whatever was still on its way has come back.
        runUntil(
            g, [] { return false; }, std::chrono::milliseconds(500));
        const std::size_t loopSends = rowsStartingWith(g, ">say loop-1: Command sent.");
        EXPECT_GE(loopSends, 2u);
        EXPECT_LE(loopSends, 25u);
        EXPECT_EQ(rowsContaining(g, "stopped: it fired"), 1u);

        type(g, "#lua while true do end");
        EXPECT_EQ(rowsContaining(g, "ran longer than 100 ms"), 1u);
        type(g, "scan");
        ASSERT_TRUE(runUntil(g, [&] { return rowsStartingWith(g, "[*]: [scan]: ") == 2; }));
    }
    // After a restart the alias made with a command still works.
    auto game = login("pilot2");
    type(*game, "lk");
    EXPECT_EQ(rowsStartingWith(*game, ">look: Command sent."), 1u);
    EXPECT_EQ(rowsStartingWith(*game, ">scan: Command sent."), 1u);
}

TEST_F(DevServerAutomation, AScriptFilesAliasWorks) {
    std::filesystem::create_directories(dir_.path() / "config" / "orbitra" / "scripts");
    dir_.write("config/orbitra/scripts/trip.lua",
               "orbitra.alias('trip', function(args, words)\n"
               "  orbitra.send('warp ' .. words[1])\n"
               "  orbitra.send('look')\n"
               "end)\n");
    auto game = login("pilot");
    type(*game, "trip belt");
    EXPECT_EQ(rowsStartingWith(*game, ">warp belt: Command sent."), 1u);
    EXPECT_EQ(rowsStartingWith(*game, ">look: Command sent."), 1u);
    ASSERT_TRUE(runUntil(*game, [&] { return rowsStartingWith(*game, "[*]: [look]: ") == 1; }));
}

}  // namespace
