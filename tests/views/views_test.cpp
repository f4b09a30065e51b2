// The three view textures, drawn headless on the software renderer and read back.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <set>
#include <utility>
#include <vector>

#include "ViewTestSupport.h"

namespace {

using namespace orbitra_test;
using ROZUdeduz::Core::Game;
using ROZUdeduz::Core::GameTestAccess;
using Pixel = std::pair<int, int>;

// Sets up small worlds directly in the game's state, redraws the three 250 x 250 view textures and
// compares the pixels read back with exact expectations. World coordinate 0 lies at texel 125, and
// a mark is a dot of five pixels: its centre and four neighbours. A redraw also advances the
// global radar angle, so the fixture resets it before each test, and comparisons of two redraws
// reset it before both. The camera also carries the sweep line and the player's dot, which several
// tests move off the picture to isolate other marks.
constexpr int32_t kMin = std::numeric_limits<int32_t>::min();
constexpr int32_t kMax = std::numeric_limits<int32_t>::max();

class ViewTextures : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(game.ok);
        resetRadar();
    }
    void redraw() { GameTestAccess::renderViewTextures(*game); }
    Picture camera() { return readBack(game.renderer(), game->grid_render_target); }
    Picture systemMap() { return readBack(game.renderer(), game->system_render_target); }
    Picture universe() { return readBack(game.renderer(), game->map_render_target); }

    // Exactly `lit` in `colour`, everything else black.
    static void expectOnly(const Picture& p, const std::set<Pixel>& lit, SDL_Color colour) {
        ASSERT_EQ(p.w, 250);
        ASSERT_EQ(p.h, 250);
        for (int y = 0; y < p.h; ++y) {
            for (int x = 0; x < p.w; ++x) {
                const SDL_Color want = lit.count({x, y}) ? colour : kBlack;
                const SDL_Color got = p.at(x, y);
                ASSERT_TRUE(sameColour(got, want)) << "pixel (" << x << ", " << y << ") is (" << int(got.r) << ", " << int(got.g) << ", "
                                                   << int(got.b) << ", " << int(got.a) << ")";
            }
        }
    }
    static std::set<Pixel> dot(int x, int y) { return {{x, y}, {x + 1, y}, {x - 1, y}, {x, y + 1}, {x, y - 1}}; }

    HeadlessGame game;
};

TEST_F(ViewTextures, FirstLobbyFrameShowsSweepLineAndPlayersDot) {
    game->transitionToState(ROZUdeduz::Core::IN_LOBBY);
    game->renderClient();

    std::set<Pixel> lit = dot(125, 125);
    // The line shares two pixels with the dot, which the set merges: 100 on the line and 3 more
    // from the dot make 103.
    for (int x = 125; x <= 224; ++x) lit.insert({x, 125});
    expectOnly(camera(), lit, kGreen);
    expectOnly(systemMap(), {}, kGreen);
    expectOnly(universe(), {}, kGreen);

    using namespace ROZUdeduz::Core;
    // One step of 0.0025 shows that the frame redrew the camera exactly once. The turn is still
    // too small to move the line's end off row 125.
    EXPECT_DOUBLE_EQ(radarAngle, 0.0025);
    EXPECT_EQ(radarCenterX, 125);
    EXPECT_EQ(radarCenterY, 125);
    EXPECT_EQ(lineEndX, 224);
    EXPECT_EQ(lineEndY, 125);
}

TEST_F(ViewTextures, CameraTurnsYUpwardWhileTheMapsKeepItDown) {
    game->myPlayer.grid_location = {100000, 0};  // player and sweep far off the picture
    // Neither this place nor the current system's (99, 99) matches a mark below, so the marks stay
    // green.
    game->myPlayer.site_location = {-50, -50};
    game->current_site.objects = {{"rock", 10, 10}};
    game->current_system.sites = {{"site", 10, 10}};
    game->systems.assign(1, {});
    game->systems[0].x = -20;
    game->systems[0].y = 30;
    game->current_system.x = 99;
    game->current_system.y = 99;
    redraw();
    // The same offset of (10, 10) lands on row 125 - 10 = 115 in the camera but on row 125 + 10 =
    // 135 in the system map.
    expectOnly(camera(), dot(135, 115), kGreen);
    expectOnly(systemMap(), dot(135, 135), kGreen);
    expectOnly(universe(), dot(105, 155), kGreen);
}

