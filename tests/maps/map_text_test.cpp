// Names as the maps and "systems.db" show them, and the list filter.
#include <gtest/gtest.h>

#include <string>

#include "Maps/MapText.h"

using namespace ROZUdeduz::Maps;

namespace {

TEST(MapText, EmptyNamesShowAsUnnamedOthersLiterally) {
    EXPECT_EQ(displayName(""), "(unnamed)");
    EXPECT_EQ(displayName("%s%n"), "%s%n");
    EXPECT_EQ(displayName(" "), " ");
    EXPECT_EQ(displayName(std::string("a\0b", 3)), std::string("a\0b", 3));
}

TEST(MapText, LongTextsAreCutBetweenCharacters) {
    const std::string euro = "\xE2\x82\xAC";  // three bytes
    const struct {
        std::string text;
        std::size_t max;
        std::string expected;
    } cases[] = {
        {"Sol", 10, "Sol"},
        {"Sol", 3, "Sol"},
        {"Sol", 2, "So"},
        {"Sol", 0, ""},
        {"ab" + euro + "c", 2, "ab"},
        {"ab" + euro + "c", 3, "ab"},  // inside the euro sign: back to its start
        {"ab" + euro + "c", 4, "ab"},
        {"ab" + euro + "c", 5, "ab" + euro},
        {euro + euro, 4, euro},
        {"\xF0\x9F\x9A\x80!", 3, ""},             // a four-byte character cannot be split
        {"\x80\x80\x80\x80\x80", 2, "\x80\x80"},  // not UTF-8: cut where asked
        {"a\x80\x80\x80\x80\x80", 4, "a\x80\x80\x80"},
    };
    for (const auto& c : cases) EXPECT_EQ(prefixAtCharBoundary(c.text, c.max), c.expected) << c.text << " / " << c.max;
}

TEST(NameFilter, SubstringIgnoringTheCaseOfLetters) {
    const struct {
        const char* filter;
        const char* name;
        bool matches;
    } cases[] = {
        {"", "Alpha", true},
        {"", "", true},
        {"alp", "Alpha", true},
        {"ALP", "alpha", true},
        {"PHA", "Alpha", true},
        {"lph", "Alpha Centauri", true},
        {"a c", "Alpha Centauri", true},
        {"ac", "Alpha Centauri", false},
        {"Alphas", "Alpha", false},
        {"x", "", false},
        {"%s", "100%S off", true},
        {"\xC3\xA9", "Caf\xC3\xA9", true},   // other bytes must match as they are
        {"\xC3\x89", "Caf\xC3\xA9", false},  // no case folding beyond ASCII
        {"[", "Ring [2]", true},
    };
    for (const auto& c : cases) {
        const NameFilter filter(c.filter);
        EXPECT_EQ(filter.matches(c.name), c.matches) << '"' << c.filter << "\" in \"" << c.name << '"';
        EXPECT_EQ(filter.active(), c.filter[0] != '\0');
    }
}

}  // namespace
