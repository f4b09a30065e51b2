// The sandbox's prices against the clock: for each library function priced before it runs, one call
// of its worst case just under the cap (what the price allows at most), timed inside Lua (processor
// time, in a sandbox with a long budget so that the setup fits); and the
// scripts that loop in C or around priced calls, timed from the typed line to the engine's return
// (the budget is 100 ms; the goal is that none overruns it by more than one call at the cap).
// `--smoke` runs each once. Not run by ctest.
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "Automation/Engine.h"
#include "Automation/LuaCost.h"
#include "Automation/LuaSandbox.h"

using namespace ROZUdeduz::Automation;
using Clock = std::chrono::steady_clock;

namespace {

struct Rig {
    std::vector<std::string> rows;
    double clock = 0;
    Engine engine{Engine::Host{[](const std::string&) {},
                               [this](const std::string& who, const std::string& text) { rows.push_back(who + ": " + text); },
                               [] {},
                               {},
                               {}},
                  [this] { return clock; }};
};

// Runs `setup` then `call` as one chunk in a sandbox with a long budget (so that the setup fits) and
// returns the milliseconds of processor time the call took (os.clock around it), or -1 with the
// reason when it did not finish.
double timedCall(const std::string& setup, const std::string& call, std::string& problem) {
    Rig rig;
    LuaSandbox::Limits limits;
    limits.seconds = 20;
    limits.instructions = 20'000'000'000;
    LuaSandbox sandbox(rig.engine, limits);
    const std::string code = setup + " local t0 = os.clock() " + call + " orbitra.echo(tostring((os.clock() - t0) * 1000))";
    const LuaSandbox::Outcome outcome = sandbox.runChunk(code, "=benchmark", "benchmark");
    for (const auto& row : rig.rows) {
        if (row.starts_with("Echo: ")) return std::stod(row.substr(6));
    }
    problem = outcome.ok ? std::string("no row") : outcome.error;
    return -1;
}

}  // namespace

