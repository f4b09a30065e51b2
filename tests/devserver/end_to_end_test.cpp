// The client's own network and message code, driven through the Game's operations, against the
// development server binary over loopback TLS, trusting the certificate the server wrote.
#include <gtest/gtest.h>
#include <unistd.h>

#include <functional>

#include "Core/Game.h"
#include "LoadScenarios.h"
#include "support/GameTestAccess.h"

namespace {

using namespace devserver_test;
using ROZUdeduz::Core::Game;
using ROZUdeduz::Core::GameTestAccess;

// The client reads "server.crt" from its working folder: the tests run where the server wrote it.
class EndToEnd : public ::testing::Test {
protected:
    // The server is a fixture member, so each test gets a fresh process that is already running
    // here. The working folder belongs to the whole process, so these tests cannot share one
    // process at the same time.
    void SetUp() override {
        ASSERT_TRUE(server.ready()) << server.process().err();
        previous_ = std::filesystem::current_path();
        std::filesystem::current_path(server.folder());
        ASSERT_TRUE(std::filesystem::exists("server.crt"));
    }
    void TearDown() override {
        // previous_ is still empty when SetUp stopped at its first check, and then there is
        // nothing to restore. Otherwise the server's folder is left before the fixture is
        // destroyed.
        if (!previous_.empty()) std::filesystem::current_path(previous_);
    }

    ServerProcess server;

private:
    std::filesystem::path previous_;
};

// One client, as the player drives it: log in, type commands, and once per frame take what the
// server sent.
class Client {
public:
    Client(uint16_t port, std::string name) : game(false, "127.0.0.1", port), name_(std::move(name)) {}

    // Runs the frame's message step until `done` holds; false after the timeout.
    bool pumpUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout = 20s) {
        // Each round takes in messages, then tests the condition, then the clock. Even a timeout
        // of zero therefore processes messages once, and a condition met in the last round still
        // counts.
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        for (;;) {
            game.client_process_incoming_messages();
            if (done()) return true;
            if (std::chrono::steady_clock::now() >= deadline) return false;
            std::this_thread::sleep_for(2ms);  // the pace of a frame loop, not a synchronisation
        }
    }

    bool logIn(const std::string& password = "") {
        // The connection call gets pointers to writable characters, hence the copies. They stay
        // alive until the login has finished or timed out.
        std::string user = name_;
        std::string pass = password;
        game.clientInitiateConnection(user.data(), pass.data());
        return pumpUntil([&] {
            // The lobby state alone is not enough, since tests go straight on to use the world
            // data. This also waits for an id other than -1, the player's own name, the list of
            // systems, and a current site with objects in it.
            return game.getClientGameState() == ROZUdeduz::Core::IN_LOBBY && GameTestAccess::myPlayerId(game) != -1 &&
                   game.myPlayer.name == name_ && !game.systems.empty() && !game.current_system.sites.empty() &&
                   !game.current_site.objects.empty();
        });
    }

    const ROZUdeduz::UI::CommandHistory& rows() { return GameTestAccess::commandLine(game).getCommandHistory(); }

    // A row shows as its command, ": " and its output.
    static std::string shown(const ROZUdeduz::UI::CommandLogEntry& row) {
        return row.command.empty() ? row.output : row.command + ": " + row.output;
    }
    bool hasRow(const std::string& command, const std::string& outputStart) {
        for (const auto& row : rows()) {
            // rfind from position 0 is a prefix test. With "[*]" and "[look]: You are at", it
            // accepts a row shown as "[*]: [look]: You are at" plus any ending.
            if (shown(row).rfind(command + ": " + outputStart, 0) == 0) return true;
        }
        return false;
    }

    // Types a command and waits for the server's answer row.
    bool send(const std::string& command, const std::vector<std::string>& args, const std::string& answer,
              const std::string& mark = "[*]") {
        // The tests expect the mark "[*]" on commands that succeed and "[ ]" on refused ones.
        // Older rows count too, so sending the same command again with the same expected answer
        // can return before the new answer arrives.
        game.client_package_and_send_command(command, args);
        return pumpUntil([&] { return hasRow(mark, "[" + command + "]: " + answer); });
    }

    std::string dump() {
        std::string text;
        for (const auto& row : rows()) text += shown(row) + "\n";
        return text;
    }

    Game game;

private:
    std::string name_;
};

