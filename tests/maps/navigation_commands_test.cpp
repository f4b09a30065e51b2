// The trips and the map memory as the client drives them, without a window: the commands as a
// table (rows and commands out), bookmarks kept across a restart, a whole trip with its arrival
// told to automation, a send the limits hold back, and the routes automation asks for.
#include <gtest/gtest.h>

#include <sstream>

#include "Maps/NavigationCommands.h"
#include "SevenSystems.h"
#include "support/TempDir.h"

using namespace ROZUdeduz::Maps;
using ROZUdeduz::Core::SystemInformation;

namespace {

using Strings = std::vector<std::string>;

struct Rig {
    Strings rows;    // "who: text"
    Strings sent;    // "name args"
    Strings events;  // "event system | row"
    int changes = 0;
    bool sendsAllowed = true;
    NavigationCommands nav{{[this](const std::string& who, const std::string& text) { rows.push_back(who + ": " + text); },
                            [this](const std::string& name, const Strings& args) {
                                if (!sendsAllowed) return false;
                                std::string text = name;
                                for (const std::string& a : args) text += " " + a;
                                sent.push_back(text);
                                return true;
                            },
                            [this] { ++changes; },
                            [this](const std::string& event, const std::string& system, const std::string& row) {
                                events.push_back(event + " " + system + " | " + row);
                            }}};
    Rig() { nav.setUniverse(orbitra_test::sevenSystems()); }