int main(int argc, char** argv) {
    const bool smoke = argc > 1 && std::strcmp(argv[1], "--smoke") == 0;
    const int repeats = smoke ? 1 : 5;
    const struct {
        const char* name;
        std::string setup;
        std::string call;
        double units;  // the price of the call (LuaCost.h), printed beside its time
    } atTheCap[] = {
        {"find 'a*b' over 1,200 a", "local s = string.rep('a', 1200)", "s:find('a*b')", patternSteps("a*b", 1200) * PATTERN_STEP_UNITS},
        {"find '.-.-b' over 112 a", "local s = string.rep('a', 112)", "s:find('.-.-b')", patternSteps(".-.-b", 112) * PATTERN_STEP_UNITS},
        {"find '%b()' over 2,230 (", "local s = string.rep('(', 2230)", "s:find('%b()')", patternSteps("%b()", 2230) * PATTERN_STEP_UNITS},
        {"find '(a*)%1b' over 165 a", "local s = string.rep('a', 165)", "s:find('(a*)%1b')",
         patternSteps("(a*)%1b", 165) * PATTERN_STEP_UNITS},
        {"gsub '%s*x' over 1,200 spaces", "local s = string.rep(' ', 1200)", "s:gsub('%s*x', '')",
         patternSteps("%s*x", 1200) * PATTERN_STEP_UNITS},
        {"table.sort of 28,000 numbers", "local t = {} for i = 1, 28000 do t[i] = (i * 7919) % 100003 end", "table.sort(t)",
         28000 * 14.8 * 40},
        {"string.format of 6,600 %99.99f", "local v = {} for i = 1, 6600 do v[i] = i / 3 end local f = string.rep('%99.99f', 6600)",
         "string.format(f, table.unpack(v))", formatUnits(std::string(6600 * 7, 'x'), 0) + 6600 * 3000},
        {"load of 900 KB", "local c = string.rep('x = 1 ', 150000)", "load(c)", 900000.0 * 20},
        {"utf8.len of 4.9 MB", "local s = string.rep('\\u{e9}', 2450000)", "utf8.len(s)", 4.9e6 * 4},
        {"string.upper of 4.9 MB", "local s = string.rep('a', 4900000)", "s:upper()", 4.9e6 * 4},
        {"table.unpack of 78,000", "local t = {} for i = 1, 78000 do t[i] = i end", "select('#', table.unpack(t))", 78000.0 * 250},
        {"string.byte of 78,000", "local s = string.rep('a', 78000)", "select('#', s:byte(1, -1))", 78000.0 * 250},
        {"string.rep to 4.8 MB", "", "string.rep('abc', 1600000)", 4.8e6 * 4},
        {"table.concat of 1,000,000 (not priced)", "local t = {} for i = 1, 1000000 do t[i] = 'x' end", "table.concat(t, ',')", 0},
    };
    std::printf("One call at the cap (%.0f units), timed inside Lua; the call's budget is 100 ms\n", WORK_MAX);
    std::printf("%-36s %12s %10s %10s\n", "call", "units", "ms (worst)", "ns/unit");
    double worstCall = 0;
    for (const auto& c : atTheCap) {
        double worst = 0;
        std::string problem;
        for (int i = 0; i < repeats && problem.empty(); ++i) worst = std::max(worst, timedCall(c.setup, c.call, problem));
        if (!problem.empty()) {
            std::printf("%-36s %12.3g   did not run: %s\n", c.name, c.units, problem.c_str());
            continue;
        }
        if (c.units > 0) worstCall = std::max(worstCall, worst);
        std::printf("%-36s %12.3g %10.2f %10.2f\n", c.name, c.units, worst, c.units > 0 ? worst * 1e6 / c.units : 0.0);
    }

    const struct {
        const char* name;
        const char* line;
    } stopped[] = {
        {"load with a reader, in a loop", "#lua while true do pcall(load, function() while true do end end) end"},
        {"table.move({}, 1, 1e15, 1)", "#lua table.move({}, 1, 1e15, 1)"},
        {"table.insert with a huge __len", "#lua table.insert(setmetatable({}, {__len = function() return 1e15 end}), 1, 'x')"},
        {"a loop of finds at the cap", "#lua local s = string.rep('a', 1200) while true do s:find('a*b') end"},
        {"a loop of sorts at the cap",
         "#lua local t = {} for i = 1, 28000 do t[i] = i % 1000 end while true do table.sort(t, nil) t[1], t[#t] = t[#t], t[1] end"},
        {"an endless Lua loop", "#lua while true do end"},
        {"a memory bomb", "#lua local t = {} while true do t[#t + 1] = string.rep('x', 1 << 20) .. #t end"},
    };
    std::printf("\nScripts stopped by the budget, from the typed line to the engine's return\n");
    std::printf("%-36s %10s %10s\n", "script", "ms (worst)", "over 100");
    double worstStop = 0;
    for (const auto& s : stopped) {
        double worst = 0;
        std::size_t rows = 0;
        for (int i = 0; i < repeats; ++i) {
            Rig rig;
            std::string line = s.line;
            const auto start = Clock::now();
            rig.engine.typed(line);
            worst = std::max(worst, std::chrono::duration<double, std::milli>(Clock::now() - start).count());
            rows = rig.rows.size();
        }
        worstStop = std::max(worstStop, worst);
        std::printf("%-36s %10.1f %10.1f  (%zu row)\n", s.name, worst, worst - 100, rows);
    }
    std::printf("\ngoals: one priced call at the cap <= 25 ms: %s (%.1f ms); a stopped script <= 130 ms: %s (%.1f ms)\n",
                worstCall <= 25 ? "met" : "NOT MET", worstCall, worstStop <= 130 ? "met" : "NOT MET", worstStop);
    return 0;
}
