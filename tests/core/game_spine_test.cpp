// The Game brought up headless (offscreen video, software renderer, dummy audio): start-up,
// frames, input and shutdown.
#include <SDL3/SDL.h>
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "Core/Game.h"
#include "support/GameTestAccess.h"
#include "support/OutputCapture.h"

namespace {

using ROZUdeduz::Core::Game;
using ROZUdeduz::Core::GameTestAccess;

// Each test gets its own started Game with assets loaded and an empty event queue, and reaches its
// inner parts through GameTestAccess. If an ASSERT in SetUp fails, GoogleTest skips the test body
// but still runs TearDown.
class GameSpineTest : public ::testing::Test {
protected:
    void SetUp() override {
        game_ = std::make_unique<Game>(false, "127.0.0.1", 12345);
        ASSERT_TRUE(GameTestAccess::initSDL(*game_));
        ASSERT_TRUE(GameTestAccess::loadAssets(*game_));
        // Pumping first moves what the system still holds into SDL's queue, where the flush can
        // drop it. Events left from start-up would otherwise reach processInput and upset the
        // tests that compare its output or sound counts exactly.
        SDL_PumpEvents();
        SDL_FlushEvents(SDL_EVENT_FIRST, SDL_EVENT_LAST);
    }
    void TearDown() override { game_.reset(); }

    SDL_Renderer* renderer() { return GameTestAccess::renderer(*game_); }

    // Mean colour of a rectangle of the last presented frame.
    SDL_Color meanColour(const SDL_Rect& rect) {
        // The surface is newly allocated and belongs to the caller, hence the destroy below. It
        // holds what the renderer's current target contains, which also lets a test measure
        // something it has drawn by hand.
        SDL_Surface* shot = SDL_RenderReadPixels(renderer(), &rect);
        EXPECT_NE(shot, nullptr) << SDL_GetError();
        if (!shot) return {};
        uint64_t sum[3] = {0, 0, 0};
        for (int y = 0; y < shot->h; ++y) {
            for (int x = 0; x < shot->w; ++x) {
                Uint8 r, g, b, a;
                // Converts from whatever format the surface has to 8-bit channels, so the sums
                // don't depend on the renderer's pixel layout.
                SDL_ReadSurfacePixel(shot, x, y, &r, &g, &b, &a);
                sum[0] += r;
                sum[1] += g;
                sum[2] += b;
            }
        }
        // Counted from the surface that came back, not from rect, so the divisor matches the
        // pixels summed. The division drops the fraction: over 200 by 100 pixels a blue sum of
        // 259999 gives 12, which does not pass a check for more than 12.
        const uint64_t n = static_cast<uint64_t>(shot->w) * shot->h;
        SDL_DestroySurface(shot);
        return SDL_Color{Uint8(sum[0] / n), Uint8(sum[1] / n), Uint8(sum[2] / n), 255};
    }

