// The real `orbitra` binary: command line, start-up failure, and shutdown on SIGTERM (headless, and
// in a real X server where a login is needed).
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <memory>

#include "speech/SsipTestServer.h"
#include "support/ChildProcess.h"
#include "support/TempDir.h"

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

// ---------------------------------------------------------------------------------------------
// SIGTERM ends the client within 2 s whatever it waits on: a speech server that stopped answering
// in the middle of a text, a name server that never answers, a live session with the development
// server, and all of them at once where they combine. A login needs a keyboard, so those cases run
// the client in a real X server (Xvfb) and type into it with xdotool; the silent name server is the
// system's own resolver in a private mount and network namespace whose name server's address is
// routed into the loopback interface, where every query vanishes (needs root and unshare).
namespace {

using namespace std::chrono_literals;
using orbitra_test::SsipTestServer;
using orbitra_test::TempDir;
using Clock = std::chrono::steady_clock;

constexpr const char* SILENT_HOST = "orbitra-lookup.test";

enum class Login { None, DevServer, SilentLookup };

struct ExitCase {
    const char* name;
    bool speechStalled;  // --speech, and the speech server stops answering after its first text
    Login login;
    const char* waitFor;  // the client's line that shows it is where the case wants it
    const char* typed;    // a line typed into cmd.exe (and Enter) right before the signal, or null
};

// Runs a short helper program to its end.
int runTool(const std::string& program, const std::vector<std::string>& args, const std::map<std::string, std::string>& env,
            std::string* out = nullptr) {
    ChildProcess p(program, args, env);
    const int status = p.wait(30s);
    if (out) *out = p.out();
    return status;
}

bool displayAvailable() { return !std::string(ORBITRA_XVFB).empty() && !std::string(ORBITRA_XDOTOOL).empty(); }
bool namespacesAvailable() {
    return geteuid() == 0 && std::filesystem::exists("/usr/bin/unshare") && std::filesystem::exists("/usr/sbin/ip");
}

// One case: its own folder, display and server.
class ExitRun {
public:
    ExitRun() = default;
    ExitRun(const ExitRun&) = delete;
    ExitRun& operator=(const ExitRun&) = delete;
    ~ExitRun() {
        if (server_) server_->signal(SIGTERM);
        if (server_) server_->wait(10s);
        if (xvfb_) xvfb_->signal(SIGTERM);
        if (xvfb_) xvfb_->wait(10s);
    }

    void run(const ExitCase& c);

private:
    // A display of our own: Xvfb picks a free number and writes it on its standard output.
    void startDisplay() {
        xvfb_ = std::make_unique<ChildProcess>(
            ORBITRA_XVFB, std::vector<std::string>{"-displayfd", "1", "-screen", "0", "1280x720x24", "-nolisten", "tcp"});
        // Its standard error may hold lines first (the display numbers other servers hold).
        ASSERT_TRUE(xvfb_->waitForStdout("\n", 30s)) << xvfb_->err();
        display_ = ":" + std::to_string(std::stoi(xvfb_->out()));
    }

    void startDevServer() {
        server_ = std::make_unique<ChildProcess>(
            ORBITRA_DEVSERVER, std::vector<std::string>{"--port", "0", "--cert-out", (dir_.path() / "server.crt").string(), "--data",
                                                        (dir_.path() / "server-data").string()});
        ASSERT_TRUE(server_->waitForOutput("Server: Listening on ", 30s)) << server_->out() << server_->err();
        const std::string out = server_->out();
        const auto at = out.find("Listening on ");
        const auto line = out.substr(at, out.find('\n', at) - at);
        port_ = line.substr(line.rfind(':') + 1);
    }

    // The user name, Tab, the password and Enter, typed into the client's window.
    void keyboardLogin() {
        const std::map<std::string, std::string> x{{"DISPLAY", display_}};
        std::string found;
        ASSERT_EQ(runTool(ORBITRA_XDOTOOL, {"search", "--sync", "--name", "^Orbitra$"}, x, &found), 0);
        const std::string window = found.substr(0, found.find('\n'));
        ASSERT_FALSE(window.empty());
        ASSERT_EQ(runTool(ORBITRA_XDOTOOL, {"windowfocus", "--sync", window}, x), 0);
        ASSERT_EQ(runTool(ORBITRA_XDOTOOL, {"type", "--delay", "30", "exitpilot"}, x), 0);
        ASSERT_EQ(runTool(ORBITRA_XDOTOOL, {"key", "Tab"}, x), 0);
        ASSERT_EQ(runTool(ORBITRA_XDOTOOL, {"type", "--delay", "30", "secret"}, x), 0);
        ASSERT_EQ(runTool(ORBITRA_XDOTOOL, {"key", "Return"}, x), 0);
    }