TEST_F(EndToEnd, ClientLogsInReceivesTheWorldAndIsAnswered) {
    Client alice(server.port(), "alice");
    ASSERT_TRUE(alice.logIn("any password")) << alice.dump();
    Game& g = alice.game;
    // The login has already ensured that the list of systems is not empty, which makes the uses of
    // systems[0] below valid.
    EXPECT_EQ(g.systems.size(), 32u);
    EXPECT_EQ(g.myPlayer.system, g.systems[0].systemName);
    EXPECT_EQ(g.myPlayer.proximity, g.systems[0].sites[0].siteName);
    EXPECT_EQ(g.current_system.x, g.systems[0].x);
    EXPECT_EQ(g.current_system.y, g.systems[0].y);
    EXPECT_EQ(g.current_system.sites.size(), g.systems[0].sites.size());
    EXPECT_FALSE(g.site_entities.empty()) << "ships at the starting gate";
    // The log comes from another process and may lag behind the client, so it is waited for rather
    // than checked once.
    EXPECT_TRUE(server.process().waitForOutput("logged in as 'alice'"));

    EXPECT_TRUE(alice.send("look", {}, "You are at " + g.systems[0].sites[0].siteName)) << alice.dump();
    // This row is the client's own echo of the command, separate from the server's answer matched
    // above.
    EXPECT_TRUE(alice.hasRow(">look", "Command sent."));
    EXPECT_TRUE(alice.send("jump", {"Nowhere"}, "There is no system called 'Nowhere'.", "[ ]")) << alice.dump();
    EXPECT_TRUE(alice.send("dance", {}, "Unknown command 'dance'.", "[ ]")) << alice.dump();

    // Travel and experience reach the character record.
    ASSERT_TRUE(alice.send("warp", {"belt"}, "Warped to ")) << alice.dump();
    // The answer row and the character record are checked separately, because seeing one does not
    // mean the other has been processed. " Belt" has five characters, so a longer name must have
    // something in front of it.
    EXPECT_TRUE(alice.pumpUntil([&] { return g.myPlayer.proximity.size() > 5 && g.myPlayer.proximity.ends_with(" Belt"); }));
    EXPECT_TRUE(alice.pumpUntil([&] { return g.current_site.objects.front().name.rfind("Asteroid", 0) == 0; }));
    EXPECT_EQ(g.myPlayer.site_location.x, g.current_site.x);
    // Depends on the warp above having reached the belt, which is why both steps use ASSERT and
    // end the test when they fail.
    ASSERT_TRUE(alice.send("mine", {}, "Mined ")) << alice.dump();
    EXPECT_TRUE(alice.pumpUntil([&] { return g.myPlayer.mining_xp > 0; }));
    ASSERT_TRUE(alice.send("fly", {"12", "-34"}, "Now at (12, -34)")) << alice.dump();
    // Different values, one of them negative, would expose swapped coordinates or a lost sign.
    EXPECT_TRUE(alice.pumpUntil([&] { return g.myPlayer.grid_location.x == 12 && g.myPlayer.grid_location.y == -34; }));

    // Chat comes back as the sender's row.
    g.client_package_and_send_command("chat_message", {"hello there"});
    // A chat row carries the sender's name where other rows have their command, so this one shows
    // as "alice: hello there".
    EXPECT_TRUE(alice.pumpUntil([&] { return alice.hasRow("alice", "hello there"); })) << alice.dump();
    EXPECT_TRUE(server.process().waitForOutput("'alice' says: hello there"));
}

// Both clients live on this one thread and only take in messages while their own pumpUntil runs.
// What arrives for one while the other is pumped is handled at its next turn.
TEST_F(EndToEnd, TwoClientsSeeEachOthersChat) {
    Client alice(server.port(), "alice");
    Client bob(server.port(), "bob");
    ASSERT_TRUE(alice.logIn()) << alice.dump();
    ASSERT_TRUE(bob.logIn()) << bob.dump();
    // Each sees the other at the starting gate.
    const int32_t aliceId = GameTestAccess::myPlayerId(alice.game);
    const int32_t bobId = GameTestAccess::myPlayerId(bob.game);
    auto sees = [](Game& g, int32_t id) {
        return std::any_of(g.site_entities.begin(), g.site_entities.end(), [&](const auto& e) { return e.id == id; });
    };
    // Alice logged in first, so she can learn of bob only from an update sent after her welcome.
    // Bob's check covers a player who was there before him.
    EXPECT_TRUE(alice.pumpUntil([&] { return sees(alice.game, bobId); }));
    EXPECT_TRUE(bob.pumpUntil([&] { return sees(bob.game, aliceId); }));

    alice.game.client_package_and_send_command("chat_message", {"hi bob"});
    EXPECT_TRUE(bob.pumpUntil([&] { return bob.hasRow("alice", "hi bob"); })) << bob.dump();
    bob.game.client_package_and_send_command("chat_message", {"hi alice"});
    EXPECT_TRUE(alice.pumpUntil([&] { return alice.hasRow("bob", "hi alice"); })) << alice.dump();
    // The opening bracket after the name ties the match to alice as the first player listed.
    EXPECT_TRUE(alice.send("who", {}, "2 players online: alice (")) << alice.dump();
}

TEST_F(EndToEnd, KickmeDisconnectsTheClient) {
    Client alice(server.port(), "alice");
    ASSERT_TRUE(alice.logIn()) << alice.dump();
    // Sent without the send helper, which would wait for an answer row, while the expected result
    // here is the end of the connection.
    alice.game.client_package_and_send_command("kickme", {});
    EXPECT_TRUE(alice.pumpUntil([&] { return alice.game.getClientGameState() == ROZUdeduz::Core::DISCONNECTED; }));
    EXPECT_EQ(alice.game.getDisconnectMessage(), "Kicked at your own request.");
    // The same reason must reach both sides: the client's disconnect message and the server's log.
    EXPECT_TRUE(server.process().waitForOutput("closed: kicked (Kicked at your own request.)."));
}

TEST_F(EndToEnd, AnEmptyUserNameIsRefusedWithTheServersReason) {
    Client nobody(server.port(), "");
    std::string user, pass;
    // Calls the game directly because logIn would wait its full 20 s for a lobby that is never
    // reached. The expected end is a disconnect that carries the server's reason.
    nobody.game.clientInitiateConnection(user.data(), pass.data());
    EXPECT_TRUE(nobody.pumpUntil([&] { return nobody.game.getClientGameState() == ROZUdeduz::Core::DISCONNECTED; }));
    EXPECT_EQ(nobody.game.getDisconnectMessage(), "A user name is required.");
    EXPECT_TRUE(server.process().waitForOutput("login refused: A user name is required."));
}

}  // namespace
