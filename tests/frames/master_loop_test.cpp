// The real master loop, drawing on demand: a payload queued by another thread while the loop waits
// is applied and drawn without any input; a minimized window draws nothing and still drains the
// queue. Another thread plays the network thread and ends the loop with a quit request.
#define IMGUI_DEFINE_MATH_OPERATORS
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>

#include "UI/DesktopState.h"
#include "shared/NetworkMessages.h"
#include "shared/TextArchive.h"
#include "ui/UiHarness.h"

namespace {

using namespace orbitra_test;
using namespace ROZUdeduz;
using namespace std::chrono_literals;
using Network::NetworkMsgType;

std::string chat(const std::string& text) {
    Network::ServerChatBroadcastMsg msg;
    msg.sender_name = "Ada";
    msg.text = text;
    return Network::encodePayload(NetworkMsgType::S2C_CHAT_BROADCAST, msg);
}

bool waitFor(const std::function<bool()>& done, std::chrono::seconds timeout = 20s) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::yield();
    }
    return true;
}

void pushQuit() {
    SDL_Event e{};
    e.type = SDL_EVENT_QUIT;
    SDL_PushEvent(&e);
}

class MasterLoop : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(h.start());
        ROZUdeduz::UI::render_scene = false;  // no radar: the desktop has nothing of its own to animate
        h.game.transitionToState(Core::IN_LOBBY);
    }
    void TearDown() override { ROZUdeduz::UI::render_scene = true; }
    bool queueEmpty() { return !GameTestAccess::payloadsWaiting(h.game); }
    UiHarness h;
};

TEST_F(MasterLoop, APayloadArrivingWhileTheLoopWaitsIsAppliedAndDrawnWithoutInput) {
    bool settled = false, shown = false;
    uint64_t framesWhileIdle = 0;
    std::thread network([&] {
        // The loop starts at the login screen; the desktop comes as it does after a login, from
        // this thread. Its frame and the settle frames, then the loop has nothing to draw and waits.
        settled = waitFor([&] { return h.game.framesPresented() > Core::FrameScheduler::SETTLE_FRAMES; });
        const uint64_t before = h.game.framesPresented();
        h.game.transitionToState(Core::IN_LOBBY);
        settled = settled && waitFor([&] { return h.game.framesPresented() > before + Core::FrameScheduler::SETTLE_FRAMES; });
        framesWhileIdle = h.game.framesPresented();
        GameTestAccess::enqueue(h.game, chat("while you were waiting"));
        shown = waitFor([&] { return h.game.payloadsPresented() >= 1; });
        pushQuit();
    });
    GameTestAccess::clientMasterLoop(h.game);
    network.join();
    ASSERT_TRUE(settled);
    ASSERT_TRUE(shown);
    EXPECT_GT(h.game.framesPresented(), framesWhileIdle);
    EXPECT_NE(h.text().find("while you were waiting"), std::string::npos) << h.text();
}

// A flood: each payload is queued as soon as the loop has taken the one before. The rows are all
// applied and shown, but the frames follow the pace (a frame and its settle frame per pace window,
// counted against the windows that passed), not the payloads.
TEST_F(MasterLoop, AFloodOfPayloadsIsDrawnAtThePaceNotAtItsRate) {
    constexpr int PAYLOADS = 60;
    constexpr int PACE = Core::FrameScheduler::PAYLOAD_PACE_MS;
    bool settled = false, applied = true, shown = false;
    uint64_t frames = 0;
    std::chrono::milliseconds elapsed{0};
    std::thread network([&] {
        settled = waitFor([&] { return h.game.framesPresented() > Core::FrameScheduler::SETTLE_FRAMES; });
        const uint64_t before = h.game.framesPresented();
        h.game.transitionToState(Core::IN_LOBBY);
        settled = settled && waitFor([&] { return h.game.framesPresented() > before + Core::FrameScheduler::SETTLE_FRAMES; });
        const uint64_t start = h.game.framesPresented();
        const auto from = std::chrono::steady_clock::now();
        for (int i = 1; i <= PAYLOADS && applied; ++i) {
            GameTestAccess::enqueue(h.game, chat("flood " + std::to_string(i)));
            applied = waitFor([&] { return queueEmpty(); });
        }
        elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - from);
        frames = h.game.framesPresented() - start;
        shown = waitFor([&] { return h.game.payloadsPresented() >= static_cast<uint64_t>(PAYLOADS); });
        pushQuit();
    });
    GameTestAccess::clientMasterLoop(h.game);
    network.join();
    ASSERT_TRUE(settled);
    ASSERT_TRUE(applied);
    ASSERT_TRUE(shown);
    const uint64_t windows = static_cast<uint64_t>(elapsed.count()) / PACE + 2;
    EXPECT_LE(frames, windows * (1 + Core::FrameScheduler::PAYLOAD_SETTLE_FRAMES))
        << frames << " frames for " << PAYLOADS << " payloads in " << elapsed.count() << " ms";
    EXPECT_NE(h.text().find("flood " + std::to_string(PAYLOADS)), std::string::npos) << h.text();
}