    TempDir dir_;
    std::unique_ptr<ChildProcess> xvfb_, server_;
    std::string display_, port_;
};

void ExitRun::run(const ExitCase& c) {
    std::unique_ptr<SsipTestServer> ssip;
    std::map<std::string, std::string> env = kHeadless;
    env["XDG_CONFIG_HOME"] = (dir_.path() / "config").string();
    env["XDG_STATE_HOME"] = (dir_.path() / "state").string();
    env["XDG_DATA_HOME"] = (dir_.path() / "data").string();
    std::vector<std::string> args;
    if (c.speechStalled) {
        ssip = std::make_unique<SsipTestServer>(dir_.path());
        ASSERT_TRUE(ssip->ok());
        ssip->stallAfterSpoken(1);
        env["SPEECHD_ADDRESS"] = ssip->address();
        args.push_back("--speech");
    }
    if (c.login != Login::None) {
        startDisplay();
        env["DISPLAY"] = display_;
        env["SDL_VIDEODRIVER"] = "x11";
        // The X and Mesa libraries' own allocations at exit are not the client's.
        env["ASAN_OPTIONS"] = "detect_leaks=0";
    }
    std::string program = ORBITRA_BINARY;
    if (c.login == Login::DevServer) {
        startDevServer();
        args.insert(args.end(), {"--connect", "127.0.0.1", "--port", port_, "--cert", (dir_.path() / "server.crt").string()});
    }
    if (c.login == Login::SilentLookup) {
        // The name server's address leads into the loopback interface, which drops what is
        // not addressed to it: the query is sent and nothing ever comes back.
        const std::string resolv = dir_.write("resolv.conf", "nameserver 10.77.0.1\noptions timeout:30 attempts:3\n");
        std::string command = "/usr/sbin/ip link set lo up && /usr/sbin/ip route add 10.77.0.0/16 dev lo && mount --bind '" + resolv +
                              "' /etc/resolv.conf && exec '" + ORBITRA_BINARY + "'";
        for (const std::string& a : args) command += " '" + a + "'";
        command += std::string(" --connect ") + SILENT_HOST;
        args = {"--mount", "--net", "--", "/bin/sh", "-c", command};
        program = "/usr/bin/unshare";
    }
    ChildProcess client(program, args, env);
    ASSERT_TRUE(client.started());
    ASSERT_TRUE(client.waitForOutput("Client master loop started.")) << client.out() << client.err();
    if (c.login != Login::None) keyboardLogin();
    ASSERT_TRUE(client.waitForOutput(c.waitFor)) << client.out() << client.err();
    if (ssip) {
        // Its first text was taken and never answered: the client's speech worker waits for good.
        ASSERT_TRUE(ssip->waitForSpoken(1, 20s)) << client.out() << client.err();
        ASSERT_TRUE(ssip->stalled());
    }

    if (c.typed) {
        // The script is contained: the next command typed is still sent and answered.
        const std::map<std::string, std::string> x{{"DISPLAY", display_}};
        for (const char* line : {c.typed, "look"}) {
            ASSERT_EQ(runTool(ORBITRA_XDOTOOL, {"type", "--delay", "5", line}, x), 0);
            ASSERT_EQ(runTool(ORBITRA_XDOTOOL, {"key", "Return"}, x), 0);
        }
        ASSERT_TRUE(client.waitForOutput("for 'look' - Success: 1")) << client.out() << client.err();
    }

    const auto signalled = Clock::now();
    client.signal(SIGTERM);
    const int status = client.wait(10s);
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - signalled).count();
    std::printf("MEASURED: %s: SIGTERM to exit %lld ms\n", c.name, static_cast<long long>(ms));
    EXPECT_EQ(status, 0) << client.out() << client.err();
    EXPECT_LT(ms, 2000) << client.out() << client.err();
    // Ended by its own shutdown, not by the deadline that backs it up.
    EXPECT_EQ(client.err().find("Shutting down took longer"), std::string::npos) << client.err();
    if (ssip) {
        EXPECT_TRUE(ssip->stalled());  // the server never answered again
    }
}

TEST(ExitOnSigterm, EndsWithinTwoSecondsWhateverTheClientWaitsOn) {
    const ExitCase cases[] = {
        {"speech server stopped mid-text", true, Login::None, "Client master loop started.", nullptr},
        {"name lookup that never answers", false, Login::SilentLookup, "Attempting to resolve and connect to orbitra-lookup.test", nullptr},
        {"connected session", false, Login::DevServer, "Client: LOBBY_WELCOME", nullptr},
        {"connected session, speech server stopped", true, Login::DevServer, "Client: LOBBY_WELCOME", nullptr},
        {"name lookup that never answers, speech server stopped", true, Login::SilentLookup,
         "Attempting to resolve and connect to orbitra-lookup.test", nullptr},
        // Scripts that once wedged the client or ended it.
        {"a script looping in load's reader", false, Login::DevServer, "Client: LOBBY_WELCOME",
         "#lua while true do load(function() while true do end end) end"},
        {"a script in table.move over 1e15 elements", false, Login::DevServer, "Client: LOBBY_WELCOME", "#lua table.move({},1,1e15,1)"},
        {"a script asking for #reload", false, Login::DevServer, "Client: LOBBY_WELCOME", "#lua orbitra.send('#reload')"},
    };
    for (const ExitCase& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.login != Login::None && !displayAvailable()) {
            std::printf("SKIPPED: %s (needs Xvfb and xdotool)\n", c.name);
            continue;
        }
        if (c.login == Login::SilentLookup && !namespacesAvailable()) {
            std::printf("SKIPPED: %s (needs root, unshare and ip)\n", c.name);
            continue;
        }
        ExitRun().run(c);
    }
}

}  // namespace
