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

TEST(AutomationLua, TheApi) {
    EngineRig rig;
    rig.type("#lua orbitra.send('who')");
    EXPECT_EQ(rig.sent, Strings{"who"});
    rig.clear();
    rig.type("#alias {lk} {look;scan}");
    rig.type("#lua orbitra.send('lk')");  // aliases included
    EXPECT_EQ(rig.sent, (Strings{"look", "scan"}));
    rig.clear();
    rig.type("#lua orbitra.echo('hello'); print('a', 1, nil)");
    EXPECT_EQ(rig.rows, (Strings{"Echo: hello", "Echo: a\t1\tnil"}));
    EXPECT_TRUE(rig.sent.empty());

    rig.clear();
    rig.type("#lua orbitra.alias('go', function(args, words) orbitra.send('warp ' .. words[1] .. ' ' .. args) end)");
    rig.type("go Belt now");
    EXPECT_EQ(rig.sent, Strings{"warp Belt Belt now"});

    rig.clear();
    rig.type("#lua orbitra.trigger('^You mined (\\\\d+) ore', function(row, c) orbitra.send('say ' .. c[1] .. ' of ' .. c[0]) end)");
    rig.engine.serverRow("You mined 12 ore");
    EXPECT_EQ(rig.sent, Strings{"say 12 of You mined 12 ore"});

    rig.clear();
    rig.engine.setOnDesktop(true);
    rig.type("#lua t = orbitra.timer(1, function() orbitra.send('mine') end)");
    rig.clock += 1.01;
    rig.engine.tick();
    EXPECT_EQ(rig.sent, Strings{"mine"});
    rig.type("#lua t:stop()");
    rig.clock += 5;
    rig.engine.tick();
    EXPECT_EQ(rig.sent, Strings{"mine"});

    rig.type("#lua orbitra.highlight('ore', 'gold'); orbitra.gag('^spam')");
    EXPECT_EQ(rig.engine.serverRow("ore!").colour, 0xffd700u);
    EXPECT_TRUE(rig.engine.serverRow("spam").gagged);

    rig.clear();
    PlayerState p{"Miner", "Nodeia", "Nodeia Belt", {{"mining_xp", 7}}};
    rig.type("#lua orbitra.on('system', function(now) orbitra.echo('system ' .. now) end)");
    rig.type("#lua orbitra.on('site', function(now) orbitra.echo('site ' .. now) end)");
    rig.engine.setPlayer(p);
    EXPECT_EQ(rig.rows, (Strings{"Echo: system Nodeia", "Echo: site Nodeia Belt"}));
    rig.clear();
    p.site = "Nodeia Station";
    rig.engine.setPlayer(p);
    EXPECT_EQ(rig.rows, (Strings{"Echo: site Nodeia Station"}));
    rig.clear();
    rig.type("#lua local p = orbitra.player(); orbitra.echo(p.name .. ' ' .. p.system .. ' ' .. p.site .. ' ' .. p.mining_xp)");
    EXPECT_EQ(rig.rows, (Strings{"Echo: Miner Nodeia Nodeia Station 7"}));
    rig.clear();
    rig.type("#lua orbitra.echo(select('#', orbitra.match('at Nodeia Gate', 'at (\\\\w+) (\\\\w+)')))");
    EXPECT_EQ(rig.rows, (Strings{"Echo: 3"}));
    rig.clear();
    rig.type("#lua orbitra.on('nonsense', print)");
    ASSERT_EQ(rig.rows.size(), 1u);
    EXPECT_NE(rig.rows[0].find("unknown event"), std::string::npos);
}

TEST(AutomationLua, ScriptsLoadInNameOrderAndReload) {
    orbitra_test::TempDir dir;
    dir.write("b.lua", "orbitra.alias('x', function() orbitra.send('from b') end)\n");
    dir.write("a.lua",
              "orbitra.alias('x', function() orbitra.send('from a') end)\norbitra.alias('y', function() orbitra.send('yes') end)\n");
    dir.write("c.lua", "this is not lua\n");
    dir.write("notes.txt", "orbitra.send('never')\n");
    EngineRig rig;
    rig.engine.loadScripts(dir.path());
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
    const struct {
        const char* name;
        std::string code;
        std::string rowPart;  // in the row that reports it
    } cases[] = {
        {"endless loop", "while true do end", "ran longer than 100 ms"},
        {"endless loop in a function", "local function f() while true do end end f()", "#lua:1:"},
        {"pcall cannot catch the budget", "while true do pcall(function() while true do end end) end", "ran longer"},
        {"xpcall cannot either", "while true do xpcall(function() while true do end end, function() end) end", "ran longer"},
        {"nor a coroutine", "local co = coroutine.create(function() while true do end end) while true do coroutine.resume(co) end",
         "ran longer"},
        {"deep recursion", "local function f(n) return 1 + f(n + 1) end f(1)", "#lua:1:"},
        {"memory bomb", "local t = {} while true do t[#t + 1] = string.rep('x', 1 << 20) .. #t end", "MiB of memory"},
        {"string doubling", "local s = 'x' while true do s = s .. s end", "memory"},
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
        {"string metatable", "getmetatable('').__index = function() while true do end end local x = ('a'):upper()", "ran longer"},
        {"backtracking Lua pattern", "string.find(string.rep('a', 40), string.rep('a?', 40) .. string.rep('a', 40))", "too costly"},
        {"backtracking gsub", "string.rep('a', 100000):gsub('.-.-.-b', '')", "too costly"},
        {"backtracking PCRE2", "orbitra.match(string.rep('a', 10000) .. '!', '^(a+)+$')", ""},
        {"collectgarbage stop", "collectgarbage('stop')", "not available"},
        {"sending in a loop", "while true do orbitra.send('spam') end", "ran longer"},
        {"alias calling itself", "orbitra.alias('me', function() orbitra.send('me') end) orbitra.send('me')", "levels deep"},
        {"trigger with a bad pattern", "orbitra.trigger('(', print)", "offset"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EngineRig rig;
        rig.type("#lua " + c.code);
        std::string all;
        for (const auto& row : rig.rows) all += row + "\n";
        if (!c.rowPart.empty()) {
            EXPECT_NE(all.find(c.rowPart), std::string::npos) << all;
        }
        EXPECT_LE(rig.rows.size(), 2u) << all;
        EXPECT_LE(rig.sent.size(), static_cast<std::size_t>(SENDS_PER_SECOND_MAX));
        rig.clear();
        rig.clock += 61;
        rig.type("#lua orbitra.send('still here')");
        EXPECT_EQ(rig.sent, Strings{"still here"});
        rig.type("look");
        EXPECT_EQ(rig.sent, (Strings{"still here", "look"}));
    }
}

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
    rig.type(
        "#lua orbitra.echo(string.format('%d %s %s %s %s', math.floor(2.5), table.concat({'a','b'}, ','), utf8.char(8364), "
        "type(os.time()), os.date('!%Y', 0)))");
    EXPECT_EQ(rig.rows, Strings{"Echo: 2 a,b \xE2\x82\xAC number 1970"});
    rig.clear();
    rig.type("#lua local f = load('return 1 + 1') orbitra.echo(f() .. ' ' .. type(os.clock()) .. ' ' .. os.difftime(5, 2))");
    EXPECT_EQ(rig.rows, Strings{"Echo: 2 number 3.0"});
    rig.clear();
    rig.type("#lua local s = ('Miner: hello'):match('^(%w+): (.*)$') orbitra.echo(s)");
    EXPECT_EQ(rig.rows, Strings{"Echo: Miner"});
}

}  // namespace