TEST_F(ViewTextures, EntitiesOtherThanThePlayerAreDrawn) {
    game->myPlayer.grid_location = {100000, 0};
    GameTestAccess::myPlayerId(*game) = 7;
    // Entity 7 has the player's own id and must be left out, or a dot would show at (125, 125).
    // Entity 8 lands at (125 - 40, 125 - 20) = (85, 105).
    game->site_entities = {{7, 0, 0}, {8, -40, 20}};
    redraw();
    expectOnly(camera(), dot(85, 105), kGreen);
}

// A mark is magenta when its coordinates equal the player's site or the current system. Marks are
// drawn in list order, so where two overlap the later one wins.
TEST_F(ViewTextures, PlayersSiteAndCurrentSystemAreMagentaAndLaterMarksGreenAgain) {
    game->myPlayer.site_location = {10, 10};
    // The player's site, then a neighbour one pixel right whose dot covers the magenta centre.
    game->current_system.sites = {{"far", -60, 0}, {"here", 10, 10}, {"next", 11, 10}, {"after", 60, 0}};
    game->systems.assign(3, {});
    game->systems[0].x = 0, game->systems[0].y = 0;
    game->systems[1].x = -50, game->systems[1].y = 40;
    game->systems[2].x = 50, game->systems[2].y = -40;
    game->current_system.x = -50;
    game->current_system.y = 40;
    redraw();

    const Picture sys = systemMap();
    for (Pixel p : {Pixel{134, 135}, Pixel{135, 134}, Pixel{135, 136}}) EXPECT_TRUE(sameColour(sys.at(p.first, p.second), kMagenta));
    for (Pixel p : {Pixel{135, 135}, Pixel{136, 135}, Pixel{137, 135}, Pixel{136, 134}, Pixel{136, 136}}) {
        EXPECT_TRUE(sameColour(sys.at(p.first, p.second), kGreen));
    }
    for (Pixel p : dot(65, 125)) EXPECT_TRUE(sameColour(sys.at(p.first, p.second), kGreen));
    for (Pixel p : dot(185, 125)) EXPECT_TRUE(sameColour(sys.at(p.first, p.second), kGreen));
    // The neighbour takes two of the five magenta pixels, the centre and the one to its right,
    // which leaves 3. The three green dots keep all their pixels: 3 x 5 = 15.
    EXPECT_EQ(sys.count(kMagenta), 3);
    EXPECT_EQ(sys.count(kGreen), 15);

    const Picture map = universe();
    for (Pixel p : dot(75, 165)) EXPECT_TRUE(sameColour(map.at(p.first, p.second), kMagenta));
    for (Pixel p : dot(125, 125)) EXPECT_TRUE(sameColour(map.at(p.first, p.second), kGreen));
    for (Pixel p : dot(175, 85)) EXPECT_TRUE(sameColour(map.at(p.first, p.second), kGreen));
    EXPECT_EQ(map.count(kMagenta), 5);
    EXPECT_EQ(map.count(kGreen), 10);

    // Drawn the other way round, the player's site covers its neighbour's centre.
    game->current_system.sites = {{"next", 11, 10}, {"here", 10, 10}};
    redraw();
    const Picture swapped = systemMap();
    EXPECT_TRUE(sameColour(swapped.at(136, 135), kMagenta));
    EXPECT_TRUE(sameColour(swapped.at(137, 135), kGreen));
    // Drawn last, the player's site keeps its whole dot, and the neighbour loses the two shared
    // pixels.
    EXPECT_EQ(swapped.count(kMagenta), 5);
}

