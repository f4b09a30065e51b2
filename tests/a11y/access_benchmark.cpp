// What publishing costs the frame loop, the accessibility bus aside: each frame built while a
// screen reader is served turns the scene into a tree and compares it with the one published
// (AccessBridge::update). Measured on the desktop with six windows and a full log of long rows:
// a frame where nothing changed (the common case), a frame with a new row, and a keystroke in the
// command line. Prints the nodes, rows and events of each beside its time.
// Run by hand: ./tests/a11y/a11y_access_benchmark   --smoke: a very short run, for CI.
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

#include "A11y/AccessChanges.h"
#include "A11y/AccessTree.h"

using namespace ROZUdeduz::A11y;

namespace {

constexpr std::size_t LOG_ROWS = PUBLISHED_ROWS_MAX;  // the most a frame publishes

Scene desktop(uint64_t firstRow) {
    Scene s;
    s.screen = Screen::Desktop;
    s.windows = {"camera.exe", "character.db", "cmd.exe", "system_map.exe", "systems.db", "universe_map.exe"};
    for (std::size_t i = 0; i < LOG_ROWS; ++i) {
        s.rows.push_back("[*]: [look]: You are at Nodeia Gate in Nodeia, at (20, 89). Row " + std::to_string(firstRow + i) +
                         " \x1b[32mwith colour\x1b[0m and a caf\xc3\xa9.");
    }
    s.firstRow = firstRow;
    s.commandText = "jump Ortoia";
    s.commandCaret = 11;
    s.focus = keys::COMMAND;
    return s;
}

std::size_t nodes(const Node& n) {
    std::size_t count = 1;
    for (const Node& c : n.children) count += nodes(c);
    return count;
}

void report(benchmark::State& state, const Node& tree, std::size_t events) {
    state.counters["nodes"] = static_cast<double>(nodes(tree));
    state.counters["rows"] = static_cast<double>(LOG_ROWS);
    state.counters["events"] = static_cast<double>(events);
}

void BM_UnchangedFrame(benchmark::State& state) {
    const Scene scene = desktop(0);
    const Node published = buildTree(scene);
    std::size_t events = 0;
    for (auto _ : state) {
        const Node tree = buildTree(scene);
        events = changesBetween(published, tree).size();
        benchmark::DoNotOptimize(events);
    }
    report(state, published, events);
}
BENCHMARK(BM_UnchangedFrame);

void BM_NewRowFrame(benchmark::State& state) {
    const Node published = buildTree(desktop(0));
    const Scene next = desktop(1);
    std::size_t events = 0;
    for (auto _ : state) {
        const Node tree = buildTree(next);
        events = changesBetween(published, tree).size();
        benchmark::DoNotOptimize(events);
    }
    report(state, published, events);
}
BENCHMARK(BM_NewRowFrame);

void BM_KeystrokeFrame(benchmark::State& state) {
    const Node published = buildTree(desktop(0));
    Scene typed = desktop(0);
    typed.commandText += "x";
    typed.commandCaret += 1;
    std::size_t events = 0;
    for (auto _ : state) {
        const Node tree = buildTree(typed);
        events = changesBetween(published, tree).size();
        benchmark::DoNotOptimize(events);
    }
    report(state, published, events);
}
BENCHMARK(BM_KeystrokeFrame);

}  // namespace

int main(int argc, char** argv) {
    std::vector<char*> args(argv, argv + argc);
    static char smokeTime[] = "--benchmark_min_time=0.01s";
    for (char*& a : args) {
        if (std::strcmp(a, "--smoke") == 0) a = smokeTime;
    }
    int count = static_cast<int>(args.size());
    benchmark::Initialize(&count, args.data());
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
