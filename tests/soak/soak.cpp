// Two hours of play compressed into a few minutes, against the development server: a headless
// client (real SDL window, software renderer, real frames) logged in over TLS, speech on against
// the test SSIP server, a timer every 0.5 s sending `look`, 200 triggers over the chat, another
// player flooding the chat in bursts, and the client's socket dropped under it after every burst
// (50 times) so that the reconnect series logs it in again. Not a test: it prints its figures.
//
//   soak             the full run (50 drops, 200-line bursts)
//   soak --smoke     a few seconds (3 drops, 20-line bursts), as CI runs it
//
// Printed: the resident memory after the first cycle (the warm-up: fonts, glyphs, first rows) and
// at the end, with their ratio; the chat rows the server broadcast while the client was logged in
// against the rows the client's log shows (each counted once); the longest frame and the mean; the
// texts spoken, the timer's answers and the triggers' rows. Exit status 0 when memory stayed within
// 10 % and every row broadcast was shown exactly once, 1 otherwise. The figures before the first
// drop (the warm-up) are left out of the frame times.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <boost/asio/post.hpp>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "Net/AsioSession.h"
#include "devserver/DevServerTestSupport.h"
#include "speech/SsipTestServer.h"
#include "support/HeadlessDrivers.h"
#include "support/ScopedEnv.h"
#include "support/TempDir.h"
#include "ui/UiHarness.h"

extern char** environ;

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using orbitra_test::ScopedEnv;
using orbitra_test::SsipTestServer;
using orbitra_test::TempDir;
using orbitra_test::UiHarness;
using ROZUdeduz::Core::Game;
using ROZUdeduz::Core::GameTestAccess;
using ROZUdeduz::Core::IN_LOBBY;

constexpr int TRIGGERS = 200;
constexpr double TIMER_SECONDS = 0.5;
constexpr auto FRAME = 16ms;  // the master loop's frame

long rssKiB() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
    return -1;
}

using orbitra_test::readFile;

// The development server as its own process, its output in a file (a long run's log must not
// grow this process).
class DevServerProcess {
public:
    explicit DevServerProcess(const std::filesystem::path& dir) : log_(dir / "devserver.log"), cert_(dir / "server.crt") {
        std::vector<std::string> args{
            ORBITRA_DEVSERVER, "--port", "0",      "--cert-out", cert_.string(), "--data", (dir / "data").string(),
            "--systems",       "12",     "--seed", "7"};
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, log_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
        if (posix_spawn(&pid_, args[0].c_str(), &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
    }
    ~DevServerProcess() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGTERM);
        int status = 0;
        ::waitpid(pid_, &status, 0);
    }
    DevServerProcess(const DevServerProcess&) = delete;
    DevServerProcess& operator=(const DevServerProcess&) = delete;

    // The port it listens on, once it says so (0 after the timeout).
    uint16_t port(std::chrono::seconds timeout = 30s) const {
        const std::string listening = "Listening on 127.0.0.1:";
        const auto deadline = Clock::now() + timeout;
        while (pid_ > 0 && Clock::now() < deadline) {
            const std::string log = readFile(log_);
            const auto at = log.find(listening);
            if (at != std::string::npos && log.find('\n', at) != std::string::npos)
                return static_cast<uint16_t>(std::stoi(log.substr(at + listening.size())));
            std::this_thread::sleep_for(20ms);
        }
        return 0;
    }
    const std::filesystem::path& certificate() const { return cert_; }

private:
    std::filesystem::path log_, cert_;
    pid_t pid_ = -1;
};

struct Figures {
    std::size_t frames = 0;
    Clock::duration longest{}, total{};
    void add(Clock::duration d) {
        ++frames;
        total += d;
        longest = std::max(longest, d);
    }
};

class Soak {
public:
    Soak(UiHarness& h, devserver_test::TestClient& flooder) : h_(h), flooder_(flooder) {}

    enum Phase { Idle, Burst, Reconnect, PHASES };
    static constexpr const char* PHASE_NAMES[PHASES] = {"idle (timer, speech)", "chat burst", "drop and reconnect"};

    // One paced frame of the master loop, timed.
    void frame() {
        const auto start = Clock::now();
        h_.frame();
        const auto took = Clock::now() - start;
        figures.add(took);
        phases[phase_].add(took);
        if (took < FRAME) std::this_thread::sleep_for(FRAME - took);
    }
    // Frames until `until` (the player idle: timers and speech go on).
    void idleUntil(Clock::time_point until) {
        phase_ = Idle;
        while (Clock::now() < until) frame();
    }
    bool frameUntil(const std::function<bool()>& done, std::chrono::seconds timeout = 20s) {
        const auto deadline = Clock::now() + timeout;
        while (!done()) {
            if (Clock::now() > deadline) return false;
            frame();
        }
        return true;
    }

    // Rows of the client's log that contain `marker`, newest first, up to `limit` rows looked at.
    std::vector<std::string> newestRowsWith(const std::string& marker, std::size_t limit) {
        std::vector<std::string> found;
        const auto& rows = GameTestAccess::commandLine(h_.game).transcript().rows();
        std::size_t looked = 0;
        for (auto it = rows.rbegin(); it != rows.rend() && looked < limit; ++it, ++looked)
            if (it->text.find(marker) != std::string::npos) found.push_back(it->text);
        return found;
    }

