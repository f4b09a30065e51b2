// A name server that never answers, as a new user may meet it: the system's own resolver, in a
// private mount and network namespace whose resolv.conf names a UDP port on the loopback interface
// that takes every query and answers none. The player presses Login: the connecting screen shows and
// the window keeps drawing; Cancel returns to the login screen at once; SIGTERM ends the client at
// once. The times are printed. Needs root and unshare(1); skipped otherwise.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "UiHarness.h"
#include "support/ChildProcess.h"
#include "support/OutputCapture.h"
#include "support/TempDir.h"

using namespace orbitra_test;
using namespace std::chrono_literals;
using namespace ROZUdeduz::Core;
using Clock = std::chrono::steady_clock;

namespace {

constexpr const char* INNER = "ORBITRA_LOOKUP_HANG_INNER";
constexpr const char* HOST = "orbitra-lookup.test";

long long msSince(Clock::time_point start) { return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count(); }

// Runs the inner test in the namespace and reports what it printed.
TEST(LookupHang, NameServerThatNeverAnswers) {
    if (std::getenv(INNER)) GTEST_SKIP() << "inside the namespace";
    if (geteuid() != 0 || !std::filesystem::exists("/usr/bin/unshare") || !std::filesystem::exists("/usr/sbin/ip"))
        GTEST_SKIP() << "needs root, unshare and ip";
    TempDir dir;
    const std::string resolv = dir.write("resolv.conf", "nameserver 127.0.0.1\noptions timeout:30 attempts:3\n");
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    const std::string script = "/usr/sbin/ip link set lo up && mount --bind '" + resolv + "' /etc/resolv.conf && exec '" + self +
                               "' --gtest_filter=LookupHang.InsideTheNamespace";
    ChildProcess child("/usr/bin/unshare", {"--mount", "--net", "--", "/bin/sh", "-c", script}, {{INNER, "1"}});
    const int status = child.wait(120s);
    std::printf("%s", child.out().c_str());
    EXPECT_EQ(status, 0) << child.out() << child.err();
    EXPECT_NE(child.out().find("[  PASSED  ] 1 test"), std::string::npos) << child.out() << child.err();
}

TEST(LookupHang, InsideTheNamespace) {
    if (!std::getenv(INNER)) GTEST_SKIP() << "run by NameServerThatNeverAnswers";
    // The name server: takes every query, answers none.
    const int dns = socket(AF_INET, SOCK_DGRAM, 0);
    ASSERT_GE(dns, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(53);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(dns, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);

    OutputCapture capture;
    UiHarness h{HOST, 12345};
    ASSERT_TRUE(h.start());
    h.frames(2);
    // A user name, then Login (the login screen refuses an empty name).
    const auto login = [&] {
        if (!h.clickItem("Login", "##Username")) return false;
        h.typeText("pilot");
        return h.clickItem("Login", "Login");
    };
    ASSERT_TRUE(login());
    ASSERT_EQ(h.game.getClientGameState(), CONNECTING);
    // The window keeps drawing while the lookup waits.
    const auto drawing = Clock::now();
    for (int i = 0; i < 30; ++i) h.frame();
    const long long thirtyFrames = msSince(drawing);
    EXPECT_EQ(h.game.getClientGameState(), CONNECTING);
    EXPECT_EQ(h.game.getConnectionStatusMessage(), std::string("Looking up ") + HOST + "\u2026");
    ASSERT_TRUE(UiHarness::isOpen("###ConnectingCancel")) << h.text();

    const auto cancel = Clock::now();
    ASSERT_TRUE(h.clickItem("###ConnectingCancel", "Cancel"));
    const long long cancelMs = msSince(cancel);
    EXPECT_EQ(h.game.getClientGameState(), MAIN_MENU);
    h.frame();
    EXPECT_TRUE(UiHarness::isOpen("Login"));

    // Log in again, then SIGTERM while the master loop runs and the lookup still waits.
    h.frame();
    ASSERT_TRUE(login());
    ASSERT_EQ(h.game.getClientGameState(), CONNECTING) << h.text();
    Clock::time_point signalled;
    std::thread terminator([&] {
        // The loop runs once it has presented a frame (it draws on demand: after the first frames it
        // waits for events).
        const uint64_t before = h.game.framesPresented();
        while (h.game.framesPresented() < before + 1) std::this_thread::sleep_for(1ms);
        signalled = Clock::now();
        kill(getpid(), SIGTERM);
    });
    GameTestAccess::clientMasterLoop(h.game);
    GameTestAccess::cleanup(h.game);
    const long long exitMs = msSince(signalled);
    terminator.join();
    // The loop starts at the login screen, but the attempt is still waiting: the lookup never answered.
    EXPECT_TRUE(h.game.connectionAttemptRunning());
    std::printf(
        "MEASURED: 30 frames during the lookup in %lld ms; Cancel took %lld ms (click over 3 frames); "
        "SIGTERM to the end of cleanup %lld ms\n",
        thirtyFrames, cancelMs, exitMs);
    // The resolver gives up on its first query after 30 s at the earliest: the exit did not wait for it.
    EXPECT_LT(exitMs, 30000);
    close(dns);
}

}  // namespace