// Marks on and beyond the edge of the system map: clipped, never wrapped onto another row or
// column, and far-away or extreme coordinates draw nothing.
TEST_F(ViewTextures, MarksAreClippedAtTheTexturesEdge) {
    struct Case {
        int32_t x, y;
        std::set<Pixel> lit;
    };
    // The texture spans offsets -125 to 124. At 125 the centre falls on column 250, outside, but
    // the left arm still lights column 249; at 126 that arm is outside too and nothing shows. The
    // extreme values would overflow 32 bits if 125 were simply added to them.
    const std::vector<Case> cases = {
        {-125, 0, {{0, 125}, {1, 125}, {0, 124}, {0, 126}}},
        {124, 0, {{249, 125}, {248, 125}, {249, 124}, {249, 126}}},
        {0, -125, {{125, 0}, {124, 0}, {126, 0}, {125, 1}}},
        {124, 124, {{249, 249}, {248, 249}, {249, 248}}},
        {-125, -125, {{0, 0}, {1, 0}, {0, 1}}},
        {125, 0, {{249, 125}}},
        {-126, 10, {{0, 135}}},
        {10, 125, {{135, 249}}},
        {126, 0, {}},
        {-127, 0, {}},
        {0, 126, {}},
        {1000, 1000, {}},
        {kMax, 0, {}},
        {kMin, 0, {}},
        {0, kMax, {}},
        {kMax, kMax, {}},
        {kMin, kMin, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "site at (" << c.x << ", " << c.y << ")");
        // No case uses this place, so the expected dots are always green.
        game->myPlayer.site_location = {1, 1};
        game->current_system.sites = {{"edge", c.x, c.y}};
        redraw();
        expectOnly(systemMap(), c.lit, kGreen);
    }
}

TEST_F(ViewTextures, ExtremeCoordinatesInTheCameraDrawNothingAndDoNotWrap) {
    // Only the last object is visible: (124, -124) maps to the corner texel (249, 249), where
    // three of its five pixels fit. It proves that drawing carries on after the extreme marks.
    // Turning y upward is a further trap, since kMin has no positive counterpart in 32 bits.
    game->current_site.objects = {{"a", kMax, kMax}, {"b", kMin, kMin}, {"c", kMin, kMax}, {"edge", 124, -124}};
    game->site_entities = {{9, kMax, kMin}};
    const std::vector<std::pair<int32_t, int32_t>> playerPositions = {{kMax, kMax}, {kMin, kMin}, {kMax, kMin}, {-400, 0}};
    for (auto [px, py] : playerPositions) {
        SCOPED_TRACE(testing::Message() << "player at (" << px << ", " << py << ")");
        game->myPlayer.grid_location = {px, py};
        redraw();
        expectOnly(camera(), {{249, 249}, {248, 249}, {249, 248}}, kGreen);
    }
}

TEST_F(ViewTextures, SweepLineLeavingThePictureIsClipped) {
    game->myPlayer.grid_location = {-150, 0};  // centre at x = -25: the line reaches x = 74
    redraw();
    // The player's dot around column -25 is off the picture as well, so 75 pixels of the line are
    // all that remains.
    std::set<Pixel> lit;
    for (int x = 0; x <= 74; ++x) lit.insert({x, 125});
    expectOnly(camera(), lit, kGreen);
}

TEST_F(ViewTextures, RadarAngleWrapsAfterOneTurn) {
    using namespace ROZUdeduz::Core;
    // 2513 steps give 6.2825, just short of a full turn; the 2514th reaches 6.285 and wraps.
    for (int i = 0; i < 2514; ++i) {
        redraw();
        ASSERT_GT(radarAngle, 0.0);
        ASSERT_LE(radarAngle, 6.283185307179586);
    }
    // The wrap subtracts a full turn and keeps the excess, 6.285 - 6.2831853 = 0.0018147, instead
    // of starting again at zero. The tolerance absorbs the rounding of the many additions.
    EXPECT_NEAR(radarAngle, 0.0018147, 1e-6);
}

