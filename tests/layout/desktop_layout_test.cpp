// The desktop's layout as a table of window sizes and UI scales: every window and dialog inside
// the window and below the menu bar, "cmd.exe" along the bottom over the full width, titles not cut;
// and which windows follow the layout as the window changes and which the player has placed.
#include <gtest/gtest.h>

#include <string>

#include "Layout/DesktopLayout.h"

namespace {

using namespace ROZUdeduz::Layout;

const char* name(Pane p) { return paneTitle(p); }

// The menu bar is the UI font (19) at the scale plus 3 pixels of padding above and below.
Screen screenOf(float w, float h, float scale) { return Screen{w, h, scale, 19.0f * scale + 6.0f}; }

bool inside(const Rect& r, const Screen& s) { return r.x >= 0 && r.y >= s.menuBarHeight && r.right() <= s.width && r.bottom() <= s.height; }

bool overlap(const Rect& a, const Rect& b) { return a.x < b.right() && b.x < a.right() && a.y < b.bottom() && b.y < a.bottom(); }

TEST(DesktopLayout, At1280x720AndScaleOneItIsTheDesktopAsItHasAlwaysBeen) {
    const DesktopPlacement p = defaultPlacement(screenOf(1280, 720, 1.0f));
    EXPECT_EQ(p.arrangement, Arrangement::Row);
    const struct {
        Pane pane;
        Rect rect;
    } cases[] = {
        {Pane::Command, {5, 400, 1265, 315}},    {Pane::Character, {925, 30, 345, 365}}, {Pane::Systems, {555, 30, 365, 365}},
        {Pane::Camera, {225, 30, 325, 365}},     {Pane::SystemMap, {5, 30, 215, 185}},   {Pane::UniverseMap, {4, 215, 215, 180}},
        {Pane::Transcript, {225, 60, 700, 330}}, {Pane::Settings, {380, 120, 0, 0}},     {Pane::Chat, {705, 140, 565, 255}},
        {Pane::Automation, {260, 80, 760, 420}},
    };
    for (const auto& c : cases) EXPECT_EQ(p[c.pane], c.rect) << name(c.pane);
}

TEST(DesktopLayout, EveryWindowFitsAtEverySizeAndScale) {
    const struct {
        float w, h, scale;
        Arrangement arrangement;
    } cases[] = {
        {800, 600, 1.0f, Arrangement::TwoRows}, {1024, 600, 1.0f, Arrangement::Row},  {1280, 720, 1.0f, Arrangement::Row},
        {1920, 1080, 1.0f, Arrangement::Row},   {800, 600, 2.0f, Arrangement::Tabs},  {1024, 600, 2.0f, Arrangement::Tabs},
        {1280, 720, 2.0f, Arrangement::Tabs},   {1920, 1080, 2.0f, Arrangement::Row}, {1280, 720, 1.5f, Arrangement::Tabs},
        {1024, 768, 1.0f, Arrangement::Row},    {2560, 1440, 2.0f, Arrangement::Row},
    };
    for (const auto& c : cases) {
        const Screen screen = screenOf(c.w, c.h, c.scale);
        const std::string label = std::to_string(int(c.w)) + "x" + std::to_string(int(c.h)) + " at " + std::to_string(c.scale);
        SCOPED_TRACE(label);
        const DesktopPlacement p = defaultPlacement(screen);
        EXPECT_EQ(p.arrangement, c.arrangement);
        for (std::size_t i = 0; i < PANE_COUNT; ++i) {
            const Pane pane = static_cast<Pane>(i);
            EXPECT_TRUE(inside(p[pane], screen))
                << name(pane) << " " << p[pane].x << "," << p[pane].y << " " << p[pane].w << "x" << p[pane].h;
        }
        // "cmd.exe" along the bottom, over the full width, and nothing over it.
        const Rect& cmd = p[Pane::Command];
        EXPECT_NEAR(cmd.x, 5.0f * c.scale, 1.0f);
        EXPECT_NEAR(cmd.right(), c.w - 10.0f * c.scale, 1.0f);
        EXPECT_NEAR(cmd.bottom(), c.h - 5.0f * c.scale, 1.0f);
        EXPECT_GE(cmd.h, (p.arrangement == Arrangement::Tabs ? 120.0f : 150.0f) * c.scale - 1.0f)
            << "room for a few rows and the input line";
        for (Pane other : {Pane::Character, Pane::Systems, Pane::Camera, Pane::SystemMap, Pane::UniverseMap}) {
            EXPECT_FALSE(overlap(cmd, p[other])) << name(other);
            // Titles whole: no window narrower than its title needs at this scale.
            EXPECT_GE(p[other].w, 170.0f * c.scale - 1.0f) << name(other);
        }
        if (p.arrangement != Arrangement::Tabs) {
            // Side by side: no two windows of the top area overlap.
            const Pane top[] = {Pane::Character, Pane::Systems, Pane::Camera, Pane::SystemMap, Pane::UniverseMap};
            for (Pane a : top) {
                for (Pane b : top) {
                    if (a < b) {
                        EXPECT_FALSE(overlap(p[a], p[b])) << name(a) << " and " << name(b);
                    }
                }
            }
            EXPECT_EQ(p.tabStrip.w, 0.0f);
        } else {
            // Too small for them side by side: they share the top area whole (none hides part of
            // another's title bar), below the strip of tabs that chooses the one in front.
            for (Pane pane : TOP_PANES) EXPECT_EQ(p[pane], p[Pane::Camera]) << name(pane);
            EXPECT_TRUE(inside(p.tabStrip, screen));
            EXPECT_LE(p.tabStrip.bottom(), p[Pane::Camera].y);
            EXPECT_FALSE(overlap(p.tabStrip, cmd));
            EXPECT_GE(p[Pane::Camera].h, 100.0f * c.scale) << "room for a picture or a list";
        }
        // The dialogs: the login-sized one and the certificate window, inside the window.
        for (const auto& [w, h] : {std::pair{500.0f, 180.0f}, std::pair{700.0f, 0.0f}}) {
            Rect d = dialogRect(screen, w, h);
            if (d.h == 0) d.h = 1;
            EXPECT_TRUE(inside(d, screen)) << w << "x" << h;
        }
        // A tooltip wraps within the window.
        EXPECT_LE(tooltipWrapWidth(screen, 19.0f * c.scale, 8.0f) + 16.0f, c.w);
    }
}

// Every size from 800 x 600 to 2560 x 1440 at every scale from 1.0 to 2.0: every window, the
// ones that open by themselves included, inside the window and below the menu bar.
TEST(DesktopLayout, EveryPaneIsInsideFromTheSmallestToTheLargestWindowAtEveryScale) {
    const std::pair<float, float> sizes[] = {{800, 600},  {1024, 600}, {1024, 768},  {1280, 720},
                                             {1366, 768}, {1600, 900}, {1920, 1080}, {2560, 1440}};
    for (const auto& [w, h] : sizes) {
        for (float scale : {1.0f, 1.25f, 1.5f, 1.75f, 2.0f}) {
            const Screen screen = screenOf(w, h, scale);
            SCOPED_TRACE(std::to_string(int(w)) + "x" + std::to_string(int(h)) + " at " + std::to_string(scale));
            const DesktopPlacement p = defaultPlacement(screen);
            for (std::size_t i = 0; i < PANE_COUNT; ++i) {
                const Pane pane = static_cast<Pane>(i);
                EXPECT_TRUE(inside(p[pane], screen)) << name(pane);
            }
            for (const auto& [dw, dh] : {std::pair{500.0f, 180.0f}, std::pair{700.0f, 0.0f}}) {
                Rect d = dialogRect(screen, dw, dh);
                if (d.h == 0) d.h = 1;
                EXPECT_TRUE(inside(d, screen)) << dw << "x" << dh;
            }
        }
    }
}

TEST(DesktopLayout, LargerWindowsGetLargerWindowsInProportion) {
    const DesktopPlacement big = defaultPlacement(screenOf(1920, 1080, 1.0f));
    EXPECT_EQ(big[Pane::Command].w, 1905.0f);
    EXPECT_NEAR(big[Pane::Camera].w / 325.0f, 1905.0f / 1265.0f, 0.01f);
    EXPECT_GT(big[Pane::Command].h, 315.0f);
}

TEST(DesktopLayout, DialogsKeepTheirPlaceWhenTheyFit) {
    EXPECT_EQ(dialogRect(screenOf(1280, 720, 1.0f), 500, 180), (Rect{380, 270, 500, 180}));
    EXPECT_EQ(dialogRect(screenOf(1280, 721, 1.0f), 500, 180), (Rect{380, 270, 500, 180}));
    EXPECT_EQ(dialogRect(screenOf(1280, 720, 2.0f), 500, 180), (Rect{120, 180, 1000, 360}));
    // Too wide for the window: as wide as it, at its left edge.
    const Rect narrow = dialogRect(screenOf(800, 600, 2.0f), 500, 180);
    EXPECT_EQ(narrow.x, 0.0f);
    EXPECT_EQ(narrow.w, 800.0f);
}

TEST(DesktopArrangement, WindowsFollowTheLayoutUntilThePlayerMovesThem) {
    DesktopArrangement arrangement;
    const Screen small = screenOf(1024, 600, 1.0f), large = screenOf(1920, 1080, 1.0f), tiny = screenOf(800, 600, 1.0f);

    // First frame: the layout's place.
    auto placed = arrangement.placementFor(Pane::Camera, small, std::nullopt);
    ASSERT_TRUE(placed);
    EXPECT_EQ(*placed, defaultPlacement(small)[Pane::Camera]);
    arrangement.observed(Pane::Camera, *placed);
    Rect now = *placed;
    // Nothing changes: nothing is applied.
    EXPECT_FALSE(arrangement.placementFor(Pane::Camera, small, now));
    arrangement.observed(Pane::Camera, now);
    // The window grows: the layout follows.
    placed = arrangement.placementFor(Pane::Camera, large, now);
    ASSERT_TRUE(placed);
    EXPECT_EQ(*placed, defaultPlacement(large)[Pane::Camera]);
    arrangement.observed(Pane::Camera, *placed);
    now = *placed;

    // The player drags it to the right edge: it stays there while the window grows ...
    now.x = 1920 - now.w;
    arrangement.observed(Pane::Camera, now);
    EXPECT_TRUE(arrangement.placedByHand(Pane::Camera));
    EXPECT_FALSE(arrangement.placementFor(Pane::Camera, screenOf(2000, 1100, 1.0f), now));
    arrangement.observed(Pane::Camera, now);
    // ... and is brought back inside when it shrinks, keeping its size where it fits.
    placed = arrangement.placementFor(Pane::Camera, tiny, now);
    ASSERT_TRUE(placed);
    EXPECT_EQ(placed->right(), 800.0f);
    EXPECT_LE(placed->bottom(), 600.0f);
    arrangement.observed(Pane::Camera, *placed);
    now = *placed;

    // "Reset layout": the layout's place for the current size again.
    arrangement.reset();
    placed = arrangement.placementFor(Pane::Camera, tiny, now);
    ASSERT_TRUE(placed);
    EXPECT_EQ(*placed, defaultPlacement(tiny)[Pane::Camera]);
    EXPECT_FALSE(arrangement.placedByHand(Pane::Camera));
}

TEST(DesktopArrangement, APlaceRememberedFromAnEarlierRunIsThePlayers) {
    DesktopArrangement arrangement;
    const Screen screen = screenOf(1280, 720, 1.0f);
    // The layout's own place, remembered: still the layout's.
    auto placed = arrangement.placementFor(Pane::Systems, screen, std::nullopt, defaultPlacement(screen)[Pane::Systems]);
    ASSERT_TRUE(placed);
    EXPECT_FALSE(arrangement.placedByHand(Pane::Systems));
    // Another place: the player's, left alone when inside, brought in when not.
    EXPECT_FALSE(arrangement.placementFor(Pane::Character, screen, std::nullopt, Rect{100, 100, 300, 300}));
    EXPECT_TRUE(arrangement.placedByHand(Pane::Character));
    placed = arrangement.placementFor(Pane::Camera, screen, std::nullopt, Rect{1200, 100, 300, 300});
    ASSERT_TRUE(placed);
    EXPECT_EQ(*placed, (Rect{980, 100, 300, 300}));
}

// A layout saved at 1600 x 900 (after "Reset layout") and read at 1280 x 720: the windows the layout
// placed follow it at the new size; only the ones the player placed keep their places, brought inside.
TEST(DesktopArrangement, ASavedLayoutFromAnotherSizeKeepsOnlyThePlayersPlaces) {
    const Screen before = screenOf(1600, 900, 1.0f), now = screenOf(1280, 720, 1.0f);
    const DesktopPlacement saved = defaultPlacement(before);
    DesktopArrangement arrangement;
    for (std::size_t i = 0; i < PANE_COUNT; ++i) arrangement.restorePlacedByHand(static_cast<Pane>(i), false);
    arrangement.restorePlacedByHand(Pane::Chat, true);
    for (Pane pane : {Pane::Command, Pane::UniverseMap, Pane::Character, Pane::Systems}) {
        const auto placed = arrangement.placementFor(pane, now, std::nullopt, saved[pane]);
        ASSERT_TRUE(placed) << name(pane);
        EXPECT_EQ(*placed, defaultPlacement(now)[pane]) << name(pane);
        EXPECT_FALSE(arrangement.placedByHand(pane));
    }
    const auto chat = arrangement.placementFor(Pane::Chat, now, std::nullopt, Rect{1100, 500, 480, 380});
    ASSERT_TRUE(chat);
    EXPECT_EQ(*chat, (Rect{800, 340, 480, 380})) << "the player's place, brought inside";
    EXPECT_TRUE(arrangement.placedByHand(Pane::Chat));

    // The same file without the record (an older one): a place not the layout's counts as the player's.
    DesktopArrangement older;
    EXPECT_FALSE(older.placementFor(Pane::Command, now, std::nullopt, Rect{5, 100, 300, 200}));
    EXPECT_TRUE(older.placedByHand(Pane::Command));
}

TEST(DesktopArrangement, AWindowThatGrowsPastTheEdgeIsBroughtBackInside) {
    DesktopArrangement arrangement;
    const Screen screen = screenOf(800, 600, 2.0f);
    auto placed = arrangement.placementFor(Pane::Settings, screen, std::nullopt);
    ASSERT_TRUE(placed);
    arrangement.observed(Pane::Settings, Rect{placed->x, placed->y, 700, 520}, true);
    // The same screen, but the window grew with its contents: it moves back inside.
    placed = arrangement.placementFor(Pane::Settings, screen, Rect{placed->x, placed->y, 700, 520});
    ASSERT_TRUE(placed);
    EXPECT_LE(placed->right(), 800.0f);
    EXPECT_LE(placed->bottom(), 600.0f);
    EXPECT_GE(placed->y, screen.menuBarHeight);
}

TEST(DesktopArrangement, AWindowSizedByItsContentsIsTheirsOnlyByItsPosition) {
    DesktopArrangement arrangement;
    const Screen screen = screenOf(1280, 720, 1.0f);
    auto placed = arrangement.placementFor(Pane::Settings, screen, std::nullopt);
    ASSERT_TRUE(placed);
    arrangement.observed(Pane::Settings, Rect{placed->x, placed->y, 300, 200}, true);
    arrangement.observed(Pane::Settings, Rect{placed->x, placed->y, 600, 400}, true);  // grew with the scale
    EXPECT_FALSE(arrangement.placedByHand(Pane::Settings));
    arrangement.observed(Pane::Settings, Rect{placed->x + 40, placed->y, 600, 400}, true);
    EXPECT_TRUE(arrangement.placedByHand(Pane::Settings));
}

}  // namespace
