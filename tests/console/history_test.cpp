// LineHistory: the storing rules, the Up/Down prefix walk and the Ctrl-R reverse search, each as
// a table of key presses and what the field should show after each.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "Console/LineHistory.h"

using ROZUdeduz::Console::HISTORY_MAX_LINES;
using ROZUdeduz::Console::LineHistory;

namespace {

// The lines go in oldest first: the last element is the newest, the one an Up from an empty field
// shows first. They enter through replaceAll(), so a table's history does not depend on what add()
// would accept.
LineHistory historyOf(const std::vector<std::string>& lines) {
    LineHistory history;
    history.replaceAll(lines);
    return history;
}

// Copies the stored lines into a plain vector, so a test can compare the whole history, order
// included, with a literal list.
std::vector<std::string> linesOf(const LineHistory& history) { return {history.lines().begin(), history.lines().end()}; }

TEST(LineHistory, StoringRules) {
    struct Step {
        std::string line;
        bool stored;
    };
    // The steps share one history, so each result depends on the line stored last. "Mine" after
    // "mine" is stored because case counts, and the last "mine" because "scan" came between. A
    // leading space keeps a line out, a leading tab does not.
    const std::vector<Step> steps = {
        {"", false},    {" secret", false}, {"mine", true}, {"mine", false},  // a repeat of the line just before
        {"Mine", true}, {"mine ", true},    {"scan", true}, {"mine", true},   // not a repeat of the line just before
        {"  x", false}, {"\tx", true},
    };
    LineHistory history;
    for (const Step& step : steps) EXPECT_EQ(history.add(step.line), step.stored) << '"' << step.line << '"';
    EXPECT_EQ(linesOf(history), (std::vector<std::string>{"mine", "Mine", "mine ", "scan", "mine", "\tx"}));
}

TEST(LineHistory, KeepsTheNewestLinesUpToItsCapacity) {
    LineHistory history;
    for (std::size_t i = 0; i <= HISTORY_MAX_LINES; ++i) history.add("line " + std::to_string(i));
    ASSERT_EQ(history.lines().size(), HISTORY_MAX_LINES);
    EXPECT_EQ(history.lines().front(), "line 1");
    EXPECT_EQ(history.lines().back(), "line 1000");

    std::vector<std::string> loaded;
    for (int i = 0; i < 1500; ++i) loaded.push_back("loaded " + std::to_string(i));
    // Replaces the full history instead of adding to it, and trims from the old end: of 1500 lines
    // the first 500 go, so "loaded 500" becomes the oldest.
    history.replaceAll(loaded);
    ASSERT_EQ(history.lines().size(), HISTORY_MAX_LINES);
    EXPECT_EQ(history.lines().front(), "loaded 500");
    EXPECT_EQ(history.lines().back(), "loaded 1499");
}

// 'U' is Up (older() with the field's text), 'D' is Down (newer()); `shown` is what the call
// returns (nullopt: the field keeps its text).
struct Key {
    char key;
    std::optional<std::string> shown;
};

struct WalkCase {
    const char* name;
    std::vector<std::string> history;
    // Passed unchanged to every older() call of the case, even while a recalled line would be on
    // show, so it stands for what was typed before the walk.
    std::string field;
    std::vector<Key> keys;
    // True only if the keys leave a recalled line on show. A Down past the newest match ends the
    // walk, and an Up that finds nothing at the start never begins one.
    bool walkingAtEnd;
};

TEST(LineHistory, UpAndDownWalk) {
    // "mine" is stored twice with other lines between, so an empty prefix visits it twice. The
    // seventh Up finds nothing older and stays on the oldest line, which is why the next Down
    // gives "scan" and not "mine".
    const std::vector<std::string> commands = {"mine", "scan", "move 1 2", "mine", "move 3 4", "say hi"};
    const std::vector<WalkCase> cases = {
        {"an empty field visits every line, newest first",
         commands,
         "",
         {{'U', "say hi"},
          {'U', "move 3 4"},
          {'U', "mine"},
          {'U', "move 1 2"},
          {'U', "scan"},
          {'U', "mine"},
          {'U', std::nullopt},
          {'D', "scan"},
          {'D', "move 1 2"}},
         true},
        {"typed text is the prefix, and Down past the newest restores it",
         commands,
         "mo",
         {{'U', "move 3 4"}, {'U', "move 1 2"}, {'U', std::nullopt}, {'D', "move 3 4"}, {'D', "mo"}, {'D', std::nullopt}},
         false},
        {"Down past the newest with an empty field restores the empty field", commands, "", {{'U', "say hi"}, {'D', ""}}, false},
        {"no match leaves the field and starts no walk", commands, "zz", {{'U', std::nullopt}, {'D', std::nullopt}}, false},
        {"consecutive equal matches are visited once",
         {"mine", "scan", "mine", "mine x", "mine"},
         "mi",
         {{'U', "mine"}, {'U', "mine x"}, {'U', "mine"}, {'U', std::nullopt}, {'D', "mine x"}, {'D', "mine"}, {'D', "mi"}},
         false},
        {"a line equal to the field is not visited",
         {"mine", "mine 1", "mine"},
         "mine",
         {{'U', "mine 1"}, {'U', std::nullopt}, {'D', "mine"}},
         false},
        {"Down without a walk does nothing", commands, "", {{'D', std::nullopt}}, false},
        {"an empty history has nothing to recall", {}, "", {{'U', std::nullopt}}, false},
    };
    for (const WalkCase& c : cases) {
        SCOPED_TRACE(c.name);
        LineHistory history = historyOf(c.history);
        for (std::size_t i = 0; i < c.keys.size(); ++i) {
            const Key& k = c.keys[i];
            // newer() takes no text, so the history itself must remember what the field held when
            // the walk began: in the "mo" case the second Down gives back "mo".
            const auto shown = k.key == 'U' ? history.older(c.field) : history.newer();
            EXPECT_EQ(shown, k.shown) << "key " << i << " (" << k.key << ")";
        }
        EXPECT_EQ(history.walking(), c.walkingAtEnd);
        EXPECT_EQ(linesOf(history), c.history);  // a walk never changes what is stored
    }
}

TEST(LineHistory, EditingOrSubmittingEndsTheWalk) {
    LineHistory history = historyOf({"move 1 2", "move 3 4", "scan"});
    auto recalled = history.older("move");
    // Must be an ASSERT, as the next line dereferences the result and an empty optional there
    // would be undefined behaviour.
    ASSERT_EQ(recalled, "move 3 4");
    recalled->append(" 5");  // the player edits the recalled line
    history.endWalk();
    EXPECT_FALSE(history.walking());
    // The next Up starts a new walk with the edited text as its prefix.
    EXPECT_EQ(history.older(*recalled), std::nullopt);
    // The failed Up just before started no walk, so this call's own text is the prefix. It passes
    // over "scan" and "move 3 4", and leaves a walk open for add() to end.
    EXPECT_EQ(history.older("move 1"), "move 1 2");

    EXPECT_TRUE(history.add(*recalled));  // submitting ends the walk too
    EXPECT_FALSE(history.walking());
    EXPECT_EQ(linesOf(history), (std::vector<std::string>{"move 1 2", "move 3 4", "scan", "move 3 4 5"}));
    EXPECT_EQ(history.older(""), "move 3 4 5");
}

// 'Q' sets the query to `text`, 'R' is Ctrl-R again; `match` is the found line afterwards.
struct SearchStep {
    char action;
    // Read only for 'Q'; an 'R' step leaves it empty.
    std::string text;
    std::optional<std::string> match;
    // Not simply the absence of a match: an empty query has no match either, yet does not count as
    // failing.
    bool failing = false;
};

struct SearchCase {
    const char* name;
    std::vector<std::string> history;
    std::vector<SearchStep> steps;
    bool accept;  // Enter, else Ctrl-G
    // What ending the search hands back for the field: the line on show when accepted, or the
    // starting draft when cancelled or when no match is on show.
    std::string result;
};

TEST(LineHistory, ReverseSearch) {
    // The search keeps its place between steps. After "s" and Ctrl-R it stands on "scan", so "sa"
    // fails although the newer "say MINE" contains it, and going back to "s" shows "scan" again.
    // Ctrl-R with nothing older, as on "Mine 1", keeps the match and does not fail.
    const std::vector<std::string> commands = {"Mine 1", "scan", "mine 2", "say MINE", "move"};
    const std::vector<SearchCase> cases = {
        {"newest match first, older ones on Ctrl-R, case-insensitive",
         commands,
         {{'Q', "mine", "say MINE"}, {'R', "", "mine 2"}, {'R', "", "Mine 1"}, {'R', "", "Mine 1"}},
         true,
         "Mine 1"},
        {"a match anywhere in the line", commands, {{'Q', "OVE", "move"}}, true, "move"},
        {"a growing query searches on from the line on show",
         commands,
         {{'Q', "m", "move"}, {'Q', "mi", "say MINE"}, {'Q', "min", "say MINE"}, {'Q', "mine 1", "Mine 1"}},
         true,
         "Mine 1"},
        {"a query with no match at or older than the line on show fails; taking a letter back finds it again",
         commands,
         {{'Q', "s", "say MINE"}, {'R', "", "scan"}, {'Q', "sa", std::nullopt, true}, {'Q', "s", "scan"}, {'Q', "sa", std::nullopt, true}},
         true,
         "draft"},
        {"Ctrl-G cancels and restores the draft", commands, {{'Q', "mine", "say MINE"}, {'R', "", "mine 2"}}, false, "draft"},
        {"an empty query has no match and does not fail",
         commands,
         {{'Q', "", std::nullopt}, {'Q', "zzz", std::nullopt, true}, {'Q', "", std::nullopt}},
         true,
         "draft"},
        {"Ctrl-R skips a line equal to the one on show", {"mine", "scan", "mine"}, {{'Q', "mi", "mine"}, {'R', "", "mine"}}, true, "mine"},
        {"nothing stored: every query fails", {}, {{'Q', "m", std::nullopt, true}, {'R', "", std::nullopt, true}}, false, "draft"},
    };
    for (const SearchCase& c : cases) {
        SCOPED_TRACE(c.name);
        LineHistory history = historyOf(c.history);
        history.startSearch("draft");
        EXPECT_TRUE(history.searching());
        // Starting a search shows nothing until a query is set or Ctrl-R is pressed.
        EXPECT_EQ(history.searchMatch(), std::nullopt);
        for (std::size_t i = 0; i < c.steps.size(); ++i) {
            const SearchStep& s = c.steps[i];
            if (s.action == 'Q')
                history.setSearchQuery(s.text);
            else
                history.searchOlder();
            EXPECT_EQ(history.searchMatch(), s.match) << "step " << i;
            EXPECT_EQ(history.searchFailed(), s.failing) << "step " << i;
        }
        // Only the chosen call runs. Either one must end the search and clear the failed state,
        // even when the last step was failing, and leave the stored lines alone.
        EXPECT_EQ(c.accept ? history.acceptSearch() : history.cancelSearch(), c.result);
        EXPECT_FALSE(history.searching());
        EXPECT_FALSE(history.searchFailed());
        EXPECT_EQ(linesOf(history), c.history);
    }
}

TEST(LineHistory, SearchAgainTakesUpThePreviousQuery) {
    LineHistory history = historyOf({"scan 1", "mine", "scan 2"});
    history.startSearch("");
    history.setSearchQuery("scan");
    EXPECT_EQ(history.acceptSearch(), "scan 2");

    history.startSearch("typed");
    // The new search begins without a match, so this first call takes up the kept query "scan" and
    // shows its newest match. Only the second call moves on, past "mine" to "scan 1".
    history.searchOlder();  // Ctrl-R Ctrl-R
    EXPECT_EQ(history.searchQuery(), "scan");
    EXPECT_EQ(history.searchMatch(), "scan 2");
    history.searchOlder();
    EXPECT_EQ(history.searchMatch(), "scan 1");
}

TEST(LineHistory, SearchAndWalkEndEachOther) {
    LineHistory history = historyOf({"mine", "scan"});
    ASSERT_EQ(history.older(""), "scan");
    history.startSearch("scan");
    EXPECT_FALSE(history.walking());
    // Puts "mine" on show, so the checks after add() prove that a found match is dropped, not that
    // there was none.
    history.setSearchQuery("mi");
    EXPECT_TRUE(history.add("mine 2"));  // submitting leaves the search
    EXPECT_FALSE(history.searching());
    EXPECT_EQ(history.searchMatch(), std::nullopt);
    // Neither the draft "scan" nor the match "mine" outlives the search that add() ended.
    EXPECT_EQ(history.acceptSearch(), "");  // not searching: nothing to accept
}

}  // namespace
