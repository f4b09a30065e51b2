// A session recorded against the development server over loopback TLS, then replayed headless
// without a server: the recording holds no password, the replay ends where the live session ended,
// a seek lands where playing would have, and a typed line is refused.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "Core/Game.h"
#include "Replay/RecordingReader.h"
#include "network/TestPki.h"
#include "network/TlsTestPeer.h"
#include "shared/NetworkMessageTypes.h"
#include "support/ChildProcess.h"
#include "support/GameTestAccess.h"
#include "support/OutputCapture.h"
#include "support/ScopedEnv.h"
#include "support/TempDir.h"
#include "ui/UiHarness.h"

namespace {

using namespace ROZUdeduz;
using Core::Game;
using Core::GameTestAccess;
using orbitra_test::logRows;
using orbitra_test::waitUntil;

constexpr const char* PASSWORD = "Zq7-very-secret-pass";

bool hasRowContaining(Game& game, const std::string& text) {
    const auto log = logRows(game);
    return std::any_of(log.begin(), log.end(), [&](const std::string& row) { return row.find(text) != std::string::npos; });
}

std::vector<std::string> chatRows(Game& game) {
    std::vector<std::string> out;
    for (const auto& row : game.chat().log().rows()) out.push_back(row.sender + ": " + row.text);
    return out;
}

void type(Game& game, const std::string& line) {
    auto& commandLine = GameTestAccess::commandLine(game);
    std::string name;
    const auto args = commandLine.parseFullCommand(line, name);
    commandLine.interpretCommand(name, args, line, &game);
}

// The world the windows draw: equal in the live game and the replay.
void expectSameWorld(Game& live, Game& replay) {
    EXPECT_EQ(replay.systems, live.systems);
    EXPECT_EQ(replay.current_system, live.current_system);
    EXPECT_EQ(replay.current_site, live.current_site);
    EXPECT_EQ(replay.site_entities, live.site_entities);
    EXPECT_EQ(replay.myPlayer.name, live.myPlayer.name);
    EXPECT_EQ(replay.myPlayer.system, live.myPlayer.system);
    EXPECT_EQ(replay.myPlayer.proximity, live.myPlayer.proximity);
    EXPECT_EQ(replay.myPlayer.explore_xp, live.myPlayer.explore_xp);
    EXPECT_EQ(replay.myPlayer.grid_location.x, live.myPlayer.grid_location.x);
    EXPECT_EQ(replay.myPlayer.grid_location.y, live.myPlayer.grid_location.y);
    EXPECT_EQ(GameTestAccess::myPlayerId(replay), GameTestAccess::myPlayerId(live));
    EXPECT_EQ(chatRows(replay), chatRows(live));
}

// The rows a replay shows: the server's and the commands' rows of the live log, in order (the live
// log also has the client's own rows about the connection, which no recording holds).
std::vector<std::string> sessionRows(Game& game) {
    std::vector<std::string> out;
    for (const std::string& row : logRows(game)) {
        if (row.rfind("[*]", 0) == 0 || row.rfind("[ ]", 0) == 0 || row.rfind("Server:", 0) == 0 || row.rfind(">", 0) == 0 ||
            row.find(": hello from the wing") != std::string::npos)
            out.push_back(row);
    }
    return out;
}

// The desktop's windows as one frame showed them: the picture read back and where each window was.
struct DesktopFrame {
    orbitra_test::Pixels pixels;
    std::vector<std::pair<std::string, ImRect>> windows;
    std::optional<ImRect> replayBar;
};

// The windows compared between the live run and its replay. "cmd.exe" is its log alone (the input
// line below it has a blinking caret).
constexpr const char* COMPARED_WINDOWS[] = {"character.db", "systems.db", "system_map.exe", "universe_map.exe", "camera.exe", "cmd.exe"};

ImRect comparedRect(ImGuiWindow* window) {
    if (std::string(window->Name) == "cmd.exe") {
        for (ImGuiWindow* child : window->DC.ChildWindows)
            if (std::string(child->Name).find("history") != std::string::npos) return child->Rect();
    }
    return window->Rect();
}

// A frame of the desktop with the radar's sweep at a fixed angle (the one thing in those windows
// that moves with the clock).
DesktopFrame desktopFrame(orbitra_test::UiHarness& h) {
    for (int i = 0; i < 3; ++i) {
        Core::radarAngle = 1.0;
        h.frame();
    }
    DesktopFrame frame;
    frame.pixels = h.readPixels();
    for (const char* name : COMPARED_WINDOWS) {
        ImGuiWindow* window = orbitra_test::UiHarness::findWindow(name);
        if (window && window->Active) frame.windows.emplace_back(name, comparedRect(window));
    }
    if (ImGuiWindow* bar = orbitra_test::UiHarness::findWindow("replay.exe"); bar && bar->Active) frame.replayBar = bar->Rect();
    return frame;
}

// Pixels of `rect` that differ between two frames, `b` read `shift` pixels lower, leaving out the
// replay bar's rectangle.
std::size_t differingPixels(const DesktopFrame& a, const DesktopFrame& b, const ImRect& rect, int shift = 0) {
    std::size_t differing = 0;
    const int x0 = std::max(0, static_cast<int>(rect.Min.x)), y0 = std::max(0, static_cast<int>(rect.Min.y));
    const int x1 = std::min({a.pixels.w, b.pixels.w, static_cast<int>(rect.Max.x)});
    const int y1 = std::min({a.pixels.h, b.pixels.h - shift, static_cast<int>(rect.Max.y) - shift});
    for (int y = y0; y < y1; ++y) {
        for (int x = x0; x < x1; ++x) {
            const ImVec2 p(static_cast<float>(x) + 0.5f, static_cast<float>(y) + 0.5f);
            const ImVec2 q(p.x, p.y + static_cast<float>(shift));
            if ((a.replayBar && a.replayBar->Contains(p)) || (b.replayBar && b.replayBar->Contains(q))) continue;
            if (a.pixels.at(x, y) != b.pixels.at(x, y + shift)) ++differing;
        }
    }
    return differing;
}

class ReplayDevServer : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir_ = new orbitra_test::TempDir();
        state_ = new orbitra_test::ScopedEnv("XDG_STATE_HOME", (dir_->path() / "state").string());
        config_ = new orbitra_test::ScopedEnv("XDG_CONFIG_HOME", (dir_->path() / "config").string());
        data_ = new orbitra_test::ScopedEnv("XDG_DATA_HOME", (dir_->path() / "data").string());
        recordLiveSession();
    }
    static void TearDownTestSuite() {
        live_.reset();
        delete data_;
        delete config_;
        delete state_;
        delete dir_;
    }

    static bool runUntil(Game& game, const std::function<bool()>& done) {
        return waitUntil(
            [&] {
                GameTestAccess::mainStep(game);
                return done();
            },
            std::chrono::seconds(10));
    }

    // Logs in with recording on, looks, scans, jumps along a lane, hears a chat line from a second
    // player, and logs out.
    static void recordLiveSession() {
        const std::string cert = (dir_->path() / "server.crt").string();
        orbitra_test::ChildProcess server(
            ORBITRA_DEVSERVER_PATH, {"--port", "0", "--data", (dir_->path() / "server").string(), "--cert-out", cert, "--systems", "12",
                                     "--seed", "7", "--password", PASSWORD});
        ASSERT_TRUE(server.started());
        const std::string listening = "Server: Listening on 127.0.0.1:";
        ASSERT_TRUE(server.waitForOutput(listening)) << server.err();
        const std::string out = server.out();
        const std::size_t at = out.find(listening) + listening.size();
        const auto port = static_cast<uint16_t>(std::stoi(out.substr(at, out.find('\n', at) - at)));

        // The live run has a window, so that its desktop can be compared with the replay's.
        live_ = std::make_unique<orbitra_test::UiHarness>("127.0.0.1", port);
        ASSERT_TRUE(live_->start());
        Game& game = live_->game;
        game.setRecording(true);
        GameTestAccess::trustAnchorsPath(game) = cert;
        char user[] = "pilot";
        std::string pass = PASSWORD;
        game.clientInitiateConnection(user, pass.data());
        ASSERT_TRUE(runUntil(game, [&] { return game.myPlayer.name == "pilot" && !game.current_site.objects.empty(); }));
        ASSERT_TRUE(game.recorder().recording());
        recording_ = game.recorder().writer().path();

        type(game, "look");
        ASSERT_TRUE(runUntil(game, [&] { return hasRowContaining(game, "[look]: "); }));
        type(game, "scan");
        ASSERT_TRUE(runUntil(game, [&] { return hasRowContaining(game, "[scan]: "); }));
        firstSystem_ = game.myPlayer.system;
        std::string lane;
        for (const auto& system : game.systems)
            if (system.systemName == game.myPlayer.system && !system.connections.empty()) lane = system.connections.front();
        ASSERT_FALSE(lane.empty());
        type(game, "jump " + lane);
        ASSERT_TRUE(runUntil(game, [&] { return hasRowContaining(game, "[jump]: "); }));
        ASSERT_TRUE(runUntil(game, [&] { return game.myPlayer.system == lane; })) << ::testing::PrintToString(logRows(game));

        // A second player says something.
        Game wing(false, "127.0.0.1", port);
        GameTestAccess::trustAnchorsPath(wing) = cert;
        char wingUser[] = "wingmate";
        wing.clientInitiateConnection(wingUser, pass.data());
        ASSERT_TRUE(runUntil(wing, [&] { return wing.myPlayer.name == "wingmate"; }));
        type(wing, "say hello from the wing");
        ASSERT_TRUE(runUntil(game, [&] { return hasRowContaining(game, "wingmate: hello from the wing"); }))
            << ::testing::PrintToString(logRows(game));
        // Whatever else the server sends about the second player, then the end of the session.
        ASSERT_TRUE(runUntil(wing, [&] { return hasRowContaining(wing, "wingmate: hello from the wing"); }));
        for (int i = 0; i < 5; ++i) GameTestAccess::mainStep(game);
        liveFrame_ = desktopFrame(*live_);
        game.handleDisconnection("Logged Out!");
        // Its window goes (one window at a time); what the session learned stays for the tests.
        GameTestAccess::cleanup(game);
    }

    // A Game that replays the recording, never connected.
    static std::unique_ptr<Game> replayGame() {
        auto game = std::make_unique<Game>(false, "127.0.0.1", 1);
        game->startReplay(recording_.string());
        return game;
    }

    // The time of the first command the player sent.
    static uint64_t firstCommandMs(Game& game) {
        for (const auto& record : game.replay()->records())
            if (record.kind == Replay::RecordKind::CommandSent) return record.timeMs;
        return 0;
    }

    // Plays from the start at 1x in frames of 16 ms (the last one shorter) up to `timeMs`.
    static void playUntil(Game& game, uint64_t timeMs) {
        Replay::ReplayController& replay = *game.replay();
        replay.play();
        replay.advance(0);
        while (replay.currentTimeMs() < timeMs && replay.playing())
            replay.advance(std::min<double>(16.0, static_cast<double>(timeMs - replay.currentTimeMs())));
        replay.pause();
    }

    static orbitra_test::TempDir* dir_;
    static orbitra_test::ScopedEnv* state_;
    static orbitra_test::ScopedEnv* config_;
    static orbitra_test::ScopedEnv* data_;
    static std::unique_ptr<orbitra_test::UiHarness> live_;
    static DesktopFrame liveFrame_;
    static Game& live() { return live_->game; }
    static std::filesystem::path recording_;
    static std::string firstSystem_;
};