TEST_F(ViewTextures, BatchedRedrawMatchesPointByPointDrawing) {
    for (uint32_t seed : {1u, 2u, 3u, 4u, 5u}) {
        SCOPED_TRACE(testing::Message() << "seed " << seed);
        // Mostly on the picture, some beyond its edges; few distinct positions so marks overlap.
        fillRandomWorld(*game, seed, 400, 120, 300, 40, 135);
        resetRadar();
        naiveRenderViewTextures(*game);
        // Both ways draw into the same textures, so these pictures must be read out before the
        // second redraw replaces them.
        const Picture naiveCamera = camera(), naiveSystem = systemMap(), naiveUniverse = universe();
        // Guards the comparison: without magenta marks in the random world, the switching of
        // colours would go untested.
        ASSERT_GT(naiveSystem.count(kMagenta), 0);
        ASSERT_GT(naiveUniverse.count(kMagenta), 0);

        resetRadar();
        redraw();
        EXPECT_TRUE(camera() == naiveCamera);
        EXPECT_TRUE(systemMap() == naiveSystem);
        EXPECT_TRUE(universe() == naiveUniverse);
    }
}

// A view without its render target is skipped: nothing lands on the window, the others are drawn.
TEST_F(ViewTextures, MissingRenderTargetIsSkipped) {
    SDL_Renderer* r = game.renderer();
    SDL_Texture* camera = game->grid_render_target;
    game->grid_render_target = nullptr;
    game->current_system.sites = {{"site", 10, 10}};
    game->myPlayer.site_location = {50, 50};
    // With the window as the current target, a camera drawn without its texture would leave marks
    // on this blue.
    SDL_SetRenderTarget(r, nullptr);
    SDL_SetRenderDrawColor(r, 0, 0, 255, 255);
    SDL_RenderClear(r);
    redraw();
    const Picture window = readBack(r, nullptr);
    // Put back before the checks, so the game has its texture again however they turn out.
    game->grid_render_target = camera;
    EXPECT_EQ(window.count({0, 0, 255, 255}), window.w * window.h);
    // The sweep advances even though the camera is not drawn.
    EXPECT_DOUBLE_EQ(ROZUdeduz::Core::radarAngle, 0.0025);
    expectOnly(systemMap(), dot(135, 135), kGreen);
}

TEST(DrawCircleTrig, RadiusOneLightsTheCentreAndItsFourNeighbours) {
    HeadlessGame game;
    ASSERT_TRUE(game.ok);
    SDL_Renderer* r = game.renderer();
    SDL_Texture* t = game->system_render_target;
    SDL_SetRenderTarget(r, t);
    SDL_SetRenderDrawColor(r, 0, 0, 0, 255);
    SDL_RenderClear(r);
    SDL_SetRenderDrawColor(r, 55, 255, 55, 255);
    ROZUdeduz::Core::drawCircleTrig(r, 40, 60, 1);
    ROZUdeduz::Core::drawCircleTrig(r, 0, 249, 1);
    ROZUdeduz::Core::drawCircleTrig(r, kMax, kMin, 1);  // nowhere near the target
    const Picture p = readBack(r, t);
    // Five pixels from the first dot and three from the one in the bottom left corner, whose left
    // and lower arms are cut off. The total also rules out stray pixels that the list below would
    // not notice.
    EXPECT_EQ(p.count(kGreen), 8);
    for (auto [x, y] :
         {Pixel{40, 60}, Pixel{39, 60}, Pixel{41, 60}, Pixel{40, 59}, Pixel{40, 61}, Pixel{0, 249}, Pixel{1, 249}, Pixel{0, 248}}) {
        EXPECT_TRUE(sameColour(p.at(x, y), kGreen)) << x << ", " << y;
    }
}

}  // namespace
