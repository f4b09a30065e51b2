// A network gone silent, made real. The test runs itself again inside a private network namespace
// (unshare), where the development server binary and a client (the Game with its own connection
// and reconnect series, stepped as the master loop steps it) talk over the namespace's loopback.
// After the login the loopback goes down and a command is typed: nothing reaches either side and
// no error either, as on a dropped Wi-Fi. The client must end the connection with the silence
// reason within 60 s, the server must drop the player too, and once the loopback is back the
// client must log in again by itself within 60 s. The real figures apply, so the test takes about
// 40 s; it needs root or unprivileged user namespaces, and skips without them.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>

#include "Core/Game.h"
#include "LoadScenarios.h"
#include "support/GameTestAccess.h"
#include "support/OutputCapture.h"

namespace {

using namespace devserver_test;
using ROZUdeduz::Core::DISCONNECTED;
using ROZUdeduz::Core::Game;
using ROZUdeduz::Core::GameTestAccess;
using ROZUdeduz::Core::IN_LOBBY;
using Clock = std::chrono::steady_clock;

constexpr const char* INSIDE = "ORBITRA_TEST_INSIDE_NETNS";
constexpr const char* TEST_NAME = "SilentNetwork.NoticedWithinAMinuteAndRecoveredByItself";

std::string findProgram(const std::string& name) {
    for (const char* dir : {"/usr/bin", "/usr/sbin", "/bin", "/sbin"}) {
        const std::filesystem::path path = std::filesystem::path(dir) / name;
        if (::access(path.c_str(), X_OK) == 0) return path.string();
    }
    return {};
}

// The loopback of this namespace up or down.
bool loopback(bool up) {
    const std::string command = findProgram("ip") + " link set lo " + (up ? "up" : "down");
    return std::system(command.c_str()) == 0;
}

// Steps the client's main loop (state update, reconnect series) until `done`, or the timeout.
bool stepUntil(Game& game, const std::function<bool()>& done, std::chrono::seconds timeout) {
    const auto deadline = Clock::now() + timeout;
    while (!done()) {
        if (Clock::now() > deadline) return false;
        GameTestAccess::mainStep(game);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));  // a frame loop's pace, not a synchronisation
    }
    return true;
}

double secondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// Inside the namespace: the whole story, as a player would live it.
void silentNetworkInside() {
    ASSERT_TRUE(loopback(true));
    ServerProcess server;
    ASSERT_TRUE(server.ready()) << server.process().err();
    orbitra_test::OutputCapture capture;
    Game game(false, "127.0.0.1", server.port());
    GameTestAccess::trustAnchorsPath(game) = (server.folder() / "server.crt").string();
    auto dump = [&] {
        return "---- client\n" + capture.out() + capture.err() + "---- server\n" + server.process().out() + server.process().err();
    };

    char user[] = "wanderer";
    char pass[] = "";
    game.clientInitiateConnection(user, pass);
    ASSERT_TRUE(stepUntil(
        game, [&] { return game.getClientGameState() == IN_LOBBY && GameTestAccess::myPlayerId(game) != -1 && !game.systems.empty(); },
        std::chrono::seconds(20)))
        << dump();

    // The network goes silent; the player types a command, which is never answered.
    ASSERT_TRUE(loopback(false));
    const auto silentSince = Clock::now();
    game.client_package_and_send_command("scan", {});
    ASSERT_TRUE(stepUntil(
        game, [&] { return game.getClientGameState() == DISCONNECTED; }, std::chrono::seconds(60)))
        << dump();
    const double noticed = secondsSince(silentSince);
    EXPECT_EQ(game.getDisconnectMessage(), "No answer from the server for 30 s.") << dump();
    EXPECT_TRUE(game.reconnectStatus().active) << dump();
    // The server gives up on the player too (its own keepalive), instead of holding the name.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::seconds(60) - (Clock::now() - silentSince));
    EXPECT_TRUE(server.process().waitForOutput(" closed: ", left)) << dump();
    // A try while the network is still silent ends at the connect's deadline; the series goes on.
    ASSERT_TRUE(stepUntil(
        game, [&] { return capture.contains("Client: Connect/Reconnect attempt failed: no answer within 5 s"); }, std::chrono::seconds(60)))
        << dump();
    EXPECT_TRUE(game.reconnectStatus().active) << dump();

    ASSERT_TRUE(loopback(true));
    const auto backSince = Clock::now();
    ASSERT_TRUE(stepUntil(
        game, [&] { return capture.contains("Client: Connection re-established (try ") && game.getClientGameState() == IN_LOBBY; },
        std::chrono::seconds(60)))
        << dump();
    const double back = secondsSince(backSince);
    EXPECT_TRUE(server.process().waitForOutput("logged in as 'wanderer'")) << dump();
    std::printf("silent network noticed after %.1f s (limit 60 s); logged in again %.1f s after the network came back (limit 60 s)\n",
                noticed, back);
    EXPECT_LT(noticed, 60.0);
    EXPECT_LT(back, 60.0);
}

TEST(SilentNetwork, NoticedWithinAMinuteAndRecoveredByItself) {
    if (std::getenv(INSIDE)) {
        silentNetworkInside();
        return;
    }
    const std::string unshare = findProgram("unshare");
    if (unshare.empty() || findProgram("ip").empty()) GTEST_SKIP() << "needs unshare and ip";
    // Root makes the namespace directly; anyone else through a user namespace of their own.
    std::vector<std::string> args = ::geteuid() == 0 ? std::vector<std::string>{"-n"} : std::vector<std::string>{"-r", "-n"};
    {
        std::vector<std::string> probe = args;
        probe.push_back("true");
        orbitra_test::ChildProcess tryIt(unshare, probe);
        if (tryIt.wait(std::chrono::seconds(10)) != 0) GTEST_SKIP() << "cannot make a network namespace: " << tryIt.err();
    }
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    args.insert(args.end(), {"--", self, std::string("--gtest_filter=") + TEST_NAME});
    orbitra_test::ChildProcess inside(unshare, args, {{INSIDE, "1"}});
    const int status = inside.wait(std::chrono::minutes(3));
    EXPECT_EQ(status, 0) << inside.out() << inside.err();
    EXPECT_NE(inside.out().find("[  PASSED  ] 1 test"), std::string::npos) << inside.out() << inside.err();
    // The figures, for the log of the run.
    const std::string out = inside.out();
    if (const auto at = out.find("silent network noticed"); at != std::string::npos)
        std::printf("%s\n", out.substr(at, out.find('\n', at) - at).c_str());
}

}  // namespace
