// CPU cost of whole frames of the client at 1280 x 720 on the software renderer: one master-loop
// iteration (input, state update, frame routine with present) without the pacing sleep.
// Run from the build folder:  tests/ui/ui_bench   (headless drivers are set below)
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <iostream>
#include <random>

#include "UiHarness.h"
#include "support/HeadlessDrivers.h"

namespace {

using namespace orbitra_test;
using namespace ROZUdeduz::Core;

UiHarness* g_h = nullptr;

void emptyWorld(Game& g) {
    g.systems.clear();
    g.current_system = {};
    g.current_site = {};
    g.site_entities.clear();
    g.myPlayer = {};
    GameTestAccess::commandLine(g).interpretCommand("clearlog", {}, "clearlog", &g);
}

// 2,000 systems (three sites each) in "systems.db", a current system of 200 sites, a site of 500
// objects, a filled character sheet and a full command log.
void largeWorld(Game& g) {
    emptyWorld(g);
    std::mt19937 rng(7);
    std::uniform_int_distribution<int> coord(-120, 120);
    for (int i = 0; i < 2000; ++i) {
        SystemInformation s;
        s.systemName = "System-" + std::to_string(i);
        s.description = "A catalogued star system with a long description that wraps over several lines of the browser.";
        for (int k = 0; k < 3; ++k) s.sites.push_back({"Site " + std::to_string(k), "an outpost", {}});
        s.x = coord(rng);
        s.y = coord(rng);
        g.systems.push_back(std::move(s));
    }
    for (int i = 0; i < 200; ++i) g.current_system.sites.push_back({"site", coord(rng), coord(rng)});
    for (int i = 0; i < 500; ++i) g.current_site.objects.push_back({"object", coord(rng), coord(rng)});
    g.myPlayer.name = "Benchmark Pilot";
    g.myPlayer.system = "System-0";
    g.myPlayer.proximity = "Near the station";
    for (int i = 0; i < 10; ++i) {
        GameTestAccess::commandLine(g).addLogEntry("[*]", "[scan]: Scan complete.\nNothing unusual within range.");
    }
}

void BM_Frame(benchmark::State& state, ClientGameState screen, bool large) {
    Game& g = g_h->game;
    large ? largeWorld(g) : emptyWorld(g);
    g.transitionToState(screen);
    g_h->frames(3);
    for (auto _ : state) g_h->frame();
}
BENCHMARK_CAPTURE(BM_Frame, login_screen, MAIN_MENU, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Frame, lobby_empty_world, IN_LOBBY, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Frame, lobby_large_world, IN_LOBBY, true)->Unit(benchmark::kMillisecond);

// The desktop with "log.txt" open, its transcript empty or holding its 10,000 rows: only the rows
// in view are drawn, so the two should cost about the same.
void BM_TranscriptFrame(benchmark::State& state, int rows) {
    Game& g = g_h->game;
    emptyWorld(g);
    ROZUdeduz::UI::CommandLine& commandLine = GameTestAccess::commandLine(g);
    commandLine = ROZUdeduz::UI::CommandLine();
    for (int i = 0; i < rows; ++i) {
        commandLine.addLogEntry(i % 3 ? "[*]" : "Pilot", "[scan]: row " + std::to_string(i) + " of the transcript\nsecond line");
    }
    commandLine.interpretCommand("clearlog", {}, "clearlog", &g);  // "cmd.exe" the same in both
    ROZUdeduz::UI::render_transcript = true;
    g.transitionToState(IN_LOBBY);
    g_h->frames(3);
    for (auto _ : state) g_h->frame();
    ROZUdeduz::UI::render_transcript = false;
}
BENCHMARK_CAPTURE(BM_TranscriptFrame, log_txt_empty, 0)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_TranscriptFrame, log_txt_100_rows, 100)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_TranscriptFrame, log_txt_10000_rows, 10000)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    orbitra_test::useHeadlessDrivers();
    benchmark::Initialize(&argc, argv);
    UiHarness harness;
    if (!harness.start(/*captureText=*/false)) {
        std::cerr << "ui_bench: the headless game did not start" << std::endl;
        return 1;
    }
    g_h = &harness;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    g_h = nullptr;
    return 0;
}
