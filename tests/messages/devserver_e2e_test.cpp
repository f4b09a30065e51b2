// End to end against the local development server: log in, receive the world, type commands and
// a chat line, and see the acknowledgements, the chat and a kick arrive.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Core/Game.h"
#include "network/TestPki.h"
#include "support/DevServerGame.h"
#include "support/GameTestAccess.h"

namespace {

using namespace ROZUdeduz;
using Core::Game;
using Core::GameTestAccess;

std::vector<std::string> rows(Game& game) {
    std::vector<std::string> out;
    for (const auto& entry : GameTestAccess::commandLine(game).getCommandHistory()) out.push_back(entry.output);
    return out;
}

bool hasRowStartingWith(Game& game, const std::string& prefix) {
    const auto log = rows(game);
    return std::any_of(log.begin(), log.end(), [&](const std::string& row) { return row.rfind(prefix, 0) == 0; });
}

class DevServerEndToEnd : public orbitra_test::DevServerGame {
protected:
    void SetUp() override { startServer(0, 12, 7); }
};

TEST_F(DevServerEndToEnd, LoginWorldCommandsChatAndKick) {
    Game game(false, "127.0.0.1", port_);
    GameTestAccess::trustAnchorsPath(game) = certPath_;
    Core::AudioManager& audio = GameTestAccess::audio(game);
    ASSERT_TRUE(audio.init());
    ASSERT_TRUE(audio.loadSoundEffect("command_ack_positive", "./assets/sounds/command_confirm.wav"));
    ASSERT_TRUE(audio.loadSoundEffect("command_ack_negative", "./assets/sounds/command_fail.wav"));

    char user[] = "pilot";
    char pass[] = "";
    game.clientInitiateConnection(user, pass);

    // The world: identity, welcome, universe map, system, site and the player's own record.
    ASSERT_TRUE(runUntil(game, [&] { return game.myPlayer.name == "pilot" && !game.current_site.objects.empty(); }));
    EXPECT_EQ(game.getClientGameState(), Core::IN_LOBBY);
    EXPECT_EQ(game.getConnectionStatusMessage(), "Connected to lobby!");
    EXPECT_NE(GameTestAccess::myPlayerId(game), -1);
    EXPECT_EQ(game.systems.size(), 12u);
    EXPECT_FALSE(game.current_system.sites.empty());
    EXPECT_FALSE(game.myPlayer.system.empty());
    EXPECT_TRUE(hasRowStartingWith(game, "Server: Welcome to Orbitra, pilot!"));
    EXPECT_TRUE(capture_.contains("Client: Received map data with 12 systems."));

    auto type = [&](const std::string& line) {
        auto& commandLine = GameTestAccess::commandLine(game);
        std::string name;
        const auto args = commandLine.parseFullCommand(line, name);
        commandLine.interpretCommand(name, args, line, &game);
    };

    type("LOOK");
    EXPECT_TRUE(hasRowStartingWith(game, ">look: Command sent."));
    ASSERT_TRUE(runUntil(game, [&] { return hasRowStartingWith(game, "[*]: [look]: You are at "); }));
    EXPECT_EQ(audio.playCount("command_ack_positive"), 1);

    type("warpdrive now");
    EXPECT_TRUE(hasRowStartingWith(game, ">warpdrive now: Command sent."));
    ASSERT_TRUE(runUntil(game, [&] { return hasRowStartingWith(game, "[ ]: [warpdrive]: Unknown command 'warpdrive'"); }));
    EXPECT_EQ(audio.playCount("command_ack_negative"), 1);

    type("move North");
    EXPECT_EQ(rows(game).back(), "Client: No units selected for command: move");

    type("say   hello    there");
    EXPECT_EQ(rows(game).back(), ">say   hello    there: Command sent.") << "the row shows the line as typed";
    ASSERT_TRUE(runUntil(game, [&] { return rows(game).back() == "pilot: hello there"; }));
    EXPECT_TRUE(capture_.contains("Client Chat RCV: [pilot]: hello there"));

    // The server sends the kick and closes the connection at once: whichever the client sees
    // first, the reason shown is the kick's.
    type("kickme");
    ASSERT_TRUE(runUntil(game, [&] { return capture_.contains("Client: Kicked from server. Reason: Kicked at your own request."); }));
    EXPECT_EQ(game.getClientGameState(), Core::DISCONNECTED);
    EXPECT_EQ(game.getDisconnectMessage(), "Kicked at your own request.");
    EXPECT_TRUE(game.endFacts().reachedDesktop) << "a kick from the desktop is no refused login";
    // The world stays for the disconnected screen.
    EXPECT_EQ(game.systems.size(), 12u);
}

// The server goes away under a player on the desktop (killed, as by a crash: a server that shuts
// down in order kicks its players, and a kick is never reconnected) and comes back on the same
// port: the client is back on the desktop without a key pressed.
TEST_F(DevServerEndToEnd, ServerRestartIsReconnectedWithoutAKey) {
    Game game(false, "127.0.0.1", port_);
    GameTestAccess::trustAnchorsPath(game) = certPath_;
    char user[] = "pilot";
    char pass[] = "";
    game.clientInitiateConnection(user, pass);
    ASSERT_TRUE(runUntil(game, [&] { return game.getConnectionStatusMessage() == "Connected to lobby!"; }));

    server_->signal(SIGKILL);
    ASSERT_NE(server_->wait(), -1);
    ASSERT_TRUE(runUntil(game, [&] { return game.getClientGameState() == Core::DISCONNECTED && game.reconnectStatus().active; }));
    EXPECT_EQ(game.getDisconnectMessage(), "Connection to server lost.");

    startServer(port_, 12, 7);
    ASSERT_TRUE(runUntil(
        game,
        [&] {
            return game.getClientGameState() == Core::IN_LOBBY && game.getConnectionStatusMessage() == "Connected to lobby!" &&
                   !game.reconnectStatus().active;
        },
        std::chrono::seconds(60)));
    EXPECT_TRUE(capture_.contains("Client: Connection re-established (try "));
}

}  // namespace
