// The procedural space backdrop: reading scene codes, generating from a seed, drawing.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "ViewTestSupport.h"

namespace {

using namespace orbitra_test;
using ROZUdeduz::Core::ProceduralObject;
using ROZUdeduz::Core::SceneDescription;
using ROZUdeduz::Core::SpaceScene;
using A = ROZUdeduz::Core::GameTestAccess;

TEST(SpaceScene, DefaultSceneIsEmptyWithTheDefaultDescription) {
    SpaceScene scene;
    const SceneDescription& d = A::description(scene);
    EXPECT_EQ(d.numStars, 4000);
    EXPECT_EQ(d.numGalaxies, 2);
    EXPECT_EQ(d.numDustClouds, 5);
    EXPECT_TRUE(sameColour(d.backgroundColor, {0, 0, 10, 255}));
    EXPECT_EQ(A::sceneCode(scene), "");
    EXPECT_TRUE(A::stars(scene).empty());
    EXPECT_TRUE(A::galaxies(scene).empty());
    EXPECT_TRUE(A::dustClouds(scene).empty());
    scene.render();  // no renderer: nothing happens
}

TEST(SpaceScene, SceneCodesAreReadLetterByLetterWithinLimits) {
    struct Case {
        std::string code;
        int stars, galaxies, dust;
        SDL_Color background;
    };
    // A letter missing from the code keeps its default, and so does one with no digits straight
    // after it, as in sgd or g-3. Order is free, the last of a repeated letter wins, and the
    // unknown x is skipped together with its 12. Numbers are capped at 100000 stars, 32 galaxies,
    // 64 dust clouds and 255 per colour, so R300 gives 255 and the overlong star count gives
    // 100000 instead of overflowing.
    const std::vector<Case> cases = {
        {"s4000g2d5R0G5B15", 4000, 2, 5, {0, 5, 15, 255}},
        {"", 4000, 2, 5, {0, 0, 10, 255}},
        {"g7", 4000, 7, 5, {0, 0, 10, 255}},
        {"s0g0d0", 0, 0, 0, {0, 0, 10, 255}},
        {"B200R300", 4000, 2, 5, {255, 0, 200, 255}},
        {"s99999999999999999999", 100000, 2, 5, {0, 0, 10, 255}},
        {"g-3", 4000, 2, 5, {0, 0, 10, 255}},
        {"x12s3", 3, 2, 5, {0, 0, 10, 255}},
        {"sgd", 4000, 2, 5, {0, 0, 10, 255}},
        {"g1000d1000", 4000, 32, 64, {0, 0, 10, 255}},
        {"s12s34", 34, 2, 5, {0, 0, 10, 255}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        SpaceScene scene;
        scene.generate(c.code);
        const SceneDescription& d = A::description(scene);
        // The code is kept as written, even where its numbers were capped or ignored.
        EXPECT_EQ(A::sceneCode(scene), c.code);
        EXPECT_EQ(d.numStars, c.stars);
        EXPECT_EQ(d.numGalaxies, c.galaxies);
        EXPECT_EQ(d.numDustClouds, c.dust);
        EXPECT_TRUE(sameColour(d.backgroundColor, c.background));
        EXPECT_EQ(static_cast<int>(A::stars(scene).size()), c.stars);
        EXPECT_EQ(static_cast<int>(A::galaxies(scene).size()), c.galaxies);
        EXPECT_EQ(static_cast<int>(A::dustClouds(scene).size()), c.dust);
    }
}

TEST(SpaceScene, SameSeedSameSceneOtherSeedOtherScene) {
    // Flattens a scene into one list of floats so that two seeds can be compared with a single
    // check. Positions, sizes and colours need no renderer.
    const auto starsOf = [](unsigned seed) {
        SpaceScene scene(nullptr, seed, nullptr);
        scene.generate("s300g2d3");
        std::vector<float> values;
        for (const auto& s : A::stars(scene)) {
            EXPECT_GE(s.normX, 0.0f);
            EXPECT_LT(s.normX, 1.0f);
            EXPECT_GE(s.normY, 0.0f);
            EXPECT_LT(s.normY, 1.0f);
            EXPECT_GT(s.normSize, 0.0f);
            values.insert(values.end(), {s.normX, s.normY, s.normSize, float(s.color.r), float(s.color.a)});
        }
        for (const auto& g : A::galaxies(scene)) values.insert(values.end(), {g.normX, g.normY, g.normSize, float(g.angle)});
        return values;
    };
    // Exact float comparison is intended: the same seed must repeat the same values.
    EXPECT_EQ(starsOf(7), starsOf(7));
    EXPECT_NE(starsOf(7), starsOf(8));

    // Generating again from the same seed rebuilds the same scene rather than adding to it.
    SpaceScene scene(nullptr, 7, nullptr);
    scene.generate("s10g1d1");
    scene.generate("s10g1d1");
    EXPECT_EQ(A::stars(scene).size(), 10u);
    EXPECT_EQ(A::galaxies(scene).size(), 1u);
}

class SpaceSceneDrawing : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(game.ok);
        target = SDL_CreateTexture(game.renderer(), SDL_PIXELFORMAT_RGBA8888, SDL_TEXTUREACCESS_TARGET, 128, 96);
        ASSERT_NE(target, nullptr);
    }
    void TearDown() override { SDL_DestroyTexture(target); }

