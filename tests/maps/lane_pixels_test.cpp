// The universe map's lanes as pixels, and the names Tab offers after "jump " and "warp ".
#include <gtest/gtest.h>

#include <climits>
#include <map>
#include <utility>

#include "Maps/LanePixels.h"
#include "Maps/PlaceNames.h"

using namespace ROZUdeduz::Maps;

namespace {

// Takes the lanes by non-const reference because flush() empties them: a second call without new
// lines would return an empty map.
std::map<std::pair<int, int>, int> pixelsOf(LanePixels& lanes) {
    std::map<std::pair<int, int>, int> out;
    lanes.flush([&](int x, int y, LanePixels::Kind kind) {
        // Checked before the assignment below, which would silently overwrite a repeated pixel and
        // hide it from the size checks.
        EXPECT_EQ(out.count({x, y}), 0u) << "each pixel once";
        out[{x, y}] = kind;
    });
    return out;
}

TEST(LanePixels, LinesAreClippedWalkedAndTheHighestKindWins) {
    const struct {
        const char* what;
        // 64-bit ends, since the difference between INT32_MIN and INT32_MAX does not fit in 32
        // bits.
        int64_t x0, y0, x1, y1;
        // Both ends count, so x from 10 to 20 gives 11 pixels. Clipping keeps 0 to 249, hence 250
        // for the full width and 126 for 0 to 125.
        std::size_t pixels;
    } cases[] = {
        {"a horizontal lane", 10, 10, 20, 10, 11},
        {"a diagonal lane", 0, 0, 9, 9, 10},
        {"a single point", 5, 5, 5, 5, 1},
        {"across the whole texture", -1000, 125, 1000, 125, 250},
        {"from far off the map", INT64_C(-2147483648), 0, 125, 0, 126},
        {"wholly off the map", -50, -50, -10, -200, 0},
        {"between two far corners", INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX, 250},
    };
    for (const auto& c : cases) {
        LanePixels lanes;
        lanes.line(c.x0, c.y0, c.x1, c.y1, LanePixels::UNTRAVELLED);
        EXPECT_EQ(pixelsOf(lanes).size(), c.pixels) << c.what;
    }
    LanePixels lanes;
    lanes.line(0, 50, 249, 50, LanePixels::ROUTE);
    lanes.line(100, 0, 100, 249, LanePixels::UNTRAVELLED);
    // Drawn last over the same row, yet ROUTE must remain: the kind decides, not the drawing
    // order.
    lanes.line(0, 50, 249, 50, LanePixels::TRAVELLED);
    const auto pixels = pixelsOf(lanes);
    EXPECT_EQ(pixels.at({100, 50}), LanePixels::ROUTE);
    EXPECT_EQ(pixels.at({100, 51}), LanePixels::UNTRAVELLED);
    // Row and column share the pixel (100, 50), which is counted once.
    EXPECT_EQ(pixels.size(), 250u + 249u);
    EXPECT_EQ(lanes.lit(), 0u);  // flushed
}

TEST(PlaceNames, JumpOffersTheConnectedSystemsAndWarpTheSitesWithShortNames) {
    std::vector<ROZUdeduz::Core::SystemInformation> map(3);
    map[0].systemName = "Sol";
    map[0].connections = {"Nomous", "Sol", "Zeris"};
    map[1].systemName = "Nomous";
    map[1].connections = {"Sol"};
    map[2].systemName = "Zeris";
    // The name matches regardless of case, and Sol's lane to itself is not offered.
    EXPECT_EQ(jumpTargets(map, "sol"), (std::vector<std::string>{"Nomous", "Zeris"}));
    EXPECT_EQ(jumpTargets(map, "Nomous"), std::vector<std::string>{"Sol"});
    EXPECT_TRUE(jumpTargets(map, "Atlantis").empty());
    EXPECT_TRUE(jumpTargets(map, "").empty());
    // Full names come first, then the second word of each two-word name; "Beacon" adds nothing.
    EXPECT_EQ(warpTargets("Sol", {"Sol Gate", "Sol Station", "Old Wreck", "Beacon"}),
              (std::vector<std::string>{"Sol Gate", "Sol Station", "Old Wreck", "Beacon", "Gate", "Station", "Wreck"}));
}

}  // namespace
