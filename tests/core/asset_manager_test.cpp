/*
 * Tests a cache of textures and fonts keyed by string id, using real SDL objects instead of fakes.
 * The fixture builds a window and a software renderer, and tests that load textures successfully
 * first pass that renderer to the manager through init. Loads and lookups are judged by the
 * returned pointer and by the text captured from standard error, so the wording of the messages is
 * part of the contract. Teardown releases the assets before the renderer, the window and the
 * libraries they depend on.
 */
#include <SDL3/SDL.h>
#include <SDL3_ttf/SDL_ttf.h>
#include <gtest/gtest.h>

#include "Core/AssetManager.h"
#include "support/OutputCapture.h"

namespace {

using ROZUdeduz::Core::AssetManager;

// Relative paths, so the test program has to run from the directory that holds assets.
constexpr const char* kWallpaper = "./assets/wallpapers/main.png";
constexpr const char* kFont = "./assets/fonts/default.ttf";

class AssetManagerTest : public ::testing::Test {
protected:
    // A failed ASSERT here skips the test body but TearDown still runs, so the pointers start as
    // null and are checked before they are destroyed.
    void SetUp() override {
        ASSERT_TRUE(SDL_Init(SDL_INIT_VIDEO)) << SDL_GetError();
        ASSERT_TRUE(TTF_Init()) << SDL_GetError();
        window_ = SDL_CreateWindow("assets", 64, 64, 0);
        ASSERT_NE(window_, nullptr) << SDL_GetError();
        renderer_ = SDL_CreateRenderer(window_, "software");
        ASSERT_NE(renderer_, nullptr) << SDL_GetError();
    }
    void TearDown() override {
        // Goes first because destroying a renderer also frees its textures, and fonts must be
        // closed before TTF_Quit. The member's own destructor would run too late, after SDL has
        // shut down.
        assets_.destroyAssets();
        if (renderer_) SDL_DestroyRenderer(renderer_);
        if (window_) SDL_DestroyWindow(window_);
        TTF_Quit();
        SDL_Quit();
    }

    AssetManager assets_;
    SDL_Window* window_ = nullptr;
    SDL_Renderer* renderer_ = nullptr;
};

// The fixture has a renderer, but init has not handed it to the manager. The refused load must not
// register the id, so the lookup that follows fails as well.
TEST_F(AssetManagerTest, TextureBeforeInitIsRefused) {
    orbitra_test::OutputCapture capture;
    EXPECT_EQ(assets_.loadTexture("wallpaper", kWallpaper), nullptr);
    EXPECT_EQ(capture.err(), "AssetManager Error: Renderer not initialized before loading texture wallpaper\n");
    capture.clear();
    EXPECT_EQ(assets_.getTexture("wallpaper"), nullptr);
    EXPECT_EQ(capture.err(), "AssetManager Error: Texture with id 'wallpaper' not found.\n");
}

TEST_F(AssetManagerTest, TextureCacheReturnsTheFirstLoadForAnId) {
    assets_.init(renderer_);
    SDL_Texture* first = assets_.loadTexture("wallpaper", kWallpaper);
    ASSERT_NE(first, nullptr);
    float w = 0, h = 0;
    SDL_GetTextureSize(first, &w, &h);
    EXPECT_GT(w, 0);
    orbitra_test::OutputCapture capture;
    // The second path does not exist: it must never be opened.
    EXPECT_EQ(assets_.loadTexture("wallpaper", "./no/such/file.png"), first);
    EXPECT_EQ(capture.err(), "AssetManager Warning: Texture with id 'wallpaper' already loaded. Returning existing.\n");
    capture.clear();
    EXPECT_EQ(assets_.getTexture("wallpaper"), first);
    EXPECT_EQ(capture.err(), "");
    // Lookups are exact and case-sensitive.
    EXPECT_EQ(assets_.getTexture("Wallpaper"), nullptr);
    EXPECT_EQ(capture.err(), "AssetManager Error: Texture with id 'Wallpaper' not found.\n");
}

TEST_F(AssetManagerTest, MissingImageLeavesTheIdUnregisteredAndReportsEveryLookup) {
    assets_.init(renderer_);
    orbitra_test::OutputCapture capture;
    EXPECT_EQ(assets_.loadTexture("bg", "./missing.png"), nullptr);
    // rfind with position 0 tests for a prefix; the rest of the line is the library's own reason,
    // which may vary.
    EXPECT_EQ(capture.err().rfind("AssetManager Error: Failed to load image ./missing.png: ", 0), 0u) << capture.err();
    capture.clear();
    for (int i = 0; i < 3; ++i) EXPECT_EQ(assets_.getTexture("bg"), nullptr);
    EXPECT_EQ(capture.err(),
              "AssetManager Error: Texture with id 'bg' not found.\n"
              "AssetManager Error: Texture with id 'bg' not found.\n"
              "AssetManager Error: Texture with id 'bg' not found.\n");
}

TEST_F(AssetManagerTest, FontsAreCachedAndLookedUpExactly) {
    orbitra_test::OutputCapture capture;
    EXPECT_EQ(assets_.getFont("commandFont"), nullptr);
    EXPECT_EQ(capture.err(), "AssetManager Error: Font with id 'commandFont' not found.\n");
    capture.clear();
    TTF_Font* font = assets_.loadFont("commandFont", kFont, 22);  // no renderer needed for fonts
    ASSERT_NE(font, nullptr);
    EXPECT_EQ(TTF_GetFontSize(font), 22.0f);
    // The id alone is the key: the other path and size 10 are ignored, and the 22 point font comes
    // back.
    EXPECT_EQ(assets_.loadFont("commandFont", "./missing.ttf", 10), font);
    EXPECT_EQ(capture.err(), "AssetManager Warning: Font with id 'commandFont' already loaded. Returning existing.\n");
    EXPECT_EQ(assets_.getFont("commandFont"), font);
    capture.clear();
    EXPECT_EQ(assets_.loadFont("other", "./missing.ttf", 10), nullptr);
    EXPECT_EQ(capture.err().rfind("AssetManager Error: Failed to load font ./missing.ttf: ", 0), 0u) << capture.err();
}

TEST_F(AssetManagerTest, DestroyAssetsReleasesEverythingOnce) {
    assets_.init(renderer_);
    ASSERT_NE(assets_.loadTexture("a", kWallpaper), nullptr);
    ASSERT_NE(assets_.loadTexture("b", kWallpaper), nullptr);
    ASSERT_NE(assets_.loadFont("f", kFont, 12), nullptr);
    // The first call must also forget the entries, or the second would free them again. TearDown
    // adds a third call.
    assets_.destroyAssets();
    assets_.destroyAssets();  // finds nothing left
    orbitra_test::OutputCapture capture;
    EXPECT_EQ(assets_.getTexture("a"), nullptr);
    EXPECT_EQ(assets_.getFont("f"), nullptr);
    EXPECT_NE(capture.err().find("'a' not found"), std::string::npos);
}

}  // namespace