    // The flooder's chat is seen by the client: it is logged in and its rows flow.
    bool waitReady(int cycle) {
        const std::string marker = "soak-ready-" + std::to_string(cycle);
        const auto deadline = Clock::now() + 20s;
        while (Clock::now() < deadline) {
            if (!flooder_.command("chat_message", {marker})) return false;
            for (int i = 0; i < 6; ++i) {
                frame();
                if (!newestRowsWith(marker, 400).empty()) return true;
            }
        }
        return false;
    }

    // A burst of `lines` chat lines, each with its serial and one of the triggers' tags; then the
    // frames until all of them are in the log (or 20 s). Counts what was broadcast and shown.
    bool burst(int lines) {
        phase_ = Burst;
        const int first = serial_;
        for (int i = 0; i < lines; ++i, ++serial_) {
            if (!flooder_.command("chat_message", {"sf" + std::to_string(serial_) + ".", "tag" + std::to_string(serial_ % TRIGGERS) + "."}))
                return false;
        }
        broadcast += static_cast<std::size_t>(lines);
        std::map<int, int> seen;
        const auto count = [&] {
            seen.clear();
            for (const std::string& row : newestRowsWith(" sf", static_cast<std::size_t>(lines) * 6)) {
                const auto at = row.find(" sf");
                const int n = std::atoi(row.c_str() + at + 3);
                if (n >= first && n < serial_) ++seen[n];
            }
            return seen.size() == static_cast<std::size_t>(lines);
        };
        const bool all = frameUntil(count);
        count();
        shown += seen.size();
        for (const auto& [n, times] : seen) duplicated += static_cast<std::size_t>(times - 1);
        // The flooder's own copies of the broadcast, read and dropped up to the burst's last line
        // (they come in order). Never a read cut short by a timeout: cancelling a TLS read in the
        // middle of a record leaves the flooder's stream unusable, and its next line fails.
        const std::string last = "sf" + std::to_string(serial_ - 1) + ".";
        while (auto payload = flooder_.readPayload(20s)) {
            if (payload->find(last) != std::string::npos) break;
        }
        return all;
    }

    // Drops the client's socket under it (on the network thread, as a dead link would end it) and
    // runs frames until the reconnect series has logged it in again.
    bool dropAndReconnect() {
        phase_ = Reconnect;
        auto session = GameTestAccess::currentSession(h_.game);
        if (!session) return false;
        boost::asio::post(GameTestAccess::io(h_.game), [session] {
            const int fd = session->get_ssl_socket().lowest_layer().native_handle();
            if (fd >= 0) ::shutdown(fd, SHUT_RDWR);
        });
        session.reset();
        const bool lost = frameUntil([&] { return h_.game.reconnectStatus().active; }, 10s);
        const bool back = frameUntil(
            [&] {
                // The backoff's wait is skipped: two hours do not fit in a few minutes otherwise.
                GameTestAccess::advanceReconnectClock(h_.game, 1000);
                return h_.game.getClientGameState() == IN_LOBBY && !h_.game.reconnectStatus().active;
            },
            20s);
        if (lost && back) ++reconnects;
        return lost && back;
    }

    Figures figures;
    Figures phases[PHASES];
    std::size_t broadcast = 0, shown = 0, duplicated = 0, reconnects = 0;

private:
    UiHarness& h_;
    devserver_test::TestClient& flooder_;
    int serial_ = 0;
    Phase phase_ = Idle;
};

double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

}  // namespace

