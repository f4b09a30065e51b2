// The command log's row heights: measured once per row, followed as rows are added at the back and
// dropped at the front, measured again when the width changes; and the row at a scroll position.
#include <gtest/gtest.h>

#include <deque>

#include "Console/RowHeights.h"

namespace {

using ROZUdeduz::Console::RowHeights;

TEST(RowHeights, FollowsTheLogAndMeasuresEachRowOnce) {
    std::deque<float> log{10, 20, 30};  // each row's height at the width in use
    uint64_t first = 0;
    RowHeights heights;
    int measured = 0;
    auto update = [&](float width) {
        heights.update(first, log.size(), width, [&](std::size_t i) {
            ++measured;
            return log[i] * (width == 100.0f ? 1.0f : 2.0f);
        });
    };
    update(100);
    EXPECT_EQ(measured, 3);
    EXPECT_EQ(heights.total(), 60.0f);
    EXPECT_EQ(heights.top(2), 30.0f);

    const struct {
        float y;
        std::size_t row;
    } at[] = {{0, 0}, {9.5f, 0}, {10, 1}, {29, 1}, {30, 2}, {59, 2}, {60, 3}, {1000, 3}};
    for (const auto& c : at) EXPECT_EQ(heights.rowAt(c.y), c.row) << c.y;

    // Two rows added, the oldest dropped: only the new ones are measured.
    log.push_back(40);
    log.push_back(50);
    log.pop_front();
    ++first;
    update(100);
    EXPECT_EQ(measured, 5);
    EXPECT_EQ(heights.size(), 4u);
    EXPECT_EQ(heights.total(), 140.0f);
    EXPECT_EQ(heights.top(0), 0.0f);
    EXPECT_EQ(heights.top(1), 20.0f);
    EXPECT_EQ(heights.rowAt(25), 1u);

    // Another width: every row again.
    update(50);
    EXPECT_EQ(measured, 9);
    EXPECT_EQ(heights.total(), 280.0f);

    // Cleared (the numbering goes on), then one row.
    first += log.size();
    log = {7};
    update(50);
    EXPECT_EQ(heights.size(), 1u);
    EXPECT_EQ(heights.total(), 14.0f);
    EXPECT_EQ(measured, 10);
}

TEST(RowHeights, TenThousandRowsAreFollowedOneAtATime) {
    RowHeights heights;
    uint64_t first = 0;
    std::size_t count = 0;
    for (int i = 0; i < 10500; ++i) {
        ++count;
        if (count > 10000) {
            --count;
            ++first;
        }
        heights.update(first, count, 1.0f, [](std::size_t) { return 19.0f; });
        ASSERT_LE(heights.remeasured(), 1u);
    }
    EXPECT_EQ(heights.size(), 10000u);
    EXPECT_EQ(heights.total(), 190000.0f);
    EXPECT_EQ(heights.rowAt(19.0f * 5000 + 1), 5000u);
}

}  // namespace
