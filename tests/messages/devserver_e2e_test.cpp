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
#include "network/TlsTestPeer.h"
#include "support/ChildProcess.h"
#include "support/GameTestAccess.h"
#include "support/OutputCapture.h"

namespace {

using namespace ROZUdeduz;
using Core::Game;
using Core::GameTestAccess;
using orbitra_test::waitUntil;

std::vector<std::string> rows(Game& game) {
    std::vector<std::string> out;
    for (const auto& entry : GameTestAccess::commandLine(game).getCommandHistory()) out.push_back(entry.output);
    return out;
}

bool hasRowStartingWith(Game& game, const std::string& prefix) {
    const auto log = rows(game);
    return std::any_of(log.begin(), log.end(), [&](const std::string& row) { return row.rfind(prefix, 0) == 0; });
}

class DevServerEndToEnd : public ::testing::Test {
protected:
    void SetUp() override { startServer(0); }

    // Starts the server on `port` (0: any free one) with this test's data folder (so a restart
    // keeps its certificate) and reads the port it listens on.
    void startServer(uint16_t port) {
        server_ = std::make_unique<orbitra_test::ChildProcess>(
            ORBITRA_DEVSERVER_PATH, std::vector<std::string>{"--port", std::to_string(port), "--data", (dir_.path() / "data").string(),
                                                             "--cert-out", certPath_, "--systems", "12", "--seed", "7"});
        ASSERT_TRUE(server_->started());
        const std::string listening = "Server: Listening on 127.0.0.1:";
        ASSERT_TRUE(server_->waitForOutput(listening)) << server_->out() << server_->err();
        const std::string out = server_->out();
        const std::size_t at = out.find(listening) + listening.size();
        port_ = static_cast<uint16_t>(std::stoi(out.substr(at, out.find('\n', at) - at)));
    }

    void TearDown() override {
        if (HasFailure()) {
            for (const auto& line : capture_.lines()) std::fprintf(stderr, "%s\n", line.c_str());
            std::fprintf(stderr, "---- server\n%s%s", server_ ? server_->out().c_str() : "", server_ ? server_->err().c_str() : "");
        }
    }

    // One frame's update for the current state and the reconnect series, as the master loop runs it.
    static bool runUntil(Game& game, const std::function<bool()>& done, std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
        return waitUntil(
            [&] {
                GameTestAccess::mainStep(game);
                return done();
            },
            timeout);
    }

    orbitra_test::OutputCapture capture_;
    orbitra_test::TempDir dir_;
    std::string certPath_ = (dir_.path() / "server.crt").string();
    std::unique_ptr<orbitra_test::ChildProcess> server_;
    uint16_t port_ = 0;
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

    startServer(port_);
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
