// The autopilot as a table: records and answers in, commands and rows out.
#include "Maps/Autopilot.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "SevenSystems.h"

using namespace ROZUdeduz::Maps;

namespace {

RouteGraph testMap() { return RouteGraph(orbitra_test::sevenSystems()); }

// Each value stands for one event the pilot can receive, and run() turns it into exactly one call.
// Answer and Refuse both end in answered() and differ only in the success flag and the server
// text.
enum class In { Go, Stop, Typed, Answer, Refuse, At, Kick, Lost };

// One event together with everything the pilot must return for it. An empty sent or row is a check
// in itself: it demands that no command is sent or that no row is written, so a step cannot leave
// its output unchecked.
struct Step {
    In in;
    std::string arg;     // go: the target; answers: the command answered; kick: the reason
    std::string system;  // where the player is (for At: where the record puts the player)
    std::string site;
    std::string sent;  // the command sent ("" none)
    std::string row;   // a text the rows must hold ("" no row at all)
};

// The steps share one pilot and build on each other, so removing or reordering a step changes what
// the later ones should expect.
struct Scenario {
    const char* what;
    std::vector<Step> steps;
};

// Flattens a command to the text form used in the table, so name "jump" with argument "Nomous"
// becomes "jump Nomous". No command gives an empty string, which is what Step::sent uses for
// silence. Since arguments are joined by single spaces, the text does not show where one argument
// ends and the next begins.
std::string commandText(const std::optional<Autopilot::Command>& command) {
    if (!command) return {};
    std::string out = command->name;
    for (const std::string& a : command->args) out += " " + a;
    return out;
}

// Plays one scenario on a fresh pilot and compares the output after every step. The checks are
// EXPECTs, so the scenario runs on after a mismatch; the first failing step is the one to look at,
// since later ones may fail only because of it.
void run(const Scenario& scenario) {
    const RouteGraph graph = testMap();
    Autopilot pilot;
    int n = 0;
    for (const Step& s : scenario.steps) {
        // Counted before use, so the step number in a failure message starts at 1, matching the
        // position in the scenario's list.
        ++n;
        // Each event carries the player's place, not only At. For an answer this is where the
        // player is when the answer arrives, which may be before or after the move itself.
        const Place here{s.system, s.site};
        Autopilot::Output out;
        // There is no default case: an In value added without a case here would leave out empty,
        // and a step expecting silence would then pass without calling the pilot.
        switch (s.in) {
            case In::Go: out = pilot.go(graph, s.arg, here); break;
            case In::Stop: out = pilot.stop(here); break;
            case In::Typed: out = pilot.typed(here); break;
            case In::Answer: out = pilot.answered(graph, s.arg, true, "ok", here); break;
            // This text comes back in the pilot's rows, so the refusal scenarios expect "(no such
            // lane)" even for a warp.
            case In::Refuse: out = pilot.answered(graph, s.arg, false, "no such lane", here); break;
            case In::At: out = pilot.located(graph, here); break;
            case In::Kick: out = pilot.kicked(here, s.arg); break;
            case In::Lost: out = pilot.disconnected(here); break;
        }
        std::string rows;
        // Joining the rows lets a step name a text from whichever row holds it. The separator
        // keeps an expected text from matching by accident across the end of one row and the start
        // of the next.
        for (const std::string& r : out.rows) rows += (rows.empty() ? "" : " / ") + r;
        EXPECT_EQ(commandText(out.send), s.sent) << scenario.what << ", step " << n;
        // Silence needs its own comparison, because find("") succeeds on every string and would
        // accept unexpected rows.
        if (s.row.empty()) {
            EXPECT_EQ(rows, "") << scenario.what << ", step " << n;
        } else {
            EXPECT_NE(rows.find(s.row), std::string::npos) << scenario.what << ", step " << n << ": " << rows;
        }
        // Caps the output of a single event at two rows, even where the step's expected text is
        // found.
        EXPECT_LE(out.rows.size(), 2u) << scenario.what << ", step " << n;
    }
}

// Both ways from Nomous to Zeris, by Ortoia or by Kappa, take 3 jumps, so the expected rows also
// fix that Ortoia is chosen first. When that jump is refused, the new route by Kappa therefore
// still counts 3 jumps. The next command goes out only after both the answer and the arrival, in
// either order. The target outlives a pause, stop, kick or lost connection, so a go without a name
// continues; after arrival it has nothing to continue.
TEST(Autopilot, TableOfTrips) {
    // These must match the "<system> Gate" names built by sevenSystems(). Starting at SS makes the
    // pilot warp to the gate first, while starting at a gate makes it jump at once.
    const std::string SS = "Sol Station", SG = "Sol Gate", NG = "Nomous Gate", OG = "Ortoia Gate", BG = "Besuor Gate", ZG = "Zeris Gate";
    const Scenario scenarios[] = {
        {"a whole trip: warp to the gate, then one jump per hop, each after its answer and its arrival",
         {
             {In::Go, "zeris", "Sol", SS, "warp Sol Gate", "engaged to Zeris, 4 jumps: Nomous, Ortoia, Besuor, Zeris."},
             {In::At, "", "Sol", SG, "", ""},  // there, but not answered yet
             {In::Answer, "warp", "Sol", SG, "jump Nomous", ""},
             {In::Answer, "jump", "Sol", SG, "", ""},  // answered, not there yet
             {In::At, "", "Sol", SG, "", ""},          // a record from before the jump
             {In::At, "", "Nomous", NG, "jump Ortoia", "1 of 4 jumps, next Ortoia"},
             {In::At, "", "Ortoia", OG, "", ""},          // the record first this time
             {In::Answer, "look", "Ortoia", OG, "", ""},  // someone else's answer
             {In::Answer, "jump", "Ortoia", OG, "jump Besuor", "2 of 4 jumps, next Besuor"},
             {In::Answer, "jump", "Ortoia", OG, "", ""},
             {In::At, "", "Besuor", BG, "jump Zeris", "3 of 4 jumps, next Zeris"},
             {In::Answer, "jump", "Besuor", BG, "", ""},
             {In::At, "", "Zeris", ZG, "", "arrived at Zeris after 4 jumps."},
             {In::At, "", "Zeris", ZG, "", ""},
             {In::Go, "", "Zeris", ZG, "", "no trip to continue"},
         }},
        {"a typed command pauses it; go resumes from where the player is",
         {
             {In::Go, "Zeris", "Nomous", NG, "jump Ortoia", "engaged to Zeris, 3 jumps"},
             {In::Typed, "", "Nomous", NG, "", "paused at Nomous for your command; go resumes the trip to Zeris."},
             {In::Typed, "", "Nomous", NG, "", ""},  // one row
             {In::Answer, "jump", "Nomous", NG, "", ""},
             {In::At, "", "Ortoia", OG, "", "1 of 3 jumps, next Besuor"},  // counted, nothing sent while paused
             {In::Go, "", "Ortoia", OG, "jump Besuor", "continuing to Zeris, 2 jumps left: Besuor, Zeris."},
             {In::Answer, "jump", "Ortoia", OG, "", ""},
             {In::At, "", "Besuor", BG, "jump Zeris", "2 of 3 jumps"},
         }},
        {"resumed before the answer came: the answer is waited for",
         {
             {In::Go, "Zeris", "Nomous", NG, "jump Ortoia", "engaged"},
             {In::Typed, "", "Nomous", NG, "", "paused"},
             {In::Go, "", "Nomous", NG, "", "continuing to Zeris"},
             {In::Answer, "jump", "Nomous", NG, "", ""},
             {In::At, "", "Ortoia", OG, "jump Besuor", "1 of 3 jumps"},
         }},
        {"moved by hand while paused: planned again from there",
         {
             {In::Go, "Zeris", "Sol", SG, "jump Nomous", "4 jumps"},
             {In::Typed, "", "Sol", SG, "", "paused"},
             {In::Answer, "jump", "Sol", SG, "", ""},
             {In::At, "", "Nomous", NG, "", "1 of 4 jumps"},
             {In::At, "", "Kappa", "Kappa Gate", "", ""},  // the player jumped to Kappa by hand
             {In::Go, "", "Kappa", "Kappa Gate", "jump Besuor", "continuing to Zeris, 2 jumps left: Besuor, Zeris."},
         }},
        {"a refused jump: the lane avoided, planned again once; a second refusal stops it",
         {
             {In::Go, "Zeris", "Nomous", NG, "jump Ortoia", "3 jumps"},
             {In::Refuse, "jump", "Nomous", NG, "jump Kappa", "the jump to Ortoia was refused (no such lane); new route, 3 jumps: Kappa"},
             {In::Refuse, "jump", "Nomous", NG, "", "stopped at Nomous: the jump to Kappa was refused (no such lane)."},
             {In::Answer, "jump", "Nomous", NG, "", ""},
         }},
        {"a refusal with no way round stops it at once",
         {
             {In::Go, "Sol", "Nomous", NG, "jump Sol", "1 jump"},
             {In::Refuse, "jump", "Nomous", NG, "", "stopped at Nomous: the jump to Sol was refused (no such lane) and no other route"},
         }},
        {"a refused warp stops it",
         {
             {In::Go, "Nomous", "Sol", SS, "warp Sol Gate", "1 jump"},
             {In::Refuse, "warp", "Sol", SS, "", "stopped at Sol: the warp to Sol Gate was refused (no such lane)."},
         }},
        {"a kick stops it; after the next login go continues",
         {
             {In::Go, "Zeris", "Nomous", NG, "jump Ortoia", "engaged"},
             {In::Kick, "Server restart.", "Nomous", NG, "", "stopped at Nomous: kicked (Server restart.)."},
             {In::At, "", "Nomous", NG, "", "the trip to Zeris was cut off; go continues it."},
             {In::At, "", "Nomous", NG, "", ""},
             {In::Go, "", "Nomous", NG, "jump Ortoia", "continuing to Zeris, 3 jumps left"},
         }},
        {"a lost connection stops it; after the reconnect go continues from where the player is",
         {
             {In::Go, "Zeris", "Nomous", NG, "jump Ortoia", "engaged"},
             {In::Lost, "", "Nomous", NG, "", "stopped at Nomous: the connection was lost; go continues to Zeris once connected."},
             {In::Lost, "", "Nomous", NG, "", ""},
             {In::At, "", "Ortoia", "Ortoia Gate", "", "cut off; go continues it."},  // the jump did happen
             {In::Go, "", "Ortoia", OG, "jump Besuor", "2 jumps left"},
         }},
        {"stop: nothing more is sent, not even when the answer comes",
         {
             {In::Go, "Zeris", "Nomous", NG, "jump Ortoia", "engaged"},
             {In::Stop, "", "Nomous", NG, "", "stopped at Nomous on your stop; go continues to Zeris."},
             {In::Answer, "jump", "Nomous", NG, "", ""},
             {In::At, "", "Ortoia", OG, "", "1 of 3 jumps"},
             {In::Stop, "", "Ortoia", OG, "", "not engaged."},
             {In::Go, "zeris", "Ortoia", OG, "jump Besuor", "continuing to Zeris"},
         }},
        {"nothing to do",
         {
             {In::Go, "Atlantis", "Sol", SG, "", "there is no system called 'Atlantis'."},
             {In::Go, "Sol", "Sol", SG, "", "you are already in Sol."},
             {In::Go, "Exile", "Sol", SG, "", "no route leads to Exile from Sol."},
             {In::Go, "Zeris", "", "", "", "where you are is not known yet"},
             {In::Typed, "", "Sol", SG, "", ""},
             {In::Answer, "jump", "Sol", SG, "", ""},
         }},
    };
    // Every scenario gets its own pilot and graph, so no refused lane or unfinished trip carries
    // over to the next one.
    for (const Scenario& s : scenarios) run(s);
}

// Follows state() and progress() through one trip that never leaves Sol, so the jump count stays
// at 0 throughout.
TEST(Autopilot, ProgressWhileEngaged) {
    const RouteGraph graph = testMap();
    Autopilot pilot;
    EXPECT_EQ(pilot.progress(), "");
    // Starting at the gate needs no warp, so the state goes straight to Jumping.
    pilot.go(graph, "Zeris", {"Sol", "Sol Gate"});
    EXPECT_EQ(pilot.state(), Autopilot::State::Jumping);
    // The count rises on arrival, not on sending: the jump to Nomous is already on its way, yet 0
    // of 4 are done.
    EXPECT_EQ(pilot.progress(), "0 of 4 jumps, next Nomous");
    pilot.typed({"Sol", "Sol Gate"});
    EXPECT_EQ(pilot.state(), Autopilot::State::Paused);
    EXPECT_EQ(pilot.progress(), "0 of 4 jumps, next Nomous (paused)");
    // A new trip from Sol Station would begin with a warp, but the jump sent before the pause is
    // still unanswered, so resuming returns to waiting for it.
    pilot.go(graph, "", {"Sol", "Sol Station"});
    EXPECT_EQ(pilot.state(), Autopilot::State::Jumping);  // still waiting for the jump's answer
    pilot.stop({"Sol", "Sol Gate"});
    EXPECT_EQ(pilot.state(), Autopilot::State::Idle);
    // The target is kept after a stop; a later go without a name depends on it.
    EXPECT_EQ(pilot.target(), "Zeris");
}

}  // namespace
