// Screen to texture and back, through the stretch that shows a 250 x 250 view in its window.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "Maps/MapView.h"

using namespace ROZUdeduz::Maps;

namespace {

// The first-use images of the three view windows (window size less 16 x 43), one square one, and the
// camera after the player widened its window.
const ScreenRect kImages[] = {
    {233, 73, 309, 322},   // camera.exe
    {13, 73, 199, 142},    // system_map.exe
    {12, 258, 199, 137},   // universe_map.exe
    {0, 0, 250, 250},      // one screen pixel per texture pixel
    {233, 73, 1009, 322},  // camera.exe resized to 1025 wide
};

TEST(MapView, TexturePixelCentresMapBackToTheirPixel) {
    for (const ScreenRect& image : kImages) {
        SCOPED_TRACE(image.w);
        for (int64_t p : {0, 1, 124, 125, 249}) {
            const ScreenPoint centre = pixelCentreOnScreen(image, p, 249 - p);
            const auto back = screenToTexture(image, centre);
            ASSERT_TRUE(back);
            EXPECT_EQ(static_cast<int64_t>(std::floor(back->x)), p);
            EXPECT_EQ(static_cast<int64_t>(std::floor(back->y)), 249 - p);
        }
    }
}

TEST(MapView, ScaleFollowsTheImageOnEachAxis) {
    const struct {
        ScreenRect image;
        ScreenPoint screen;
        float texX, texY;
    } cases[] = {
        {{0, 0, 250, 250}, {10.0f, 20.0f}, 10.0f, 20.0f},
        {{100, 50, 500, 125}, {100.0f, 50.0f}, 0.0f, 0.0f},       // top left corner
        {{100, 50, 500, 125}, {350.0f, 112.5f}, 125.0f, 125.0f},  // centre: x halves, y doubles
        {{100, 50, 500, 125}, {599.0f, 174.0f}, 249.5f, 248.0f},
        {{12, 258, 199, 137}, {12.0f + 199.0f / 2, 258.0f + 137.0f / 4}, 125.0f, 62.5f},
    };
    for (const auto& c : cases) {
        const auto t = screenToTexture(c.image, c.screen);
        ASSERT_TRUE(t);
        EXPECT_NEAR(t->x, c.texX, 1e-3f);
        EXPECT_NEAR(t->y, c.texY, 1e-3f);
    }
}

TEST(MapView, TheSamePointerOverAResizedWindowHitsAnotherPixel) {
    const ScreenRect before{233, 73, 309, 322};
    const ScreenRect after{233, 73, 1009, 322};  // only wider
    const ScreenPoint pointer{400.0f, 200.0f};
    const auto a = screenToTexture(before, pointer), b = screenToTexture(after, pointer);
    ASSERT_TRUE(a && b);
    EXPECT_NEAR(a->x, (400.0f - 233.0f) * 250.0f / 309.0f, 1e-3f);
    EXPECT_NEAR(b->x, (400.0f - 233.0f) * 250.0f / 1009.0f, 1e-3f);
    EXPECT_FLOAT_EQ(a->y, b->y);
    // The texture's centre moves with the window's width.
    EXPECT_FLOAT_EQ(pixelCentreOnScreen(before, 125, 125).x, 233.0f + 125.5f * 309.0f / 250.0f);
    EXPECT_FLOAT_EQ(pixelCentreOnScreen(after, 125, 125).x, 233.0f + 125.5f * 1009.0f / 250.0f);
}

TEST(MapView, PointsOffTheImageAndImagesWithoutAreaMapToNothing) {
    const ScreenRect image{10, 20, 100, 50};
    for (ScreenPoint p : {ScreenPoint{9.99f, 30.0f}, ScreenPoint{110.0f, 30.0f}, ScreenPoint{50.0f, 19.0f}, ScreenPoint{50.0f, 70.0f},
                          ScreenPoint{-std::numeric_limits<float>::infinity(), 30.0f}, ScreenPoint{std::nanf(""), 30.0f}}) {
        EXPECT_FALSE(screenToTexture(image, p)) << p.x << ", " << p.y;
    }
    EXPECT_TRUE(screenToTexture(image, {10.0f, 20.0f}));  // the top left corner is inside
    for (ScreenRect empty : {ScreenRect{0, 0, 0, 10}, ScreenRect{0, 0, 10, 0}, ScreenRect{0, 0, -5, 10},
                             ScreenRect{0, 0, std::numeric_limits<float>::infinity(), 10}, ScreenRect{0, 0, std::nanf(""), 10}}) {
        EXPECT_FALSE(empty.usable());
        EXPECT_FALSE(screenToTexture(empty, {0.0f, 0.0f}));
    }
}

}  // namespace
