// Automation and the client's trips: #go and #stop, orbitra.route, orbitra.go and orbitra.stop
// reaching the trips (and what they return), the autopilot's arrivals and stops as the scripts'
// events and as rows the triggers see, and the autopilot's sends counted against automation's limits.
#include <gtest/gtest.h>

#include "AutomationTestSupport.h"

using namespace ROZUdeduz::Automation;
using orbitra_test::EngineRig;

namespace {

using Strings = std::vector<std::string>;

// A rig whose trips are recorded: the route to Zeris is Nomous, Ortoia, Zeris; Sol is where the
// player is; every other system is unknown. A stop tells of itself at once, as the client's does.
struct TripsRig : EngineRig {
    Strings calls;
    TripsRig() {
        engine.setTrips({[this](const std::string& to, std::string& error) -> std::optional<Strings> {
                             calls.push_back("route " + to);
                             if (to == "Zeris" || to == "zeris") return Strings{"Nomous", "Ortoia", "Zeris"};
                             if (to == "Sol") return Strings{};
                             error = "there is no system called '" + to + "'";
                             return std::nullopt;
                         },
                         [this](const std::string& to) { calls.push_back("go " + to); },
                         [this] {
                             calls.push_back("stop");
                             engine.tripEvent("autopilot_stopped", "Sol", "Autopilot: stopped at Sol on your stop.");
                         }});
    }
};

TEST(AutomationTrips, HooksReachTheTripsAndReturnTheirValues) {
    const struct {
        Strings lines;
        Strings calls;
        Strings rows;  // rows after the lines (definitions' rows left out)
    } cases[] = {
        {{"#go Zeris"}, {"go Zeris"}, {}},
        {{"#go"}, {"go "}, {}},
        {{"#stop"}, {"stop"}, {}},
        {{"#stop now"}, {}, {"Automation: usage: #stop"}},
        {{"#alias {trip} {#go %1}", "trip Ortoia"}, {"go Ortoia"}, {}},
        {{"#lua orbitra.go('Zeris')"}, {"go Zeris"}, {}},
        {{"#lua orbitra.go()"}, {"go "}, {}},
        {{"#lua orbitra.stop()"}, {"stop"}, {}},
        {{"#lua local r = orbitra.route('zeris'); orbitra.echo(#r .. ' ' .. table.concat(r, ','))"},
         {"route zeris"},
         {"Echo: 3 Nomous,Ortoia,Zeris"}},
        {{"#lua orbitra.echo(#orbitra.route('Sol'))"}, {"route Sol"}, {"Echo: 0"}},
        {{"#lua orbitra.echo(select(2, pcall(orbitra.go, string.rep('x', 2000))))"}, {}, {"Echo: a system's name is at most 1000 bytes"}},
        {{"#lua local r, why = orbitra.route('Nowhere'); orbitra.echo(tostring(r) .. ': ' .. why)"},
         {"route Nowhere"},
         {"Echo: nil: there is no system called 'Nowhere'"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.lines.back());
        TripsRig rig;
        for (std::size_t i = 0; i + 1 < c.lines.size(); ++i) rig.type(c.lines[i]);
        rig.clear();
        rig.type(c.lines.back());
        EXPECT_EQ(rig.calls, c.calls);
        EXPECT_EQ(rig.rows, c.rows);
        EXPECT_TRUE(rig.sent.empty());
    }
    // Without trips (a client that has none) each says so instead.
    EngineRig bare;
    bare.type("#go Zeris");
    bare.type("#lua local r, why = orbitra.route('Zeris'); orbitra.echo(why)");
    EXPECT_EQ(bare.rows, (Strings{"Automation: trips are not available in this client", "Echo: trips are not available in this client"}));
}

TEST(AutomationTrips, ArrivalsAndStopsReachScriptsAndTriggers) {
    TripsRig rig;
    rig.type("#lua orbitra.on('arrived', function(system, row) orbitra.echo('arrived in ' .. system .. ' / ' .. row) end)");
    rig.type("#lua orbitra.on('autopilot_stopped', function(system) orbitra.echo('stopped in ' .. system) end)");
    rig.type("#trigger {^Autopilot: stopped at (\\w+)} {say stuck in %1}");
    rig.clear();
    rig.engine.tripEvent("arrived", "Zeris", "Autopilot: arrived at Zeris after 3 jumps.");
    EXPECT_EQ(rig.rows, Strings{"Echo: arrived in Zeris / Autopilot: arrived at Zeris after 3 jumps."});
    EXPECT_TRUE(rig.sent.empty());
    rig.clear();
    rig.engine.tripEvent("autopilot_stopped", "Ortoia", "Autopilot: stopped at Ortoia: the jump to Besuor was refused (no).");
    EXPECT_EQ(rig.rows, Strings{"Echo: stopped in Ortoia"});
    EXPECT_EQ(rig.sent, Strings{"say stuck in Ortoia"});

    // A stop that comes of a script's own call is told once that call has ended.
    rig.clear();
    rig.type("#lua orbitra.stop(); orbitra.echo('after the stop')");
    EXPECT_EQ(rig.rows, (Strings{"Echo: after the stop", "Echo: stopped in Sol"}));
    EXPECT_EQ(rig.sent, Strings{"say stuck in Sol"});

    // Paused automation hears nothing.
    rig.type("#pause");
    rig.clear();
    rig.engine.tripEvent("arrived", "Zeris", "Autopilot: arrived at Zeris after 3 jumps.");
    EXPECT_TRUE(rig.rows.empty());
    EXPECT_TRUE(rig.sent.empty());
}

TEST(AutomationTrips, TheAutopilotsSendsShareAutomationsLimits) {
    EngineRig rig;
    rig.type("#trigger {^go} {say 1;say 2;say 3;say 4;say 5}");
    rig.clear();
    // The autopilot's sends use up the second's allowance that the trigger's then lack, and the
    // other way round.
    for (int i = 0; i < SENDS_PER_SECOND_MAX - 5; ++i) EXPECT_TRUE(rig.engine.countSend("jump Nomous"));
    rig.engine.serverRow("go");
    EXPECT_EQ(rig.sent.size(), 5u);
    EXPECT_FALSE(rig.engine.countSend("jump Ortoia"));
    EXPECT_EQ(rig.rows.size(), 1u);  // one row for the limit
    EXPECT_NE(rig.rows[0].find("{jump Ortoia}"), std::string::npos);
    rig.clock += 1.0;
    EXPECT_TRUE(rig.engine.countSend("jump Ortoia"));
    // Within a minute, at most the minute's allowance.
    EngineRig minute;
    int allowed = 0;
    for (int i = 0; i < SENDS_PER_MINUTE_MAX + 20; ++i) {
        minute.clock += 0.1;
        allowed += minute.engine.countSend("jump Nomous") ? 1 : 0;
    }
    EXPECT_EQ(allowed, SENDS_PER_MINUTE_MAX);
}

}  // namespace