    std::unique_ptr<Game> game_;
};

TEST_F(GameSpineTest, StartUpCreatesWindowRendererAndRenderTargets) {
    SDL_Window* window = GameTestAccess::window(*game_);
    ASSERT_NE(window, nullptr);
    EXPECT_STREQ(SDL_GetWindowTitle(window), "Orbitra");
    EXPECT_TRUE(SDL_GetWindowFlags(window) & SDL_WINDOW_RESIZABLE);
    // The size lives in namespace variables, not in the Game; the resize test below reads the same
    // pair.
    EXPECT_EQ(ROZUdeduz::Core::g_windowWidth, 1280);
    EXPECT_EQ(ROZUdeduz::Core::g_windowHeight, 720);
    for (SDL_Texture* t : {game_->grid_render_target, game_->system_render_target, game_->map_render_target}) {
        ASSERT_NE(t, nullptr);
        float w = 0, h = 0;
        SDL_GetTextureSize(t, &w, &h);
        EXPECT_EQ(w, 250);
        EXPECT_EQ(h, 250);
        EXPECT_EQ(t->format, SDL_PIXELFORMAT_RGBA8888);
    }
    EXPECT_NE(game_->font_title, nullptr);
    EXPECT_NE(GameTestAccess::assets(*game_).getFont("commandFont"), nullptr);
    EXPECT_EQ(game_->getClientGameState(), ROZUdeduz::Core::MAIN_MENU);
}

TEST_F(GameSpineTest, FrameShowsTheWallpaperAndStaysBlackWithoutIt) {
    // The wallpaper: a dark blue starfield, so a region clear of UI windows is blue-dominant, not black.
    const SDL_Rect corner{20, 600, 200, 100};
    game_->renderClient();
    SDL_Color withWallpaper = meanColour(corner);
    EXPECT_GT(withWallpaper.b, 12);
    EXPECT_GT(withWallpaper.b, withWallpaper.g);

    // The reference: the same texture stretched over the window by hand.
    SDL_Texture* wallpaper = GameTestAccess::assets(*game_).getTexture("wallpaper");
    ASSERT_NE(wallpaper, nullptr);
    // SDL_RenderClear fills with the current draw colour, so black has to be set first.
    SDL_SetRenderDrawColor(renderer(), 0, 0, 0, 255);
    SDL_RenderClear(renderer());
    const SDL_FRect full{0, 0, 1280, 720};
    SDL_RenderTexture(renderer(), wallpaper, nullptr, &full);
    SDL_Color reference = meanColour(corner);
    // One step of tolerance per channel, since a tiny difference in the sums can tip a truncated
    // mean to the next whole number.
    EXPECT_NEAR(withWallpaper.r, reference.r, 1);
    EXPECT_NEAR(withWallpaper.g, reference.g, 1);
    EXPECT_NEAR(withWallpaper.b, reference.b, 1);

    // Only the assets go; the Game and its renderer live on, so the next frames run without a
    // wallpaper. The capture starts afterwards and holds just what those frames print.
    GameTestAccess::assets(*game_).destroyAssets();
    orbitra_test::OutputCapture capture;
    // Two frames, because one could not tell a report per frame from a report made only once: that
    // would give 1 instead of 2 below.
    game_->renderClient();
    game_->renderClient();
    SDL_Color black = meanColour(corner);
    // The channels can't be negative, so a zero sum means all three are zero. The renderer last
    // held the hand-drawn wallpaper, so this also shows that a frame clears old content.
    EXPECT_EQ(black.r + black.g + black.b, 0);
    // A missing wallpaper is reported once per frame.
    size_t count = 0;
    for (const auto& line : capture.lines()) count += line == "AssetManager Error: Texture with id 'wallpaper' not found.";
    EXPECT_EQ(count, 2u);
}

TEST_F(GameSpineTest, ResizeStretchesTheWallpaperOverTheNewSize) {
    SDL_Window* window = GameTestAccess::window(*game_);
    orbitra_test::OutputCapture capture;
    ASSERT_TRUE(SDL_SetWindowSize(window, 800, 500));
    // Waits for the window's new size to take effect, so that the resize event is there when
    // processInput reads the queue.
    SDL_SyncWindow(window);
    EXPECT_TRUE(GameTestAccess::input(*game_).processInput(*game_, window, GameTestAccess::commandLine(*game_)));
    EXPECT_EQ(capture.out(), "Handle Resize finished.\n");
    EXPECT_EQ(ROZUdeduz::Core::g_windowWidth, 800);
    EXPECT_EQ(ROZUdeduz::Core::g_windowHeight, 500);
    game_->renderClient();
    // Ten pixels inside the right and bottom edges of 800 by 500: x runs from 700 to 790, y from
    // 440 to 490.
    SDL_Color bottomRight = meanColour(SDL_Rect{700, 440, 90, 50});
    EXPECT_GT(bottomRight.b, 12);
}

// The event starts zeroed, so it carries no modifiers, no repeat flag and window ID 0.
SDL_Event keyDown(SDL_Keycode key) {
    SDL_Event e{};
    e.type = SDL_EVENT_KEY_DOWN;
    e.key.key = key;
    e.key.down = true;
    return e;
}

TEST_F(GameSpineTest, InputStopsAtAQuitRequestAndLeavesLaterEventsQueued) {
    auto& audio = GameTestAccess::audio(*game_);
    SDL_Window* window = GameTestAccess::window(*game_);
    std::vector<SDL_Event> events{keyDown(SDLK_A), keyDown(SDLK_KP_ENTER)};
    SDL_Event resized{};
    resized.type = SDL_EVENT_WINDOW_RESIZED;
    resized.window.windowID = SDL_GetWindowID(window);
    events.push_back(resized);
    SDL_Event quit{};
    quit.type = SDL_EVENT_QUIT;
    events.push_back(quit);
    events.push_back(keyDown(SDLK_RETURN));
    // SDL copies the event into its queue, so the vector need not outlive the call. A refused
    // event ends the test here, as the counts below would be wrong without it.
    for (auto& e : events) ASSERT_TRUE(SDL_PushEvent(&e));

    orbitra_test::OutputCapture capture;
    // Taken in order: A and the keypad's Enter each play a keypress, the resize prints its line,
    // and the quit request returns false with Return still waiting.
    EXPECT_FALSE(GameTestAccess::input(*game_).processInput(*game_, window, GameTestAccess::commandLine(*game_)));
    EXPECT_EQ(audio.playCount("keypress"), 2);  // the keypad's Enter is not Return
    EXPECT_EQ(audio.playCount("command_enter"), 0);
    EXPECT_EQ(capture.out(), "Handle Resize finished.\n");

    // The Return key behind the quit request is still queued and handled by the next call.
    EXPECT_TRUE(GameTestAccess::input(*game_).processInput(*game_, window, GameTestAccess::commandLine(*game_)));
    EXPECT_EQ(audio.playCount("command_enter"), 1);
    // An empty queue: no effect.
    EXPECT_TRUE(GameTestAccess::input(*game_).processInput(*game_, window, GameTestAccess::commandLine(*game_)));
    // Still 2 although Return has been handled since: that key plays command_enter and not a
    // keypress on top.
    EXPECT_EQ(audio.playCount("keypress"), 2);
}

TEST_F(GameSpineTest, QuitRequestEndsTheMasterLoopWithoutAnotherFrame) {
    SDL_Event quit{};
    quit.type = SDL_EVENT_QUIT;
    ASSERT_TRUE(SDL_PushEvent(&quit));
    orbitra_test::OutputCapture capture;
    // The test enters the loop directly, so it sets the running flag itself; the accessor gives a
    // reference to the Game's own flag. The quit request is already queued, so the first look at
    // the input ends the loop.
    GameTestAccess::isRunning(*game_) = true;
    GameTestAccess::clientMasterLoop(*game_);
    EXPECT_FALSE(GameTestAccess::isRunning(*game_));
    EXPECT_EQ(capture.out(), "Client master loop started. Initial state: MAIN_MENU\n");
    EXPECT_EQ(capture.err(), "");  // no frame drawn, so no per-frame lines
}

TEST_F(GameSpineTest, CleanupTwiceReleasesNothingTwice) {
    GameTestAccess::cleanup(*game_);
    // The handles must read null after the first call, so that the second finds nothing left to
    // release.
    EXPECT_EQ(GameTestAccess::window(*game_), nullptr);
    EXPECT_EQ(GameTestAccess::renderer(*game_), nullptr);
    GameTestAccess::cleanup(*game_);  // and once more from the destructor
}

}  // namespace
