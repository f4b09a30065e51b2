// Names beside the marks: right of the mark, else left of it, never over an earlier name.
#include <gtest/gtest.h>

#include <optional>
#include <random>

#include "Maps/MapLabels.h"

using namespace ROZUdeduz::Maps;

namespace {

constexpr float G = LabelPlacer::GAP;

void expectBox(const std::optional<LabelBox>& box, float x0, float y0, float x1, float y1) {
    ASSERT_TRUE(box);
    EXPECT_FLOAT_EQ(box->x0, x0);
    EXPECT_FLOAT_EQ(box->y0, y0);
    EXPECT_FLOAT_EQ(box->x1, x1);
    EXPECT_FLOAT_EQ(box->y1, y1);
}

class Labels : public ::testing::Test {
protected:
    void SetUp() override { placer.reset({0, 0, 200, 100}); }
    LabelPlacer placer;
};

TEST_F(Labels, RightOfTheMarkAndLevelWithIt) { expectBox(placer.place({50, 50}, 40, 10), 50 + G, 45, 90 + G, 55); }

TEST_F(Labels, NearTheRightEdgeOnTheLeftInstead) {
    expectBox(placer.place({170, 50}, 40, 10), 170 - G - 40, 45, 170 - G, 55);
    // Exactly up to the edge still fits on the right.
    expectBox(placer.place({200 - 40 - G, 80}, 40, 10), 200 - 40, 75, 200, 85);
}

TEST_F(Labels, NearTheTopOrBottomMovedIntoTheArea) {
    expectBox(placer.place({50, 2}, 40, 10), 50 + G, 0, 90 + G, 10);
    expectBox(placer.place({50, 99}, 40, 10), 50 + G, 90, 90 + G, 100);
}

TEST_F(Labels, TooLargeForTheAreaOrNoFitOnEitherSideIsLeftOut) {
    EXPECT_FALSE(placer.place({100, 50}, 201, 10));  // wider than the area
    EXPECT_FALSE(placer.place({100, 50}, 20, 101));  // taller than the area
    EXPECT_FALSE(placer.place({100, 50}, 100, 10));  // fits neither right (104..204) nor left (-4..96)
    EXPECT_FALSE(placer.place({100, 50}, 0, 10));    // nothing to show
    EXPECT_TRUE(placer.placed().empty());
}

TEST_F(Labels, AnEarlierLabelWinsTheLaterTriesTheOtherSideOrIsLeftOut) {
    ASSERT_TRUE(placer.place({50, 50}, 40, 10));  // 54..94 x 45..55
    // A mark just below: its right side would overlap, its left side is free.
    expectBox(placer.place({52, 55}, 30, 10), 52 - G - 30, 50, 52 - G, 60);
    // Between the two: both sides taken.
    EXPECT_FALSE(placer.place({52, 52}, 10, 10));
    // Boxes that only share an edge do not overlap.
    expectBox(placer.place({94 - G, 40}, 20, 10), 94, 35, 114, 45);
    EXPECT_EQ(placer.placed().size(), 3u);
}

TEST_F(Labels, ResetForgetsThePlacedLabels) {
    ASSERT_TRUE(placer.place({50, 50}, 40, 10));
    placer.reset({0, 0, 200, 100});
    EXPECT_TRUE(placer.place({50, 50}, 40, 10));
    placer.reset({0, 0, 0, 100});  // an image without area takes no labels
    EXPECT_FALSE(placer.place({50, 50}, 40, 10));
}

// roomBeside answers "no" only when no label of any width could be placed: checked against place()
// on random crowded areas (also ones larger than the placer's grid of cells).
TEST(LabelPlacement, RoomBesideNeverRefusesALabelThatFits) {
    std::mt19937 prng(7);
    for (const ScreenRect area : {ScreenRect{0, 0, 200, 100}, ScreenRect{-30, 500, 5000, 4000}}) {
        std::uniform_real_distribution<float> x(area.x - 10, area.x + area.w + 10), y(area.y - 10, area.y + area.h + 10);
        std::uniform_real_distribution<float> width(1, 80);
        LabelPlacer placer;
        placer.reset(area);
        int refused = 0;
        for (int i = 0; i < 3000; ++i) {
            const ScreenPoint anchor{x(prng), y(prng)};
            const float w = width(prng), h = 14.0f;
            const bool room = placer.roomBeside(anchor, h);
            LabelPlacer copy = placer;
            const bool placed = copy.place(anchor, w, h).has_value();
            ASSERT_FALSE(placed && !room) << anchor.x << ", " << anchor.y << " width " << w;
            refused += room ? 0 : 1;
            if (room) placer.place(anchor, w, h);
        }
        if (area.w < 1000) {
            EXPECT_GT(refused, 100);  // the pre-check does spare measuring in a crowded area
        }
        for (std::size_t a = 0; a < placer.placed().size(); ++a) {
            for (std::size_t b = a + 1; b < placer.placed().size(); ++b) ASSERT_FALSE(placer.placed()[a].overlaps(placer.placed()[b]));
        }
    }
}

}  // namespace
