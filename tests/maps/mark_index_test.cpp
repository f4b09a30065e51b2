// The marks of the three views and the index that finds the ones near the pointer.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <set>
#include <vector>

#include "Maps/MapMarks.h"

using namespace ROZUdeduz;
using namespace ROZUdeduz::Maps;

namespace {

// Map coordinates are int32, and adding the view centre of 125 to one of these would overflow, so
// the tests widen them to int64_t before doing arithmetic.
constexpr int32_t I32_MIN = std::numeric_limits<int32_t>::min();
constexpr int32_t I32_MAX = std::numeric_limits<int32_t>::max();
const ScreenRect kUnit{0, 0, 250, 250};  // one screen pixel per texture pixel

// The kind is fixed to System because these index tests depend on position, order, source and the
// here flag; tests that check kinds write their Mark values out.
Mark at(int64_t x, int64_t y, uint32_t source = 0, bool here = false) { return Mark{x, y, source, MarkKind::System, here}; }

// A mark's number in lookup results and in labelOrder() is its position in this vector, so the
// order of the list is also the drawing order.
MarkIndex indexOf(const std::vector<Mark>& marks) {
    MarkIndex index;
    index.update(marks);
    return index;
}

// Reads only the first r.count entries of hits, nearest first as lookup() left them; marks in
// reach but not listed show up only in r.more.
std::vector<uint32_t> hitsOf(const MarkIndex::Result& r) {
    std::vector<uint32_t> out;
    for (int i = 0; i < r.count; ++i) out.push_back(r.hits[static_cast<std::size_t>(i)].mark);
    return out;
}

ScreenPoint offset(ScreenPoint p, float dx, float dy) { return {p.x + dx, p.y + dy}; }

// Reach is measured on the screen, not in the texture. In the 1000 x 125 image a texture pixel is
// 4 screen pixels wide and half a pixel high, so 5.9 screen pixels are 1.475 texture pixels along
// x but 11.8 along y, and both must hit. Offsets on both axes combine: 4.5 and 4.5 make 6.36,
// which is too far. Exactly 6 still counts.
TEST(MarkIndex, ReachIsSixScreenPixelsWhateverTheScale) {
    const struct {
        const char* what;
        ScreenRect image;
        float dx, dy;
        bool found;
    } cases[] = {
        {"unit: 6 right", kUnit, 6.0f, 0.0f, true},
        {"unit: just beyond 6", kUnit, 6.05f, 0.0f, false},
        {"unit: diagonal 5.94", kUnit, 4.2f, 4.2f, true},
        {"unit: diagonal 6.08", kUnit, 4.3f, 4.3f, false},
        {"doubled: 6 screen pixels is 3 texture pixels", {0, 0, 500, 500}, 0.0f, -6.0f, true},
        {"doubled: 7 screen pixels", {0, 0, 500, 500}, 0.0f, 7.0f, false},
        {"fifth: 6 screen pixels is 30 texture pixels", {0, 0, 50, 50}, -6.0f, 0.0f, true},
        {"fifth: 6.5 screen pixels", {0, 0, 50, 50}, 0.0f, 6.5f, false},
        {"stretched wide, along x", {10, 10, 1000, 125}, 5.9f, 0.0f, true},
        {"stretched wide, along y", {10, 10, 1000, 125}, 0.0f, 5.9f, true},
        {"stretched wide, both", {10, 10, 1000, 125}, 4.5f, 4.5f, false},
        {"universe_map.exe at first use", {12, 258, 199, 137}, -3.0f, 5.0f, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const MarkIndex index = indexOf({at(125, 125)});
        // The mark's centre is projected first and the offset added afterwards, so dx and dy stay
        // in screen pixels at every scale.
        const ScreenPoint centre = pixelCentreOnScreen(c.image, 125, 125);
        const MarkIndex::Result r = index.lookup(c.image, offset(centre, c.dx, c.dy));
        // An assertion, because hits[0] is read next and means nothing when the count is 0.
        ASSERT_EQ(r.count, c.found ? 1 : 0);
        if (c.found) {
            EXPECT_NEAR(r.hits[0].distance, std::hypot(c.dx, c.dy), 1e-3f);
        }
    }
}

// The index is built once and asked with two image sizes, so the scale has to come from the
// rectangle passed to lookup(). At 1.4 times the width mark 0 has its centre at 100.5 * 1.4 =
// 140.7, 0.2 from the pointer, while mark 1 has moved to 196.7 and is out of reach.
TEST(MarkIndex, AfterAResizeThePointerFindsWhatIsNowUnderIt) {
    const MarkIndex index = indexOf({at(100, 125, 0), at(140, 125, 1)});
    const ScreenPoint pointer{140.5f, 125.5f};
    EXPECT_EQ(hitsOf(index.lookup(kUnit, pointer)), std::vector<uint32_t>{1});
    // The window grew to 1.4 times its width: texture pixel 100 is now under the pointer.
    EXPECT_EQ(hitsOf(index.lookup({0, 0, 350, 250}, pointer)), std::vector<uint32_t>{0});
}

TEST(MarkIndex, NearestFirstAndEquallyNearTheOneDrawnLaterFirst) {
    // Pointer on the centre of pixel 102: distances 2, 1, 2, 0, 1, 1 (the last two share pixel 101).
    const MarkIndex index = indexOf({at(100, 50), at(103, 50), at(104, 50), at(102, 50), at(101, 50), at(101, 50)});
    const MarkIndex::Result r = index.lookup(kUnit, pixelCentreOnScreen(kUnit, 102, 50));
    // Mark 3 is at distance 0; marks 5, 4 and 1 tie at 1 and come highest number first; mark 2 at
    // distance 2 takes the fifth and last place.
    EXPECT_EQ(hitsOf(r), (std::vector<uint32_t>{3, 5, 4, 1, 2}));
    EXPECT_EQ(r.more, 1u);  // mark 0, as far as mark 2 but drawn before it
    EXPECT_FLOAT_EQ(r.hits[0].distance, 0.0f);
    EXPECT_FLOAT_EQ(r.hits[4].distance, 2.0f);
}

// A stack on one pixel must not make a lookup slower: examined has to equal the number listed, so
// the remainder is counted without looking at each mark. With 10000 marks the hits are 9999 down
// to 9995 and more is 9995.
TEST(MarkIndex, ManyMarksOnOnePixelCostNoMoreThanFive) {
    for (const std::size_t n : {1u, 5u, 6u, 10000u}) {
        SCOPED_TRACE(n);
        std::vector<Mark> marks(n, at(60, 70));
        for (std::size_t i = 0; i < n; ++i) marks[i].source = static_cast<uint32_t>(i);
        const MarkIndex index = indexOf(marks);
        const MarkIndex::Result r = index.lookup(kUnit, pixelCentreOnScreen(kUnit, 60, 70));
        const std::size_t listed = std::min<std::size_t>(n, MarkIndex::MAX_HITS);
        ASSERT_EQ(static_cast<std::size_t>(r.count), listed);
        EXPECT_EQ(r.examined, listed);
        EXPECT_EQ(r.more, n - listed);
        for (std::size_t i = 0; i < listed; ++i) EXPECT_EQ(r.hits[i].mark, n - 1 - i);  // the topmost ones
        // One name per pixel, and the mark drawn last gives it.
        EXPECT_EQ(index.labelOrder(), std::vector<uint32_t>{static_cast<uint32_t>(n - 1)});
    }
}

// The rows fit a mark that lights its centre and the four pixels beside it. A centre at (-1, 0)
// still lights (0, 0), but one at (-1, -1) lights nothing, since its neighbours (0, -1) and (-1,
// 0) are outside too. The last three rows hold values close to or beyond the int32 limits, which a
// narrowing to 32 bits could wrap back into the view.
TEST(MarkIndex, OnlyMarksThatLightAPixelAreDrawn) {
    const struct {
        int64_t x, y;
        bool drawn;
    } cases[] = {
        {0, 0, true},
        {249, 249, true},
        {-1, 0, true},
        {0, -1, true},
        {250, 249, true},
        {249, 250, true},
        {-1, -1, false},
        {250, 250, false},
        {-1, 250, false},
        {250, -1, false},
        {-2, 100, false},
        {100, 251, false},
        {int64_t{I32_MIN} + 125, 125, false},
        {125, int64_t{I32_MAX} + 125, false},
        {125 - int64_t{I32_MIN}, 125, false},
    };
    for (const auto& c : cases) EXPECT_EQ(markDrawn(c.x, c.y), c.drawn) << c.x << ", " << c.y;
}

// Every screen pixel of the image is tried: exactly the drawn marks are ever found, at the edges and
// with coordinates at the int32 extremes.
TEST(MarkIndex, MarksThatAreNotDrawnNeverAnswer) {
    const std::vector<Core::SystemInformation> systems = {
        {"min", "", {}, {}, I32_MIN, I32_MIN},  {"max", "", {}, {}, I32_MAX, I32_MAX}, {"left far", "", {}, {}, I32_MIN, 0},
        {"down far", "", {}, {}, 0, I32_MAX},   {"left edge", "", {}, {}, -126, 0},    // centre at -1: its right pixel is lit
        {"off left", "", {}, {}, -127, 0},      {"right edge", "", {}, {}, 125, -40},  // centre at 250
        {"corner off", "", {}, {}, -126, -126}, {"inside", "", {}, {}, 30, 30},
    };
    std::vector<Mark> marks;
    // The player is put at the position of system 0, so that mark is flagged as here and yet lies
    // far outside the view: the flag must not bring it into the hits or the label order.
    universeMapMarks(marks, systems, I32_MIN, I32_MIN);
    ASSERT_EQ(marks.size(), systems.size());
    EXPECT_EQ(marks[0].x, int64_t{I32_MIN} + 125);
    EXPECT_EQ(marks[1].y, int64_t{I32_MAX} + 125);
    EXPECT_TRUE(marks[0].here);
    const MarkIndex index = indexOf(marks);

    std::set<uint32_t> found;
    // Distance alone would not keep the hidden marks out. Mark 5 sits at x = -2, only 2 pixels
    // from the centre of pixel 0, and mark 7 at (-1, -1) is 1.41 from the corner pixel's centre,
    // both well within the reach of 6.
    for (int y = 0; y < 250; ++y) {
        for (int x = 0; x < 250; ++x) {
            const MarkIndex::Result r = index.lookup(kUnit, {x + 0.5f, y + 0.5f});
            for (uint32_t m : hitsOf(r)) found.insert(m);
        }
    }
    EXPECT_EQ(found, (std::set<uint32_t>{4, 6, 8}));
    EXPECT_EQ(index.labelOrder(), (std::vector<uint32_t>{4, 6, 8}));
}

// Both marks are within reach of the outside points, so it is the image's edge that rules them
// out. The left edge at 100 belongs to the image, the right edge at 350 does not. An image without
// width and an index that was never filled give an empty result too.
TEST(MarkIndex, APointerOffTheImageFindsNothing) {
    const MarkIndex index = indexOf({at(0, 125), at(249, 125)});
    const ScreenRect image{100, 100, 250, 250};
    EXPECT_EQ(index.lookup(image, {99.0f, 225.5f}).count, 0);   // 1.5 pixels left of mark 0's centre
    EXPECT_EQ(index.lookup(image, {350.0f, 225.5f}).count, 0);  // just right of the image
    EXPECT_EQ(index.lookup(image, {100.0f, 225.5f}).count, 1);
    EXPECT_EQ(index.lookup({100, 100, 0, 250}, {100.0f, 225.5f}).count, 0);
    EXPECT_EQ(MarkIndex().lookup(image, {225.0f, 225.0f}).count, 0);  // never built
}

// The same vector is changed in place, so update() has to compare the contents with what it
// indexed before. A new source counts as a change although the mark does not move, and so does an
// emptied list, after which no earlier hit or label may remain.
TEST(MarkIndex, RebuildsOnlyWhenTheMarksChange) {
    MarkIndex index;
    std::vector<Mark> marks = {at(1, 2, 0), at(3, 4, 1)};
    EXPECT_TRUE(index.update(marks));
    EXPECT_FALSE(index.update(marks));
    marks[1].y = 5;
    EXPECT_TRUE(index.update(marks));
    EXPECT_EQ(index.lookup(kUnit, pixelCentreOnScreen(kUnit, 3, 5)).hits[0].mark, 1u);
    marks[1].source = 7;
    EXPECT_TRUE(index.update(marks));
    marks.clear();
    EXPECT_TRUE(index.update(marks));
    EXPECT_EQ(index.lookup(kUnit, pixelCentreOnScreen(kUnit, 3, 5)).count, 0);
    EXPECT_TRUE(index.labelOrder().empty());
}

// Marks 1 and 5 are flagged as here and come first. Marks 0 and 2 share pixel (10, 10), where the
// later one wins, and mark 4 is left out because it is not drawn.
TEST(MarkIndex, NamesAreOfferedHereFirstThenInDrawingOrderOnePerPixel) {
    const MarkIndex index = indexOf({at(10, 10, 0), at(20, 20, 1, true), at(10, 10, 2), at(30, 30, 3), at(-50, 30, 4), at(5, 5, 5, true)});
    EXPECT_EQ(index.labelOrder(), (std::vector<uint32_t>{1, 5, 2, 3}));
}

// ---- the marks of each view, in drawing order

TEST(ViewMarks, CameraObjectsThenOtherShipsThenYouWithYUpward) {
    const std::vector<Network::SiteObjectData> objects = {{"A", 10, 10}, {"B", -5, 3}};
    const std::vector<Network::SiteEntityData> entities = {{7, 1, 2}, {3, 0, 0}, {9, -1, -1}};
    std::vector<Mark> marks = {at(0, 0)};  // replaced, not appended to
    // The player's own id is 3, so that entity gives no Ship mark, and the You mark comes from the
    // position passed in: (4, -4) becomes (125 + 4, 125 + 4). The source of a ship is its place in
    // the entity list, not its id, which is why it goes from 0 to 2.
    cameraMarks(marks, objects, entities, 3, 4, -4);
    const std::vector<Mark> expected = {
        {135, 115, 0, MarkKind::Object, false}, {120, 122, 1, MarkKind::Object, false}, {126, 123, 0, MarkKind::Ship, false},
        {124, 126, 2, MarkKind::Ship, false},   {129, 129, 0, MarkKind::You, true},
    };
    EXPECT_EQ(marks, expected);

    cameraMarks(marks, {{"far", I32_MIN, I32_MIN}}, {}, -1, I32_MAX, I32_MAX);
    ASSERT_EQ(marks.size(), 2u);
    EXPECT_EQ(marks[0].x, int64_t{I32_MIN} + 125);
    // Turning y upward subtracts it from 125, and 125 - I32_MIN is 2147483773, more than an int32
    // can hold.
    EXPECT_EQ(marks[0].y, 125 - int64_t{I32_MIN});
    EXPECT_EQ(marks[1].y, 125 - int64_t{I32_MAX});
}

TEST(ViewMarks, MapsKeepYDownwardAndMarkWhereYouAre) {
    std::vector<Mark> marks;
    // Two sites at the player's position are both flagged as here, because the flag follows from
    // the coordinates and not from a single chosen site.
    systemMapMarks(marks, {{"Gate", 10, 10}, {"Belt", 1, 2}, {"Also here", 1, 2}}, 1, 2);
    EXPECT_EQ(marks, (std::vector<Mark>{
                         {135, 135, 0, MarkKind::Site, false}, {126, 127, 1, MarkKind::Site, true}, {126, 127, 2, MarkKind::Site, true}}));

    // The vector still holds the three site marks and must come back with the two systems alone.
    // Here y is added, so 7 becomes 132, where the camera would give 118.
    universeMapMarks(marks, {{"Sol", "", {}, {}, -5, 7}, {"Vega", "", {}, {}, 0, 0}}, 0, 0);
    EXPECT_EQ(marks, (std::vector<Mark>{{120, 132, 0, MarkKind::System, false}, {125, 125, 1, MarkKind::System, true}}));
}

}  // namespace