orbitra_test::TempDir* ReplayDevServer::dir_ = nullptr;
orbitra_test::ScopedEnv* ReplayDevServer::state_ = nullptr;
orbitra_test::ScopedEnv* ReplayDevServer::config_ = nullptr;
orbitra_test::ScopedEnv* ReplayDevServer::data_ = nullptr;
std::unique_ptr<orbitra_test::UiHarness> ReplayDevServer::live_;
DesktopFrame ReplayDevServer::liveFrame_;
std::filesystem::path ReplayDevServer::recording_;
std::string ReplayDevServer::firstSystem_;

}  // namespace

namespace {

TEST_F(ReplayDevServer, TheRecordingHoldsNoPassword) {
    ASSERT_FALSE(recording_.empty());
    EXPECT_EQ(recording_.parent_path(), dir_->path() / "state" / "orbitra" / "recordings");
    EXPECT_EQ(recording_.filename().string().rfind("127.0.0.1_", 0), 0u) << recording_;
    std::ifstream in(recording_, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    EXPECT_EQ(bytes.str().find(PASSWORD), std::string::npos);

    const Replay::RecordingRead read = Replay::readRecording(recording_);
    ASSERT_TRUE(read.ok()) << read.error;
    EXPECT_EQ(read.header.user, "pilot");
    std::vector<std::string> commands;
    for (const auto& record : read.records) {
        EXPECT_NE(static_cast<uint8_t>(record.payload[0]), static_cast<uint8_t>(Network::NetworkMsgType::C2S_LOGIN_REQUEST));
        if (record.kind == Replay::RecordKind::CommandSent) commands.push_back(record.payload);
    }
    EXPECT_EQ(commands.size(), 3u) << "look, scan, jump";
}

TEST_F(ReplayDevServer, ReplayEndsWhereTheLiveSessionEnded) {
    auto replay = replayGame();
    EXPECT_EQ(replay->getClientGameState(), Core::IN_LOBBY) << "the desktop, without a server";
    EXPECT_TRUE(replay->replayProblem().empty()) << replay->replayProblem();
    replay->replaySeek(replay->replay()->durationMs());
    expectSameWorld(live(), *replay);
    EXPECT_EQ(sessionRows(*replay), sessionRows(live()));
    // The welcome, three commands with their answers, and the chat line at least.
    EXPECT_GE(sessionRows(live()).size(), 8u) << ::testing::PrintToString(logRows(live()));
    EXPECT_TRUE(hasRowContaining(*replay, "[jump]: Jumped to "));

    // Back to before the first command: the first system again.
    replay->replaySeek(firstCommandMs(*replay) - 1);
    EXPECT_EQ(replay->myPlayer.system, firstSystem_);
    EXPECT_FALSE(hasRowContaining(*replay, "[look]"));
    EXPECT_TRUE(chatRows(*replay).empty());
}

// The replay's end drawn on a desktop of its own: the same windows, at the same places, with the
// same pixels as the live run's end (the radar's sweep held at one angle in both, the replay bar
// and cmd.exe's input line with its caret left out).
TEST_F(ReplayDevServer, TheReplaysWindowsLookLikeTheLiveRunsAtTheEnd) {
    ASSERT_EQ(liveFrame_.windows.size(), std::size(COMPARED_WINDOWS));
    orbitra_test::UiHarness h;
    ASSERT_TRUE(h.start());
    h.game.startReplay(recording_.string());
    h.game.replaySeek(h.game.replay()->durationMs());
    const DesktopFrame replayed = desktopFrame(h);
    ASSERT_TRUE(replayed.replayBar.has_value());
    ASSERT_EQ(replayed.windows.size(), liveFrame_.windows.size());
    for (std::size_t i = 0; i < replayed.windows.size(); ++i) {
        const auto& [name, rect] = liveFrame_.windows[i];
        SCOPED_TRACE(name);
        EXPECT_EQ(replayed.windows[i].second.Min.x, rect.Min.x);
        EXPECT_EQ(replayed.windows[i].second.Min.y, rect.Min.y);
        EXPECT_EQ(replayed.windows[i].second.Max.x, rect.Max.x);
        EXPECT_EQ(replayed.windows[i].second.Max.y, rect.Max.y);
        if (name != "cmd.exe") {
            EXPECT_EQ(differingPixels(liveFrame_, replayed, rect), 0u);
            continue;
        }
        // The replay's log begins with one row of its own, that automation is paused (the live
        // session's automation ran); one row step lower, the rows are the live log's pixel for
        // pixel. Left out: the live log's top band, where that row's descenders reach, and the
        // frame's bottom edge.
        ASSERT_FALSE(logRows(h.game).empty());
        EXPECT_EQ(logRows(h.game).front().rfind("Automation: paused", 0), 0u) << logRows(h.game).front();
        const ImRect log = rect;  // Clang 14 does not let a lambda capture a structured binding
        auto rowsBelow = [&](int shift) { return ImRect(log.Min.x, log.Min.y + shift, log.Max.x, log.Max.y - 2); };
        int shift = 1;
        while (shift < 40 && differingPixels(liveFrame_, replayed, rowsBelow(shift), shift) != 0) ++shift;
        EXPECT_LT(shift, 40) << "no row step makes the logs alike";
        EXPECT_NE(differingPixels(liveFrame_, replayed, rowsBelow(shift), shift + 1), 0u) << "the rows hold text";
    }
}

TEST_F(ReplayDevServer, SeekingEqualsPlayingUpToThere) {
    auto probe = replayGame();
    const uint64_t end = probe->replay()->durationMs();
    for (const uint64_t target : {firstCommandMs(*probe), end / 2, end}) {
        SCOPED_TRACE("time " + std::to_string(target) + " of " + std::to_string(end));
        auto played = replayGame();
        playUntil(*played, target);
        auto sought = replayGame();
        sought->replaySeek(end);
        sought->replaySeek(target);
        expectSameWorld(*played, *sought);
        EXPECT_EQ(sessionRows(*sought), sessionRows(*played));
    }
}

TEST_F(ReplayDevServer, StepGoesToTheNextCommandSent) {
    auto replay = replayGame();
    ASSERT_TRUE(replay->replayStep());
    EXPECT_EQ(logRows(*replay).back(), ">look: Command sent.");
    ASSERT_TRUE(replay->replayStep());
    EXPECT_EQ(logRows(*replay).back(), ">scan: Command sent.");
    EXPECT_FALSE(replay->replay()->playing());
}

TEST_F(ReplayDevServer, TypedLinesAreRefusedWithOneRow) {
    auto replay = replayGame();
    replay->replaySeek(replay->replay()->durationMs());
    const std::size_t before = logRows(*replay).size();
    type(*replay, "look");
    type(*replay, "say is anyone there");
    const auto after = logRows(*replay);
    ASSERT_EQ(after.size(), before + 2);
    EXPECT_EQ(after[before], ">look: Not sent: this is a replay.");
    EXPECT_EQ(after[before + 1], ">say is anyone there: Not sent: this is a replay.");
}

// A recording cut in the middle of a record (a kill while writing): the replay says where and
// plays the whole records before it.
TEST_F(ReplayDevServer, ACutRecordingPlaysWhatIsWhole) {
    const auto cut = dir_->path() / "cut.orbrec";
    std::filesystem::copy_file(recording_, cut, std::filesystem::copy_options::overwrite_existing);
    std::filesystem::resize_file(cut, std::filesystem::file_size(cut) - 3);
    auto replay = std::make_unique<Game>(false, "127.0.0.1", 1);
    replay->startReplay(cut.string());
    EXPECT_NE(replay->replayProblem().find("cut.orbrec: truncated record at offset "), std::string::npos) << replay->replayProblem();
    EXPECT_TRUE(hasRowContaining(*replay, "truncated record at offset "));
    EXPECT_EQ(replay->replay()->records().size(), Replay::readRecording(recording_).records.size() - 1);
}

}  // namespace
