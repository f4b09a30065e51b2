// What the system fonts for missing characters cost, on the headless client (software renderer,
// 1280 x 720), one master-loop iteration per frame:
//   start_up              start-up of the client (window, renderer, UI, fonts with their missing-glyph
//                         sources): fontconfig is not loaded here
//   first_script_frames   a Japanese row on a desktop whose fonts have no CJK face yet: the frame that
//                         meets it, the lookup and merge after it, and the next frame that draws the
//                         glyphs (counters: fontconfig's loading, the lookups and the merges, in ms)
//   latin_row_frames      the same two frames for a Latin row, for comparison
//   new_glyphs_frame      a frame with a row of 20 kanji none of the earlier frames drew (rasterised
//                         from the merged face, no lookup)
//   known_glyphs_frame    the same row again (every glyph in the atlas already)
// Run from the build folder:  tests/ui/ui_font_fallback_bench
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>

#include "UiHarness.h"
#include "support/HeadlessDrivers.h"

namespace {

using namespace orbitra_test;
using namespace ROZUdeduz::Core;

std::string utf8(char32_t c) {
    std::string out;
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
    return out;
}

void addRow(Game& g, const std::string& text) {
    GameTestAccess::commandLine(g).interpretCommand("clearlog", {}, "clearlog", &g);
    GameTestAccess::commandLine(g).addLogEntry("Taro", text);
}

void BM_StartUp(benchmark::State& state) {
    for (auto _ : state) {
        UiHarness h;
        if (!h.start(false)) state.SkipWithError("no start");
        state.PauseTiming();
        GameTestAccess::cleanup(h.game);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_StartUp)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_TwoFrames(benchmark::State& state, bool japanese) {
    double fontconfig = 0, lookups = 0, merges = 0;
    for (auto _ : state) {
        state.PauseTiming();
        UiHarness h;
        if (!h.start(false)) state.SkipWithError("no start");
        h.game.transitionToState(IN_LOBBY);
        h.frames(4);
        addRow(h.game, japanese ? "こんにちは、世界の皆さん" : "Hello there, world of pilots");
        state.ResumeTiming();
        h.frame();
        h.frame();
        state.PauseTiming();
        const auto& stats = GameTestAccess::fallbackFonts(h.game).stats();
        fontconfig += stats.fontconfigLoadMs;
        lookups += stats.lookupMs;
        merges += stats.mergeMs;
        GameTestAccess::cleanup(h.game);
        state.ResumeTiming();
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["fontconfig_load_ms"] = fontconfig / n;
    state.counters["lookup_ms"] = lookups / n;
    state.counters["merge_ms"] = merges / n;
}
BENCHMARK_CAPTURE(BM_TwoFrames, first_script_frames, true)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK_CAPTURE(BM_TwoFrames, latin_row_frames, false)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_GlyphFrame(benchmark::State& state, bool fresh) {
    UiHarness h;
    if (!h.start(false)) state.SkipWithError("no start");
    h.game.transitionToState(IN_LOBBY);
    addRow(h.game, "漢字");
    h.frames(4);  // the CJK face is merged
    char32_t next = 0x4E00;
    std::string row;
    for (int i = 0; i < 20; ++i) row += utf8(next++);
    for (auto _ : state) {
        if (fresh) {
            state.PauseTiming();
            row.clear();
            for (int i = 0; i < 20; ++i) row += utf8(next++);
            state.ResumeTiming();
        }
        addRow(h.game, row);
        h.frame();
    }
    state.counters["faces"] = static_cast<double>(GameTestAccess::fallbackFonts(h.game).stats().faces);
}
BENCHMARK_CAPTURE(BM_GlyphFrame, new_glyphs_frame, true)->Unit(benchmark::kMillisecond)->Iterations(200);
BENCHMARK_CAPTURE(BM_GlyphFrame, known_glyphs_frame, false)->Unit(benchmark::kMillisecond)->Iterations(200);

}  // namespace

int main(int argc, char** argv) {
    useHeadlessDrivers();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
