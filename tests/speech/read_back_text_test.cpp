// The read-back sentences (the character, the system's sites) from plain facts.
#include <gtest/gtest.h>

#include "Speech/ReadBackText.h"

using namespace ROZUdeduz::Speech;

// Covers the fallbacks: facts left at their defaults give a sentence of their own, an empty system
// name becomes "an unknown system", and experience of 0 is skipped, so mining is missing from the
// third result.
TEST(ReadBackText, CharacterSentences) {
    const struct {
        CharacterFacts facts;
        const char* said;
    } cases[] = {
        {{}, "No character yet."},
        {{"Vega", "", "", {{"combat", 0}}}, "Vega at an unknown system. Experience: none yet."},
        {{"Vega", "Sol", "Gate", {{"combat", 3}, {"mining", 0}, {"illegal trade", 1}}},
         "Vega at Sol, Gate. Experience: combat 3, illegal trade 1."},
    };
    for (const auto& c : cases) EXPECT_EQ(characterSentence(c.facts), c.said);
}

// Numbers start at 1, matching list order.
TEST(ReadBackText, SitesSentences) {
    EXPECT_EQ(sitesSentence("Sol", {}), "No sites known.");
    EXPECT_EQ(sitesSentence("", {"Gate"}), "Sites of this system: 1 Gate.");
    EXPECT_EQ(sitesSentence("Sol", {"Gate", "Belt"}), "Sites of Sol: 1 Gate, 2 Belt.");
}