    // The target is set first because the scene draws to whichever one is current. Nothing is
    // cleared here, so the scene has to paint its own background over the whole target.
    Picture render(SpaceScene& scene) {
        SDL_Renderer* r = game.renderer();
        SDL_SetRenderTarget(r, target);
        scene.render();
        return readBack(r, target);
    }

    HeadlessGame game;
    SDL_Texture* target = nullptr;
};

TEST_F(SpaceSceneDrawing, EmptySceneIsItsBackgroundColour) {
    SpaceScene scene(game.renderer(), 1, game.game.get());
    scene.generate("s0g0d0R10G20B30");
    EXPECT_EQ(render(scene).count({10, 20, 30, 255}), 128 * 96);
}

TEST_F(SpaceSceneDrawing, TheClientsSceneDrawsStarsGalaxiesAndDust) {
    // The scene is local to the test body, so it is gone before TearDown runs and before the
    // game's renderer is destroyed.
    SpaceScene scene(game.renderer(), 1234, game.game.get());
    scene.generate("s4000g2d5R0G5B15");
    // Textures are made by generate when there is a renderer, so they must exist before the first
    // render.
    for (const auto& g : A::galaxies(scene)) EXPECT_NE(g.texture, nullptr);
    for (const auto& d : A::dustClouds(scene)) EXPECT_NE(d.texture, nullptr);
    const Picture p = render(scene);
    int bright = 0;
    // The background (0, 5, 15) is far below 80 in red and green, so it cannot count as bright.
    for (const SDL_Color& c : p.pixels) bright += (c.r > 80 && c.g > 80) ? 1 : 0;
    EXPECT_GT(bright, 50);  // stars
    EXPECT_LT(p.count({0, 5, 15, 255}), 128 * 96);
}

TEST_F(SpaceSceneDrawing, ObjectsOwnTheirTextures) {
    // SDL checks the pointer against its live objects and returns false for a destroyed texture.
    // Creating another texture between the checks could reuse the address and make a dead one look
    // alive.
    const auto alive = [](SDL_Texture* t) {
        float w = 0, h = 0;
        return SDL_GetTextureSize(t, &w, &h);
    };
    SDL_Texture* first = SDL_CreateTexture(game.renderer(), SDL_PIXELFORMAT_RGBA32, SDL_TEXTUREACCESS_STATIC, 4, 4);
    SDL_Texture* second = SDL_CreateTexture(game.renderer(), SDL_PIXELFORMAT_RGBA32, SDL_TEXTUREACCESS_STATIC, 4, 4);
    {
        // The objects leave this block in reverse order, c first, and c is the one that then holds
        // the first texture. A moved-from object must hold null, or the same texture would be
        // destroyed twice.
        ProceduralObject a;
        a.texture = first;
        ProceduralObject b(std::move(a));
        EXPECT_EQ(a.texture, nullptr);
        EXPECT_EQ(b.texture, first);
        ProceduralObject c;
        c.texture = second;
        c = std::move(b);  // c's own texture goes, b's moves in
        EXPECT_FALSE(alive(second));
        EXPECT_TRUE(alive(first));
        EXPECT_EQ(c.texture, first);
    }
    EXPECT_FALSE(alive(first));
}

}  // namespace
