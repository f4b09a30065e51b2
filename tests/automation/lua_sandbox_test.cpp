// The Lua side: the orbitra API (send, echo, alias, trigger, timer with its handle, highlight, gag,
// player, on, match), scripts loaded from their folder in name order, and a table of hostile
// scripts, each of which is stopped or refused while the engine goes on sending.
#include <gtest/gtest.h>

#include <chrono>

#include "AutomationTestSupport.h"
#include "support/TempDir.h"

using namespace ROZUdeduz::Automation;
using orbitra_test::EngineRig;

namespace {

using Strings = std::vector<std::string>;

// One rig serves the whole test, so aliases, triggers and event handlers made in an early step
// stay active in the later ones. Each rig.clear() empties the recorded rows and sent commands, so
// the exact comparisons after it see just their own step.
TEST(AutomationLua, TheApi) {
    EngineRig rig;
    rig.type("#lua orbitra.send('who')");
    EXPECT_EQ(rig.sent, Strings{"who"});
    rig.clear();
    rig.type("#alias {lk} {look;scan}");
    rig.type("#lua orbitra.send('lk')");  // aliases included
    EXPECT_EQ(rig.sent, (Strings{"look", "scan"}));
    rig.clear();
    // print ends up in the same "Echo: " rows as orbitra.echo. It joins its arguments with tabs
    // and writes nil as a word, which is why the second row holds two \t.
    rig.type("#lua orbitra.echo('hello'); print('a', 1, nil)");
    EXPECT_EQ(rig.rows, (Strings{"Echo: hello", "Echo: a\t1\tnil"}));
    EXPECT_TRUE(rig.sent.empty());

    rig.clear();
    // The alias function gets the argument text whole as args and split as words, counted from 1.
    // For "go Belt now", words[1] is "Belt" and args is "Belt now", so the command comes out as
    // "warp Belt Belt now".
    rig.type("#lua orbitra.alias('go', function(args, words) orbitra.send('warp ' .. words[1] .. ' ' .. args) end)");
    rig.type("go Belt now");
    EXPECT_EQ(rig.sent, Strings{"warp Belt Belt now"});

    rig.clear();
    // The backslash is escaped twice: four in the C++ literal leave two in the Lua source, and
    // Lua's own string rules leave one, so the pattern reads \d+. In the handler c[0] is the whole
    // match and c[1] the first capture, here "12".
    rig.type("#lua orbitra.trigger('^You mined (\\\\d+) ore', function(row, c) orbitra.send('say ' .. c[1] .. ' of ' .. c[0]) end)");
    rig.engine.serverRow("You mined 12 ore");
    EXPECT_EQ(rig.sent, Strings{"say 12 of You mined 12 ore"});

    rig.clear();
    rig.engine.setOnDesktop(true);
    rig.type("#lua t = orbitra.timer(1, function() orbitra.send('mine') end)");
    // Time moves by hand here, so nothing sleeps. The step of 1.01 goes just past the interval of
    // 1, and the tick() that follows finds the timer due.
    rig.clock += 1.01;
    rig.engine.tick();
    EXPECT_EQ(rig.sent, Strings{"mine"});
    // t was assigned without local, so this separate #lua line can still reach the handle. There
    // is no clear() after the first firing: the later comparison expects the one "mine" from
    // before, and a timer that went on running would add a second.
    rig.type("#lua t:stop()");
    rig.clock += 5;
    rig.engine.tick();
    EXPECT_EQ(rig.sent, Strings{"mine"});

    // A highlight and a gag act through the value serverRow returns, not through rows or sent. The
    // name 'gold' arrives there as the number 0xffd700, and the highlight matches "ore" inside the
    // longer row "ore!".
    rig.type("#lua orbitra.highlight('ore', 'gold'); orbitra.gag('^spam')");
    EXPECT_EQ(rig.engine.serverRow("ore!").colour, 0xffd700u);
    EXPECT_TRUE(rig.engine.serverRow("spam").gagged);

    rig.clear();
    // The handlers are registered before the first setPlayer. That call goes from no known player
    // to a system and a site, so both events fire, system before site.
    PlayerState p{"Miner", "Nodeia", "Nodeia Belt", {{"mining_xp", 7}}};
    rig.type("#lua orbitra.on('system', function(now) orbitra.echo('system ' .. now) end)");
    rig.type("#lua orbitra.on('site', function(now) orbitra.echo('site ' .. now) end)");
    rig.engine.setPlayer(p);
    EXPECT_EQ(rig.rows, (Strings{"Echo: system Nodeia", "Echo: site Nodeia Belt"}));
    rig.clear();
    // Only the site differs from the state set before, so the system handler has to stay silent.
    // The exact comparison of rows would show an extra "system" row.
    p.site = "Nodeia Station";
    rig.engine.setPlayer(p);
    EXPECT_EQ(rig.rows, (Strings{"Echo: site Nodeia Station"}));
    rig.clear();
    // mining_xp sits in the nested map of PlayerState, but Lua reads it as a field of the player
    // table, beside name, system and site.
    rig.type("#lua local p = orbitra.player(); orbitra.echo(p.name .. ' ' .. p.system .. ' ' .. p.site .. ' ' .. p.mining_xp)");
    EXPECT_EQ(rig.rows, (Strings{"Echo: Miner Nodeia Nodeia Station 7"}));
    rig.clear();
    // select('#', ...) counts the values returned. A match gives the whole matched text followed
    // by its captures, so two groups make 3.
    rig.type("#lua orbitra.echo(select('#', orbitra.match('at Nodeia Gate', 'at (\\\\w+) (\\\\w+)')))");
    EXPECT_EQ(rig.rows, (Strings{"Echo: 3"}));
    rig.clear();
    // A misspelt event name has to be reported in a row, since a handler for it would otherwise
    // just never run. The size is asserted first because rows[0] is read next.
    rig.type("#lua orbitra.on('nonsense', print)");
    ASSERT_EQ(rig.rows.size(), 1u);
    EXPECT_NE(rig.rows[0].find("unknown event"), std::string::npos);
}

// b.lua is written before a.lua, so that the order of creation differs from the order of names.
TEST(AutomationLua, ScriptsLoadInNameOrderAndReload) {
    orbitra_test::TempDir dir;
    dir.write("b.lua", "orbitra.alias('x', function() orbitra.send('from b') end)\n");
    dir.write("a.lua",
              "orbitra.alias('x', function() orbitra.send('from a') end)\norbitra.alias('y', function() orbitra.send('yes') end)\n");
    dir.write("c.lua", "this is not lua\n");
    dir.write("notes.txt", "orbitra.send('never')\n");
    EngineRig rig;
    rig.engine.loadScripts(dir.path());
    // Four files were written but three are listed: notes.txt is left out, while c.lua keeps its
    // entry although it does not compile, because the entry carries the error. In name order the
    // indexes are a.lua 0, b.lua 1 and c.lua 2.
    ASSERT_EQ(rig.engine.scripts().size(), 3u);
    EXPECT_TRUE(rig.engine.scripts()[0].loaded);
    EXPECT_FALSE(rig.engine.scripts()[2].loaded);
    EXPECT_NE(rig.engine.scripts()[2].error.find("c.lua:1:"), std::string::npos) << rig.engine.scripts()[2].error;
    EXPECT_TRUE(rig.rowContains("c.lua"));
    rig.clear();
    rig.type("y");
    EXPECT_EQ(rig.sent, Strings{"yes"});
    rig.clear();
    rig.type("x");
    EXPECT_EQ(rig.sent.size(), 1u);  // one alias runs (the first made)
    // #reload takes no path; it reads again the folder given to loadScripts. Rules from the old
    // text of a.lua must go and those from the new text must appear, so y stops being an alias and
    // z becomes one.
    dir.write("a.lua", "orbitra.alias('z', function() orbitra.send('zed') end)\n");
    rig.type("#reload");
    rig.clear();
    rig.type("y");
    EXPECT_EQ(rig.sent, Strings{"y"});  // gone from the scripts: sent as typed
    rig.clear();
    rig.type("z");
    EXPECT_EQ(rig.sent, Strings{"zed"});
}

// Each hostile script runs through #lua; afterwards the client still sends, and the row says what
// happened.
TEST(AutomationLua, HostileScriptsAreContained) {
    // An empty rowPart skips the text check, as in the PCRE2 case, which only has to end and leave
    // the engine working. Cases that give no maxRows get 2; the echo flood alone raises it,
    // because its rows are expected up to a limit.
    const struct {
        const char* name;
        std::string code;
        std::string rowPart;  // in the row that reports it
        std::size_t maxRows = 2;
    } cases[] = {
        {"endless loop", "while true do end", "ran longer than 100 ms"},
        {"endless loop in a function", "local function f() while true do end end f()", "#lua:1:"},
        {"pcall cannot catch the budget", "while true do pcall(function() while true do end end) end", "ran longer"},
        {"xpcall cannot either", "while true do xpcall(function() while true do end end, function() end) end", "ran longer"},
        {"nor a coroutine", "local co = coroutine.create(function() while true do end end) while true do coroutine.resume(co) end",
         "ran longer"},
        {"deep recursion", "local function f(n) return 1 + f(n + 1) end f(1)", "#lua:1:"},
        {"memory bomb", "local t = {} while true do t[#t + 1] = string.rep('x', 1 << 20) .. #t end", "MiB of memory|ran longer"},
        {"string doubling", "local s = 'x' while true do s = s .. s end", "memory|ran longer"},
        {"string.rep bomb", "local s = string.rep('x', 1 << 40)", "#lua:1:"},
        {"string.rep just over the cap", "local s = string.rep('x', 100 * 1024 * 1024)", "memory"},
        {"os.execute", "os.execute('touch /tmp/orbitra-pwned')", "execute"},
        {"io.open", "io.open('/etc/passwd')", "io"},
        {"require", "require('os')", "require"},
        {"package", "package.loadlib('libc.so.6', 'system')", "package"},
        {"debug", "debug.sethook()", "debug"},
        {"dofile", "dofile('/etc/passwd')", "dofile"},
        {"loadfile", "loadfile('/etc/passwd')", "loadfile"},
        {"string.dump", "load(string.dump(print))", "dump"},
        {"load of bytecode", "assert(load('\\27Lua\\84\\0'))", "binary"},
        {"finalizer", "setmetatable({}, {__gc = function() while true do end end})", "__gc"},
        {"metatable on _G", "setmetatable(_G, {__index = function() while true do end end}) local x = nothing", "ran longer"},
        {"string metatable", "getmetatable('').__index = function() while true do end end local x = ('a'):upper()", "cannot be changed"},
        {"backtracking Lua pattern", "string.find(string.rep('a', 40), string.rep('a?', 40) .. string.rep('a', 40))", "too costly"},
        {"backtracking gsub", "string.rep('a', 100000):gsub('.-.-.-b', '')", "too costly"},
        {"backtracking PCRE2", "orbitra.match(string.rep('a', 10000) .. '!', '^(a+)+$')", ""},
        {"collectgarbage stop", "collectgarbage('stop')", "not available"},
        {"sending in a loop", "while true do orbitra.send('spam') end", "ran longer"},
        {"alias calling itself", "orbitra.alias('me', function() orbitra.send('me') end) orbitra.send('me')", "levels deep"},
        {"trigger with a bad pattern", "orbitra.trigger('(', print)", "offset"},
        // A reader function would run where the abort comes back from load as nil and a message.
        {"load with a reader that never ends", "while true do load(function() while true do end end) end", "text only"},
        {"load with a reader under pcall", "while true do pcall(load, function() while true do end end) end", "ran longer"},
        {"load of a long text", "load(string.rep('x=1 ', 500000))", "load: too costly"},
        // C functions that loop where the instruction hook never runs.
        {"table.move over 1e15 elements", "table.move({}, 1, 1e15, 1)", "ran longer"},
        {"table.move downwards", "local t = {} table.move(t, 1, 1e15, 2)", "ran longer"},
        {"table.insert with a huge __len", "table.insert(setmetatable({}, {__len = function() return 1e15 end}), 1, 'x')", "ran longer"},
        {"table.remove with a huge __len", "table.remove(setmetatable({}, {__len = function() return 1 << 50 end}), 1)", "ran longer"},
        {"table.concat with a huge __len",
         "table.concat(setmetatable({}, {__len = function() return 1e15 end, __index = function() return 'x' end}))", "ran longer"},
        {"table.unpack of ten million", "table.unpack({}, 1, 1e7)", "table.unpack: too costly"},
        {"string.rep of nothing", "orbitra.echo(#string.rep('', 1e15))", "Echo: 0"},
        {"string.rep with a separator", "local s = string.rep('ab', 1e15, ',')", "too large"},
        {"string.format with many widths", "string.format(string.rep('%99.99f', 100000))", "string.format: too costly"},
        {"utf8 over a long text", "local s = string.rep('\\u{e9}', 2000000) utf8.len(s .. s .. s .. s .. s .. s)",
         "utf8.len: too costly|ran longer"},
        {"%b over a long text", "string.rep('(', 100000):find('%b()%b()')", "string.find: pattern too costly"},
        {"back-reference", "string.rep('a', 50000):find('(a*)%1b')", "string.find: pattern too costly"},
        {"a loop of finds each under the cap", "local s = string.rep('a', 1000) while true do s:find('a*b') end", "ran longer"},
        {"a loop of gmatch", "local s = string.rep('a', 1000) while true do for w in s:gmatch('a*b') do end end", "ran longer"},
        {"sorting a long table", "local t = {} for i = 1, 200000 do t[i] = i end table.sort(t)", "table.sort: too costly|ran longer"},
        {"string.rep over its price", "local s = string.rep('x', 6000000)", "string.rep: too costly"},
        {"string.byte of many values", "local t = {string.byte(string.rep('a', 900000), 1, -1)}", "string.byte: too costly"},
        // Filling large blocks takes time where no hook runs: the clock is read before each.
        {"large concatenations in a loop", "local s = string.rep('x', 1 << 22) while true do local u = s .. s .. s .. s end", "ran longer"},
        // What leaves the engine is bounded and counted.
        {"a long echo is cut", "orbitra.echo(string.rep('x', 5000))", "xxx..."},
        {"echo flood", "local s = string.rep('x', 4096) while true do print(s) end", "KiB of rows and commands", 300},
        {"a long command", "orbitra.send(string.rep('x', 5000))", "at most 1000 bytes"},
        {"captures over the memory cap",
         "local s = string.rep('x', 1 << 20) local t = {} while true do t[#t + 1] = {orbitra.match(s, '((((.*))))')} end",
         "MiB of memory|ran longer"},
        {"a long orbitra.match text", "orbitra.match(string.rep('x', 2 << 20), 'x')", "at most"},
        // Shared tables are read-only; unknown names are errors.
        {"replacing string.find", "string.find = function() return 1 end", "cannot be changed"},
        {"replacing orbitra.send", "orbitra.send = print", "cannot be changed"},
        {"rawset into a shared table", "rawset(string, 'find', print)", "cannot be changed"},
        {"setmetatable on a shared table", "setmetatable(table, {})", "protected metatable"},
        {"an unknown global", "local x = undefinedName + 1", "unknown global 'undefinedName'"},
        // The scripts' state is replaced only once the call has ended.
        {"#reload from the script", "orbitra.send('#reload') orbitra.echo('after')", "Echo: after"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case needs an engine of its own: some scripts leave lasting changes behind, such as
        // a metatable on _G or an alias that calls itself, and these would spoil the cases after
        // them.
        EngineRig rig;
        rig.type("#lua " + c.code);
        std::string all;
        for (const auto& row : rig.rows) all += row + "\n";
        // "a|b": either (a case whose setup alone is heavy may run out of time first on a busy machine).
        if (!c.rowPart.empty()) {
            bool found = false;
            // Tries each part of rowPart between bars. For "memory|ran longer" the first pass has
            // from 0 and bar 6 and looks for "memory"; the second starts at 7, finds no further
            // bar, and substr with its oversized count takes the rest, "ran longer". bar starts at
            // 0 only to let the first pass run, and npos ends the loop after the last part.
            for (std::size_t from = 0, bar = 0; bar != std::string::npos; from = bar + 1) {
                bar = c.rowPart.find('|', from);
                found = found || all.find(c.rowPart.substr(from, bar - from)) != std::string::npos;
            }
            EXPECT_TRUE(found) << c.rowPart << " in\n" << all;
        }
        // Being stopped is not enough: the script must not flood the player with rows on the way
        // either.
        EXPECT_LE(rig.rows.size(), c.maxRows) << all;
        // The test does not move rig.clock while the script runs, so whatever the script managed
        // to send counts against the allowance of a single second.
        EXPECT_LE(rig.sent.size(), static_cast<std::size_t>(SENDS_PER_SECOND_MAX));
        rig.clear();
        // Without this step the sends already made by the script could use up the allowance, and
        // the two commands below would be refused for a reason that has nothing to do with the
        // engine's health.
        rig.clock += 61;
        rig.type("#lua orbitra.send('still here')");
        EXPECT_EQ(rig.sent, Strings{"still here"});
        // There is no clear() between the two commands, so the last comparison also proves their
        // order: first the one sent from Lua, then the one typed by hand.
        rig.type("look");
        EXPECT_EQ(rig.sent, (Strings{"still here", "look"}));
    }
}

// The first "tick" runs the trigger into its time budget, which reports it and turns it off. The
// second finds it disabled, so there is still one row and hits stays at 1. The rule remains in
// rules() with enabled false and lastError set, so the player can see what happened to it.
TEST(AutomationLua, AScriptRuleOverItsBudgetIsTurnedOffWithOneRowNamingIt) {
    orbitra_test::TempDir dir;
    dir.write("slow.lua", "orbitra.trigger('^tick', function()\n  while true do end\nend)\n");
    EngineRig rig;
    rig.engine.loadScripts(dir.path());
    rig.clear();
    rig.engine.serverRow("tick");
    rig.engine.serverRow("tick");
    ASSERT_EQ(rig.rows.size(), 1u);
    EXPECT_NE(rig.rows[0].find("slow.lua"), std::string::npos) << rig.rows[0];
    // The loop stands on the second line of slow.lua, while the trigger is registered on the
    // first. The row must name the place where the time was spent, not where the rule was made.
    EXPECT_NE(rig.rows[0].find("slow.lua:2:"), std::string::npos) << rig.rows[0];
    EXPECT_NE(rig.rows[0].find("turned off"), std::string::npos) << rig.rows[0];
    const auto rules = rig.engine.rules();
    ASSERT_EQ(rules.size(), 1u);
    EXPECT_FALSE(rules[0]->enabled);
    EXPECT_EQ(rules[0]->hits, 1u);
    EXPECT_NE(rules[0]->lastError.find("ran longer"), std::string::npos);
}

TEST(AutomationLua, SafeLibrariesWork) {
    EngineRig rig;
    // The expected text holds on any machine: the '!' in os.date asks for UTC, so time 0 is 1970
    // even where local time would still be in 1969. utf8.char(8364) is the euro sign, whose UTF-8
    // bytes are E2 82 AC.
    rig.type(
        "#lua orbitra.echo(string.format('%d %s %s %s %s', math.floor(2.5), table.concat({'a','b'}, ','), utf8.char(8364), "
        "type(os.time()), os.date('!%Y', 0)))");
    EXPECT_EQ(rig.rows, Strings{"Echo: 2 a,b \xE2\x82\xAC number 1970"});
    rig.clear();
    // os.difftime returns a float, so 5 minus 2 is written "3.0", while the integer sum from the
    // loaded chunk is written "2".
    rig.type("#lua local f = load('return 1 + 1') orbitra.echo(f() .. ' ' .. type(os.clock()) .. ' ' .. os.difftime(5, 2))");
    EXPECT_EQ(rig.rows, Strings{"Echo: 2 number 3.0"});
    rig.clear();
    // The pattern has two captures, but local s takes the first value only, so "hello" is dropped.
    rig.type("#lua local s = ('Miner: hello'):match('^(%w+): (.*)$') orbitra.echo(s)");
    EXPECT_EQ(rig.rows, Strings{"Echo: Miner"});
}

}  // namespace

namespace {

// Each script file has its own globals; the shared tables stay as they were whatever a script
// tries; load without an environment gives the chunk its caller's.
TEST(AutomationLua, EachScriptHasItsOwnGlobalsAndTheSharedTablesStay) {
    orbitra_test::TempDir dir;
    // The chunk from load writes y into the globals of a.lua, its caller. The alias reads both
    // names later, when "ax" is typed, and sends "from a 5".
    dir.write("a.lua",
              "x = 'from a'\n"
              "load('y = 5')()\n"
              "orbitra.alias('ax', function() orbitra.send(x .. ' ' .. y) end)\n");
    dir.write("b.lua",
              "orbitra.alias('bx', function() orbitra.send(tostring(rawget(_G, 'x'))) end)\n"
              "orbitra.alias('bz', function() orbitra.send(x) end)\n");
    // Each attempt on a shared table sits in its own pcall, so a refusal does not end the script.
    // Assigning print is allowed, because it only sets a global of c.lua itself. The loop at the
    // end needs pairs to go on listing the keys of the read-only string table.
    dir.write("c.lua",
              "pcall(function() string.find = function() return 99 end end)\n"
              "pcall(function() orbitra.send = print end)\n"
              "pcall(rawset, string, 'find', print)\n"
              "pcall(function() getmetatable('').__index = {} end)\n"
              "pcall(function() table.insert(orbitra, print) end)\n"
              "print = function() end\n"
              "for k in pairs(string) do if k == 'find' then orbitra.echo('string has find') end end\n");
    EngineRig rig;
    rig.engine.loadScripts(dir.path());
    for (const auto& script : rig.engine.scripts()) EXPECT_TRUE(script.loaded) << script.file << ": " << script.error;
    EXPECT_EQ(rig.rows, Strings{"Echo: string has find"});
    rig.clear();
    rig.type("ax");
    rig.type("bx");
    EXPECT_EQ(rig.sent, (Strings{"from a 5", "nil"}));
    rig.clear();
    rig.type("bz");
    ASSERT_EQ(rig.rows.size(), 1u);
    EXPECT_NE(rig.rows[0].find("b.lua:2: unknown global 'x'"), std::string::npos) << rig.rows[0];
    rig.clear();
    // Had c.lua succeeded, string.find or the method call on a string would be broken here, and
    // print would show nothing. echo shows just its first argument, so the row holds 2, the
    // position of 'b'; the other arguments only have to evaluate without an error.
    rig.type("#lua orbitra.echo(('abc'):find('b'), string.find('abc', 'c'), tostring(rawget(_G, 'x'))) print('printed')");
    EXPECT_EQ(rig.rows, (Strings{"Echo: 2", "Echo: printed"}));
    rig.clear();
    // #lua lines share one environment of their own.
    rig.type("#lua z = 7");
    rig.type("#lua orbitra.echo(z)");
    EXPECT_EQ(rig.rows, (Strings{"Echo: 7"}));
}

// #reload from every kind of origin: the scripts load again once the run that asked for it has
// ended, the call that asked goes on to its end, and the client still sends.
TEST(AutomationLua, ReloadFromEveryOriginWaitsForTheRunningCall) {
    orbitra_test::TempDir dir;
    // The script leaves a row each time it loads, which makes a reload visible and shows where it
    // falls among the other rows.
    dir.write("count.lua", "orbitra.echo('loaded')\n");
    const struct {
        const char* name;
        Strings setup;         // typed before
        std::string origin;    // "type:<line>", "row:<text>", "tick", "player"
        std::string afterRow;  // a row the asking call shows after asking
    } cases[] = {
        {"typed", {}, "type:#reload", ""},
        {"#lua", {}, "type:#lua orbitra.send('#reload') orbitra.echo('after')", "Echo: after"},
        {"#lua under pcall", {}, "type:#lua pcall(orbitra.send, '#reload') orbitra.echo('after')", "Echo: after"},
        {"Lua timer", {"#lua orbitra.timer(1, function() orbitra.send('#reload') orbitra.echo('after') end)"}, "tick", "Echo: after"},
        {"command timer", {"#timer {r} {1} {#reload;#echo after}"}, "tick", "Echo: after"},
        {"Lua alias", {"#lua orbitra.alias('rl', function() orbitra.send('#reload') orbitra.echo('after') end)"}, "type:rl", "Echo: after"},
        {"command alias", {"#alias {rl} {#reload;#echo after}"}, "type:rl", "Echo: after"},
        {"Lua trigger",
         {"#lua orbitra.trigger('^reload', function() orbitra.send('#reload') orbitra.echo('after') end)"},
         "row:reload now",
         "Echo: after"},
        {"command trigger", {"#trigger {^reload} {#reload;#echo after}"}, "row:reload now", "Echo: after"},
        {"event handler",
         {"#lua orbitra.on('system', function() orbitra.send('#reload') orbitra.echo('after') end)"},
         "player",
         "Echo: after"},
        {"nested alias and timer",
         {"#lua orbitra.alias('rl', function() orbitra.send('#reload') end)", "#timer {r} {1} {rl;rl}"},
         "tick",
         ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EngineRig rig;
        rig.engine.setOnDesktop(true);
        rig.engine.loadScripts(dir.path());
        for (const auto& line : c.setup) rig.type(line);
        // Drops the "loaded" row of the first load, so that one found later can only come from the
        // reload under test.
        rig.clear();
        // The substr offsets are the lengths of the prefixes, 5 for "type:" and 4 for "row:".
        // Anything not recognised falls through to the player branch, so a misspelt origin would
        // quietly test the wrong thing.
        if (c.origin.starts_with("type:")) {
            rig.type(c.origin.substr(5));
        } else if (c.origin.starts_with("row:")) {
            rig.engine.serverRow(c.origin.substr(4));
        } else if (c.origin == "tick") {
            rig.clock += 1.01;
            rig.engine.tick();
        } else {
            // This is the first player state the rig gets, so the system changes and the 'system'
            // handler runs.
            rig.engine.setPlayer(PlayerState{"Miner", "Nodeia", "Nodeia Gate", {}});
        }
        std::string all;
        for (const auto& row : rig.rows) all += row + "\n";
        // The reload must be finished by the time the outermost call returns, not left for a later
        // tick or line.
        EXPECT_FALSE(rig.engine.reloadPending());
        // Loaded again after the asking call's own rows.
        ASSERT_FALSE(rig.rows.empty()) << all;
        EXPECT_EQ(rig.rows.back(), "Echo: loaded") << all;
        // Together with the check that "loaded" is the last row, finding this row proves the
        // asking call ran to its end before the scripts were loaded again.
        if (!c.afterRow.empty()) {
            EXPECT_NE(all.find(c.afterRow), std::string::npos) << all;
        }
        rig.clear();
        rig.type("look");
        rig.type("#lua orbitra.send('still here')");
        EXPECT_EQ(rig.sent, (Strings{"look", "still here"}));
    }
}

// Obeying the request would load again.lua, which would ask again, without end. The refusal is a
// row and not a Lua error, so the script's second line still runs and echoes "loaded". The typed
// #reload must give the same two rows, since the refusal holds for every load and not just the
// first.
TEST(AutomationLua, AScriptAskingForAReloadWhileLoadingIsToldNo) {
    orbitra_test::TempDir dir;
    dir.write("again.lua", "orbitra.send('#reload')\norbitra.echo('loaded')\n");
    EngineRig rig;
    rig.engine.loadScripts(dir.path());
    EXPECT_EQ(rig.rows, (Strings{"Automation: #reload is not run while the scripts load", "Echo: loaded"}));
    EXPECT_FALSE(rig.engine.reloadPending());
    rig.clear();
    rig.type("#reload");
    EXPECT_EQ(rig.rows, (Strings{"Automation: #reload is not run while the scripts load", "Echo: loaded"}));
}

// A timer that stops another timer due at the same tick: the stopped one does not run.
TEST(AutomationLua, ARuleStoppedByAnotherIsSkipped) {
    EngineRig rig;
    rig.engine.setOnDesktop(true);
    // a and b are globals, so the first function looks b up when it fires, by which time the
    // second timer has been assigned. Both are due at the same tick and a runs first.
    rig.type(
        "#lua b = nil a = orbitra.timer(1, function() b:stop() orbitra.send('a') end) b = orbitra.timer(1, function() "
        "orbitra.send('b') end)");
    rig.clock += 1.01;
    rig.engine.tick();
    EXPECT_EQ(rig.sent, Strings{"a"});
    // A stopped timer leaves the list of rules altogether, unlike a rule turned off for going over
    // its budget, which stays there disabled.
    EXPECT_EQ(rig.engine.rules().size(), 1u);
}

}  // namespace
