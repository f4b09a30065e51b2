// The prices of Lua's pattern matcher and string.format: the worst cases (%b, back-references,
// repetitions, optional items) priced as such, the patterns of everyday triggers on a row far under
// the cap.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "Automation/LuaCost.h"

using namespace ROZUdeduz::Automation;

namespace {

TEST(LuaCost, PatternsArePricedAsTheirWorstCase) {
    const double cap = WORK_MAX / PATTERN_STEP_UNITS;
    const struct {
        const char* pattern;
        std::size_t length;
        double atLeast;
        double atMost;
        bool overCap;
    } cases[] = {
        // Anchored and plain: a few steps per item.
        {"^abc", 100000, 1, 10, false},
        {"abc", 1000, 1001, 5000, false},
        {"^(%w+): (.*)$", 500, 500.0 * 500, 500.0 * 500 * 10, false},
        // Every repeating item tries the rest of the pattern after each length it can take.
        {"a*b", 1000, 1e6, 1e7, false},
        {".-.-.-b", 1000, 1e12, 1e13, true},
        {"a*a*a*a*b", 300, 1e12, 1e13, true},
        // ? tries the rest twice.
        {"a?a?a?a?a?a?a?a?a?a?a?a?a?a?a?a?a?a?a?a?a?a?a?a?a?a?a?a?a?a?", 40, 1e9, 1e12, true},
        // %b scans to the end of the subject at each position; a back-reference compares as much.
        {"%b()", 5000, 5000.0 * 5000, 1e8, true},
        {"^%b()", 5000, 5000, 6000, false},
        {"(a*)%1b", 1000, 1e9, 1e10, true},
        {"%f[%w]%w+", 100, 100.0 * 100, 1e5, false},
        // A set costs its length per character.
        {"^[abcdefghij]+x", 1000, 1000.0 * 10, 1e7, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pattern);
        const double steps = patternSteps(c.pattern, c.length);
        EXPECT_GE(steps, c.atLeast);
        EXPECT_LE(steps, c.atMost);
        EXPECT_EQ(steps > cap, c.overCap) << steps;
        EXPECT_TRUE(std::isfinite(steps));
    }
}

TEST(LuaCost, GmatchAndGsubTryEveryPosition) {
    EXPECT_LT(patternSteps("^ab", 1000), 10);
    EXPECT_GT(patternSteps("^ab", 1000, true), 1000);
}

TEST(LuaCost, AHugePatternStaysFinite) {
    std::string pattern;
    for (int i = 0; i < 10000; ++i) pattern += ".-";
    EXPECT_TRUE(std::isfinite(patternSteps(pattern, 1 << 20)));
    EXPECT_GT(patternSteps(pattern, 1 << 20), WORK_MAX);
    EXPECT_TRUE(std::isfinite(patternSteps("[", 10)));
    EXPECT_TRUE(std::isfinite(patternSteps("%", 10)));
    EXPECT_TRUE(std::isfinite(patternSteps("[%", 10)));
    EXPECT_TRUE(std::isfinite(patternSteps("%f", 10)));
}

TEST(LuaCost, PlainFindAndFormat) {
    EXPECT_DOUBLE_EQ(plainFindSteps(3, 99), 400);
    EXPECT_LT(formatUnits("%d %s %5.2f", 20), 20000);
    std::string many;
    for (int i = 0; i < 100000; ++i) many += "%99.99f";
    EXPECT_GT(formatUnits(many, 0), WORK_MAX);
    EXPECT_LT(formatUnits("100%% of %d", 0), 4000);
}

}  // namespace