// A row that comes to a log kept at its bottom is shown there by the frame that shows its payload:
// that frame's picture is the settled desktop's, not the log a row short of its bottom that the
// next frame would scroll (a flood would pay for two pictures per pace window).
TEST_F(MasterLoop, ARowIsShownAtTheLogsBottomByTheFrameThatShowsItsPayload) {
    auto applyChat = [&](const std::string& text) {
        GameTestAccess::enqueue(h.game, chat(text));
        GameTestAccess::mainStep(h.game);
    };
    for (int i = 1; i <= 40; ++i) applyChat("row " + std::to_string(i));  // more than the logs hold in view
    for (int i = 0; i < 6; ++i) GameTestAccess::loopFrame(h.game, 0, false, i == 0);
    applyChat("the newest row");
    GameTestAccess::loopFrame(h.game, 0, false, true);
    const Pixels shown = h.readPixels();
    for (int i = 0; i < Core::FrameScheduler::SETTLE_FRAMES; ++i) GameTestAccess::loopFrame(h.game, 0, false);
    GameTestAccess::redrawWhole(h.game);
    EXPECT_TRUE(shown == h.readPixels()) << "the frame that showed the row was not the settled picture";
}

// The client's own start-up draws its first frame before it loads the wallpaper and before it asks
// whether the back buffer keeps frames; the frames after it ask (a software window surface keeps
// them) and end on the picture a whole frame draws, the probe's marked pixel covered.
TEST(DeferredStart, TheFramesAfterTheFirstLoadTheRestAndFindTheBackBufferKept) {
    UiHarness h;
    GameTestAccess::startAfterFirstFrame(h.game) = true;
    ASSERT_TRUE(h.start());
    EXPECT_FALSE(GameTestAccess::frameLayers(h.game).backBufferKept()) << "not asked before the first frame";
    EXPECT_FALSE(GameTestAccess::assets(h.game).hasTexture("wallpaper"));
    bool settled = false;
    std::thread network([&] {
        settled = waitFor([&] { return h.game.framesPresented() > 2 * Core::FrameScheduler::SETTLE_FRAMES + 2; });
        pushQuit();
    });
    GameTestAccess::clientMasterLoop(h.game);
    network.join();
    ASSERT_TRUE(settled);
    EXPECT_TRUE(GameTestAccess::frameLayers(h.game).backBufferKept());
    EXPECT_TRUE(GameTestAccess::assets(h.game).hasTexture("wallpaper"));
    const Pixels shown = h.readPixels();
    GameTestAccess::redrawWhole(h.game);
    EXPECT_TRUE(shown == h.readPixels());
}

TEST_F(MasterLoop, AMinimizedWindowDrawsNothingAndStillDrainsTheQueue) {
    SDL_Event minimized{};
    minimized.type = SDL_EVENT_WINDOW_MINIMIZED;
    minimized.window.windowID = h.windowId;
    SDL_PushEvent(&minimized);
    bool drained = false;
    std::thread network([&] {
        // The loop starts at the login screen (where payloads wait); the desktop drains them.
        waitFor([&] { return h.game.getClientGameState() == Core::MAIN_MENU; });
        h.game.transitionToState(Core::IN_LOBBY);
        GameTestAccess::enqueue(h.game, chat("first ping"));
        GameTestAccess::enqueue(h.game, chat("second ping"));
        drained = waitFor([&] { return queueEmpty(); });
        pushQuit();
    });
    GameTestAccess::clientMasterLoop(h.game);
    network.join();
    EXPECT_TRUE(drained);
    EXPECT_EQ(h.game.framesPresented(), 0u);
    // Both rows were applied and show once the window is restored.
    SDL_Event restored = minimized;
    restored.type = SDL_EVENT_WINDOW_RESTORED;
    SDL_PushEvent(&restored);
    h.frames(2);
    EXPECT_NE(h.text().find("first ping"), std::string::npos) << h.text();
    EXPECT_NE(h.text().find("second ping"), std::string::npos) << h.text();
}

}  // namespace
