// Tab completion and the transcript's filter at the sizes the command line must stay instant with:
// 10,000 names plus 2,000 systems, and 10,000 rows. Built with the tests, run by hand:
// ./tests/console/console_console_benchmark
#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "Console/Completer.h"
#include "Console/Transcript.h"

using namespace ROZUdeduz::Console;

namespace {

// Pronounceable names of one to three words, the same every run.
class NameMaker {
public:
    std::string word() {
        static const char* const syllables[] = {"ka",  "lo", "ra", "ve",  "ne",  "to",  "mi", "sa",
                                                "dor", "el", "an", "qua", "zen", "bri", "ul"};
        std::uniform_int_distribution<int> count(2, 4), pick(0, 14);
        std::string w;
        for (int i = count(random_); i > 0; --i) w += syllables[pick(random_)];
        w[0] = static_cast<char>(w[0] - 'a' + 'A');
        return w;
    }
    std::string name() {
        std::uniform_int_distribution<int> words(1, 3);
        std::string n = word();
        for (int i = words(random_); i > 1; --i) n += ' ' + word();
        return n;
    }
    std::vector<std::string> names(std::size_t count, const std::string& suffix = "") {
        std::vector<std::string> out;
        for (std::size_t i = 0; i < count; ++i) out.push_back(name() + suffix);
        return out;
    }

private:
    std::mt19937 random_{20240601};
};

// 2,000 systems and 10,000 other names, and the lines typed into them.
struct World {
    Completer completer;
    std::vector<std::string> lines;
};

const World& bigWorld() {
    static const World world = [] {
        NameMaker maker;
        World w;
        Completer& c = w.completer;
        c.setNames(NameSource::LocalCommands, {"help", "hlp", "clearlog", "cllg", "say", "s", "savelog"});
        for (const char* sent : {"mine", "scan", "warp", "trade", "dock", "undock", "attack"}) c.addName(NameSource::SentCommands, sent);
        const std::vector<std::string> systems = maker.names(2000);
        c.setNames(NameSource::Systems, systems);
        c.setNames(NameSource::Sites, maker.names(4000, " Station"));
        c.setNames(NameSource::Objects, maker.names(3000));
        c.setNames(NameSource::Players, maker.names(3000));
        // A system of three words, typed up to the middle of its last word.
        std::string spaced =
            *std::find_if(systems.begin(), systems.end(), [](const std::string& n) { return std::count(n.begin(), n.end(), ' ') == 2; });
        spaced.resize(spaced.size() - 2);
        w.lines = {
            "warp " + systems[7].substr(0, 6),  // a handful
            "warp ka",                          // a fifteenth of all names
            "warp " + spaced,                   // a span of three words
            "warp zzz",                         // none
            "d",                                // the first word: command names
            "warp ",                            // an empty word: every name
        };
        return w;
    }();
    return world;
}

void BM_CompleteTab(benchmark::State& state) {
    const World& world = bigWorld();
    const std::string& line = world.lines[static_cast<std::size_t>(state.range(0))];
    std::size_t matches = 0;
    for (auto _ : state) {
        Completer::Result result = world.completer.complete(line, line.size());
        matches = result.matches.size();
        benchmark::DoNotOptimize(result);
    }
    state.SetLabel("'" + line + "': " + std::to_string(matches) + " matches");
}
BENCHMARK(BM_CompleteTab)->DenseRange(0, 5)->Unit(benchmark::kMicrosecond);

// A new site's objects while the rest of the world stays loaded.
void BM_CompleterNewSite(benchmark::State& state) {
    NameMaker maker;
    World world = bigWorld();
    const std::vector<std::string> site = maker.names(300);
    for (auto _ : state) world.completer.setNames(NameSource::Objects, site);
}
BENCHMARK(BM_CompleterNewSite)->Unit(benchmark::kMicrosecond);

// Building the index when the world data arrives: 10,000 names in one source.
void BM_CompleterSetNames(benchmark::State& state) {
    NameMaker maker;
    const std::vector<std::string> names = maker.names(10000);
    Completer completer;
    for (auto _ : state) completer.setNames(NameSource::Objects, names);
}
BENCHMARK(BM_CompleterSetNames)->Unit(benchmark::kMillisecond);

Transcript fullTranscript() {
    NameMaker maker;
    Transcript transcript;
    for (std::size_t i = 0; i < TRANSCRIPT_MAX_ROWS; ++i) {
        switch (i % 4) {
            case 0: transcript.add(">mine", "Command sent."); break;
            case 1: transcript.add("[*]", "[mine]: Mined " + std::to_string(i % 17) + " ore at " + maker.name() + "."); break;
            case 2: transcript.add(maker.word(), "anyone trading near " + maker.name() + "?", RowKind::Chat); break;
            default: transcript.add("[ ]", "[warp]: No route to " + maker.name() + "."); break;
        }
    }
    return transcript;
}

// What the window pays every frame: the same needle, no new rows.
void BM_TranscriptFilterCached(benchmark::State& state) {
    const Transcript transcript = fullTranscript();
    transcript.filtered("ore at");
    for (auto _ : state) benchmark::DoNotOptimize(transcript.filtered("ore at").size());
}
BENCHMARK(BM_TranscriptFilterCached)->Unit(benchmark::kMicrosecond);

// A key typed into the filter field: a new needle, a pass over all rows.
void BM_TranscriptFilterNewNeedle(benchmark::State& state) {
    const Transcript transcript = fullTranscript();
    bool flip = false;
    for (auto _ : state) {
        flip = !flip;
        benchmark::DoNotOptimize(transcript.filtered(flip ? "KALO" : "kalov").size());
    }
}
BENCHMARK(BM_TranscriptFilterNewNeedle)->Unit(benchmark::kMicrosecond);

// A row arriving at the bound while the filter is shown: one row dropped, one searched.
void BM_TranscriptAddAtTheBound(benchmark::State& state) {
    Transcript transcript = fullTranscript();
    transcript.filtered("ore at");
    for (auto _ : state) {
        transcript.add("[*]", "[mine]: Mined 2 ore at Kalo.");
        benchmark::DoNotOptimize(transcript.filtered("ore at").size());
    }
}
BENCHMARK(BM_TranscriptAddAtTheBound)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
