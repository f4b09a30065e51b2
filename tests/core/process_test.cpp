// The real `orbitra` binary, headless: command line, start-up failure, and shutdown on SIGTERM.
#include <gtest/gtest.h>

#include <csignal>

#include "support/ChildProcess.h"

namespace {

using orbitra_test::ChildProcess;

const std::map<std::string, std::string> kHeadless{
    {"SDL_VIDEODRIVER", "dummy"}, {"SDL_RENDER_DRIVER", "software"}, {"SDL_AUDIO_DRIVER", "dummy"}};

TEST(OrbitraProcess, BadPortIsReportedAndSigtermEndsCleanly) {
    ChildProcess client(ORBITRA_BINARY, {"--port", "abc"}, kHeadless);
    ASSERT_TRUE(client.started());
    ASSERT_TRUE(client.waitForOutput("Client master loop started. Initial state: MAIN_MENU")) << client.out() << client.err();
    EXPECT_NE(client.err().find("Invalid port number: abc. Using default 12345\n"), std::string::npos);
    client.signal(SIGTERM);
    EXPECT_EQ(client.wait(), 0) << client.err();
    const std::string out = client.out();
    const std::string stopLines =
        "Client: Attempting to stop Asio I/O thread...\n"
        "Client: Posting stop to io_context.\n"
        "Client: Asio I/O thread was not joinable (already joined, never started, or exited due to error).\n";
    EXPECT_NE(out.find(stopLines), std::string::npos) << out;
    EXPECT_EQ(out.find("Resetting Asio work_guard"), std::string::npos);
    EXPECT_EQ(out.find("Resetting (restarting) stopped io_context"), std::string::npos);
}

TEST(OrbitraProcess, PortStopsAtTheFirstNonDigit) {
    ChildProcess client(ORBITRA_BINARY, {"--port", "12ab"}, kHeadless);
    ASSERT_TRUE(client.waitForOutput("Client master loop started."));
    EXPECT_EQ(client.out().rfind("Using port: 12\n", 0), 0u) << client.out();
    client.signal(SIGINT);
    EXPECT_EQ(client.wait(), 0);
}

TEST(OrbitraProcess, UnknownVideoDriverFailsStartUpWithStatusOne) {
    auto env = kHeadless;
    env["SDL_VIDEODRIVER"] = "no-such-driver";
    ChildProcess client(ORBITRA_BINARY, {}, env);
    EXPECT_EQ(client.wait(), 1) << client.err();
    EXPECT_EQ(client.err().rfind("SDL Init Failed: ", 0), 0u) << client.err();
    EXPECT_EQ(client.out().find("master loop"), std::string::npos);
}

// --help and --version print and exit without opening a window; an unknown option exits 2.
TEST(OrbitraProcess, HelpVersionAndUnknownOptionExitAtOnce) {
    const struct {
        std::vector<std::string> args;
        int status;
        const char* out;
        const char* err;
    } cases[] = {
        {{"--help"}, 0, "Usage: orbitra", ""},
        {{"--version"}, 0, "orbitra ", ""},
        {{"--fullscreen"}, 2, "", "Usage: orbitra"},
    };
    for (const auto& c : cases) {
        ChildProcess client(ORBITRA_BINARY, c.args, kHeadless);
        EXPECT_EQ(client.wait(), c.status) << c.args[0];
        EXPECT_EQ(client.out().find("master loop"), std::string::npos) << c.args[0];
        EXPECT_NE(client.out().find(c.out), std::string::npos) << client.out();
        EXPECT_NE(client.err().find(c.err), std::string::npos) << client.err();
    }
}

}  // namespace