int main(int argc, char** argv) {
    const bool smoke = argc > 1 && std::string(argv[1]) == "--smoke";
    const int cycles = smoke ? 3 : 50;
    const int lines = smoke ? 20 : 200;
    // Two hours with a drop every 2.4 minutes, played at about fifty times the speed.
    const auto cycleTime = smoke ? 1s : 3s;
    orbitra_test::useHeadlessDrivers();

    TempDir dir;
    ScopedEnv config("XDG_CONFIG_HOME", (dir.path() / "config").string());
    ScopedEnv state("XDG_STATE_HOME", (dir.path() / "state").string());
    ScopedEnv data("XDG_DATA_HOME", (dir.path() / "data").string());
    SsipTestServer ssip(dir.path());
    ScopedEnv speechd("SPEECHD_ADDRESS", ssip.address());
    DevServerProcess server(dir.path());
    const uint16_t port = server.port();
    if (!ssip.ok() || port == 0) {
        std::fprintf(stderr, "soak: the development server or the speech server did not start\n");
        return 1;
    }
    const std::string certificate = readFile(server.certificate());

    UiHarness h("127.0.0.1", port);
    GameTestAccess::trustAnchorsPath(h.game) = server.certificate().string();
    h.game.setSpeech(true, false);
    if (!h.start(false)) {
        std::fprintf(stderr, "soak: the client did not start\n");
        return 1;
    }
    devserver_test::TestClient flooder(certificate);
    if (!flooder.connect(port) || !flooder.login("flooder")) {
        std::fprintf(stderr, "soak: the flooding player could not log in\n");
        return 1;
    }
    Soak soak(h, flooder);

    const auto started = Clock::now();
    std::string user = "soaker";
    char password[] = "";
    h.game.clientInitiateConnection(user.data(), password);
    if (!soak.frameUntil([&] { return h.game.getClientGameState() == IN_LOBBY && h.game.myPlayer.name == "soaker"; })) {
        std::fprintf(stderr, "soak: the client did not log in\n");
        return 1;
    }
    // The player's rules, typed as a player types them.
    auto& commandLine = GameTestAccess::commandLine(h.game);
    const auto type = [&](const std::string& line) {
        std::string name;
        const auto args = commandLine.parseFullCommand(line, name);
        commandLine.interpretCommand(name, args, line, &h.game);
    };
    type("#timer {pulse} {" + std::to_string(TIMER_SECONDS) + "} {look}");
    for (int i = 0; i < TRIGGERS; ++i) type("#trigger {tag" + std::to_string(i) + "\\.$} {#echo {caught " + std::to_string(i) + "}}");

    bool ok = true;
    long rssStart = 0;
    for (int cycle = 0; cycle < cycles && ok; ++cycle) {
        const auto cycleEnd = Clock::now() + cycleTime;
        ok = soak.waitReady(cycle) && soak.burst(lines);
        if (ok) soak.idleUntil(cycleEnd);
        ok = ok && soak.dropAndReconnect();
        if (!ok) std::fprintf(stderr, "soak: cycle %d did not complete\n", cycle);
        ssip.clearEvents();
        if (cycle == 0) {
            rssStart = rssKiB();
            soak.figures = Figures{};
            for (Figures& f : soak.phases) f = Figures{};
        }
    }
    // The rows of the last reconnect and what the timer still sends.
    if (ok) ok = soak.waitReady(cycles);
    const long rssEnd = rssKiB();
    const double seconds = std::chrono::duration<double>(Clock::now() - started).count();

    const auto& rows = GameTestAccess::commandLine(h.game).transcript().rows();
    const auto countRows = [&](const std::string& prefix) {
        return std::count_if(rows.begin(), rows.end(), [&](const auto& r) { return r.text.rfind(prefix, 0) == 0; });
    };
    const double ratio = rssStart > 0 ? static_cast<double>(rssEnd) / static_cast<double>(rssStart) : 0.0;
    std::printf("soak%s: %.1f s, %d cycles of %d chat lines, %zu reconnects\n", smoke ? " (smoke)" : "", seconds, cycles, lines,
                soak.reconnects);
    std::printf("RSS: start %ld KiB, end %ld KiB, end/start %.3f\n", rssStart, rssEnd, ratio);
    std::printf("rows: broadcast while logged in %zu, shown %zu, shown twice %zu\n", soak.broadcast, soak.shown, soak.duplicated);
    std::printf("frames: %zu, longest %.1f ms, mean %.2f ms\n", soak.figures.frames, ms(soak.figures.longest),
                soak.figures.frames ? ms(soak.figures.total) / static_cast<double>(soak.figures.frames) : 0.0);
    for (int p = 0; p < Soak::PHASES; ++p)
        std::printf("  %s: %zu frames, longest %.1f ms, mean %.2f ms\n", Soak::PHASE_NAMES[p], soak.phases[p].frames,
                    ms(soak.phases[p].longest),
                    soak.phases[p].frames ? ms(soak.phases[p].total) / static_cast<double>(soak.phases[p].frames) : 0.0);
    std::size_t timerHits = 0, triggerHits = 0;
    for (const auto& rule : h.game.automation().engine().rules()) {
        if (rule->kind == ROZUdeduz::Automation::RuleKind::Timer) timerHits += rule->hits;
        if (rule->kind == ROZUdeduz::Automation::RuleKind::Trigger) triggerHits += rule->hits;
    }
    std::printf("automation: the timer fired %zu times, the triggers %zu times\n", timerHits, triggerHits);
    std::printf("speech: %zu texts said; log rows kept %zu (timer answers in them %ld, trigger rows %ld)\n", ssip.spokenCount(),
                rows.size(), static_cast<long>(countRows("[*]: [look]")), static_cast<long>(countRows("Echo: caught ")));

    if (std::getenv("SOAK_ROWS"))
        for (std::size_t i = rows.size() > 40 ? rows.size() - 40 : 0; i < rows.size(); ++i)
            std::printf("  row: %s\n", rows[i].text.c_str());
    GameTestAccess::cleanup(h.game);
    const bool flat = ratio > 0 && ratio <= 1.10;
    const bool allShown = soak.broadcast == soak.shown && soak.duplicated == 0;
    if (!flat) std::printf("FAILED: memory grew by more than 10 %%\n");
    if (!allShown) std::printf("FAILED: rows broadcast and rows shown differ\n");
    if (!ok) std::printf("FAILED: the run did not complete\n");
    return ok && flat && allShown ? 0 : 1;
}