    // A line as typed: its first word (the command's name) and the words after it.
    bool type(const std::string& line, const Place& here) {
        std::istringstream words(line);
        std::string name, word;
        words >> name;
        Strings args;
        while (words >> word) args.push_back(word);
        return nav.command(name, args, line, here);
    }
    void clear() {
        rows.clear();
        sent.clear();
        events.clear();
    }
};

TEST(NavigationCommands, CommandsAsATable) {
    const Place atStation{"Sol", "Sol Station"};
    const struct {
        Strings lines;  // the last one is checked
        bool handled;
        Strings rows;
        Strings sent;
    } cases[] = {
        {{"route Zeris"}, true, {"Route to Zeris: 4 jumps: Nomous, Ortoia, Besuor, Zeris"}, {}},
        {{"route Exile"}, true, {"Route to Exile: unreachable: no lanes lead there from Sol."}, {}},
        {{"#go Zeris"}, true, {"Autopilot: engaged to Zeris, 4 jumps: Nomous, Ortoia, Besuor, Zeris."}, {"warp Sol Gate"}},
        {{"stop"}, true, {"Autopilot: not engaged."}, {}},
        {{"#bookmark zeris"}, true, {"#bookmark: Bookmarked Zeris."}, {}},
        {{"#bookmark Zeris", "#bookmark Zeris"}, true, {"#bookmark: Zeris is bookmarked already."}, {}},
        {{"#bookmark Zeris", "#bookmark Kappa", "#bookmark"}, true, {"#bookmark: Bookmarks: Kappa, Zeris."}, {}},
        {{"#bookmark"}, true, {"#bookmark: No bookmarks; #bookmark <system> adds one."}, {}},
        {{"#bookmark Zeris", "#unbookmark Zeris"}, true, {"#unbookmark: Bookmark on Zeris removed."}, {}},
        {{"#unbookmark Zeris"}, true, {"#unbookmark: Zeris is not bookmarked."}, {}},
        {{"#unbookmark"}, true, {"#unbookmark: Usage: #unbookmark <system>"}, {}},
        {{"#bookmark Nowhere"}, true, {"#bookmark: There is no system called 'Nowhere'."}, {}},
        {{"#note Ortoia pirates at the belt"}, true, {"#note: Noted on Ortoia."}, {}},
        {{"#note Ortoia pirates", "#note ortoia"}, true, {"Note on Ortoia: pirates"}, {}},
        {{"#mapimport"}, true, {"#mapimport: Usage: #mapimport <file>"}, {}},
        {{"look"}, false, {}, {}},
        {{"#alias"}, false, {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.lines.back());
        Rig rig;
        for (std::size_t i = 0; i + 1 < c.lines.size(); ++i) rig.type(c.lines[i], atStation);
        rig.clear();
        EXPECT_EQ(rig.type(c.lines.back(), atStation), c.handled);
        EXPECT_EQ(rig.rows, c.rows);
        EXPECT_EQ(rig.sent, c.sent);
    }
}

TEST(NavigationCommands, ATripTellsAutomationOfItsArrivalAndTheMapRemembersIt) {
    orbitra_test::TempDir data;
    const NavigationCommands::Character who{"127.0.0.1", 4000, "miner"};
    Rig rig;
    Place here{"Sol", "Sol Gate"};
    rig.nav.located(here, who, data.path(), 100);
    rig.type("#bookmark Besuor", here);
    rig.clear();
    rig.type("go Ortoia", here);
    ASSERT_EQ(rig.sent, Strings{"jump Nomous"});
    rig.nav.answered("jump", true, "ok", here);
    here = {"Nomous", "Nomous Gate"};
    rig.nav.located(here, who, data.path(), 110);
    ASSERT_EQ(rig.sent, (Strings{"jump Nomous", "jump Ortoia"}));
    EXPECT_TRUE(rig.events.empty());
    here = {"Ortoia", "Ortoia Gate"};
    rig.nav.located(here, who, data.path(), 120);  // the record before the answer
    rig.nav.answered("jump", true, "ok", here);
    EXPECT_EQ(rig.events, Strings{"arrived Ortoia | Autopilot: arrived at Ortoia after 2 jumps."});
    EXPECT_EQ(rig.sent.size(), 2u);

    // A restart: the same character's memory holds the visits, the lanes and the bookmark.
    Rig again;
    again.nav.located(here, who, data.path(), 200);
    EXPECT_TRUE(again.nav.memory().visited("Nomous"));
    EXPECT_TRUE(again.nav.memory().travelled("Sol", "Nomous"));
    ASSERT_NE(again.nav.memory().system("Besuor"), nullptr);
    EXPECT_TRUE(again.nav.memory().system("Besuor")->bookmark);
    // Another character's is another file.
    again.nav.located(here, {"127.0.0.1", 4000, "trader"}, data.path(), 300);
    EXPECT_FALSE(again.nav.memory().visited("Nomous"));
}

// A replay keeps its memory for the run only; seeking back to the start forgets what it made, so
// the map shows no visit or lane the replay has not reached again. A saved memory is never reset.
TEST(NavigationCommands, StartingTheWorldAgainForgetsOnlyAMemoryKeptForTheRun) {
    const NavigationCommands::Character who{"127.0.0.1", 4000, "miner"};
    orbitra_test::TempDir data;
    for (const bool saved : {false, true}) {
        SCOPED_TRACE(saved ? "saved memory" : "memory for this run");
        const std::filesystem::path dir = saved ? data.path() : std::filesystem::path();
        Rig rig;
        rig.nav.located({"Sol", "Sol Gate"}, who, dir, 100);
        rig.nav.located({"Nomous", "Nomous Gate"}, who, dir, 110);
        ASSERT_TRUE(rig.nav.memory().travelled("Sol", "Nomous"));
        rig.nav.forgetPlace();
        EXPECT_EQ(rig.nav.memory().visited("Nomous"), saved);
        EXPECT_EQ(rig.nav.memory().travelled("Sol", "Nomous"), saved);
        rig.nav.located({"Sol", "Sol Gate"}, who, dir, 120);
        EXPECT_TRUE(rig.nav.memory().visited("Sol"));
        EXPECT_FALSE(rig.nav.memory().travelled("Nomous", "Sol")) << "the first place after the start is no lane";
    }
}

TEST(NavigationCommands, ASendTheLimitsHoldBackStopsTheTrip) {
    Rig rig;
    const Place here{"Sol", "Sol Gate"};
    rig.sendsAllowed = false;
    rig.type("go Zeris", here);
    EXPECT_TRUE(rig.sent.empty());
    ASSERT_EQ(rig.events.size(), 1u);
    EXPECT_EQ(rig.events[0].rfind("autopilot_stopped Sol | Autopilot: stopped at Sol: 'jump Nomous' was held back", 0), 0u)
        << rig.events[0];
    EXPECT_FALSE(rig.nav.navigator().autopilot().engaged());
    // `go` continues once sends are allowed again.
    rig.sendsAllowed = true;
    rig.clear();
    rig.nav.engage("", here);
    EXPECT_EQ(rig.sent, Strings{"jump Nomous"});
}

TEST(NavigationCommands, RoutesForAutomation) {
    Rig rig;
    const struct {
        const char* to;
        Place here;
        std::optional<Strings> route;
        const char* error;
    } cases[] = {
        {"zeris", {"Sol", ""}, Strings{"Nomous", "Ortoia", "Besuor", "Zeris"}, ""},
        {"Sol", {"Sol", ""}, Strings{}, ""},
        {"Exile", {"Sol", ""}, std::nullopt, "no lanes lead to Exile from Sol"},
        {"Nowhere", {"Sol", ""}, std::nullopt, "there is no system called 'Nowhere'"},
        {"Zeris", {"", ""}, std::nullopt, "where you are is not known yet"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.to);
        std::string error;
        EXPECT_EQ(rig.nav.route(c.to, c.here, error), c.route);
        EXPECT_EQ(error, c.error);
    }
    EXPECT_TRUE(rig.rows.empty());  // a question, not a plot
    EXPECT_TRUE(rig.nav.navigator().plotted().empty());
}

}  // namespace
