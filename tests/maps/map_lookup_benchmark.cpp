// Cost of finding the marks under the pointer, of keeping the index up to date and of placing the
// names, in the world of the view benchmarks: 2,000 systems, a system of 200 sites, a site of 500
// objects, all within the views. Goal: one hover lookup well under 0.05 ms.
// Run from the build folder: tests/maps/maps_map_lookup_benchmark
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "Maps/MapLabels.h"
#include "Maps/MapMarks.h"

namespace {

using namespace ROZUdeduz;
using namespace ROZUdeduz::Maps;

// The first-use images of "universe_map.exe", "system_map.exe" and "camera.exe".
const ScreenRect kUniverse{12, 258, 199, 137};
const ScreenRect kSystem{13, 73, 199, 142};
const ScreenRect kCamera{233, 73, 309, 322};

struct World {
    std::vector<Core::SystemInformation> systems;
    std::vector<Network::SiteSystemData> sites;
    std::vector<Network::SiteObjectData> objects;
};

// Positions on a coarse grid, so that marks coincide and crowd as in a real map.
World makeWorld() {
    std::mt19937 prng(42);
    std::uniform_int_distribution<int> coord(-125, 125);
    World w;
    for (int i = 0; i < 2000; ++i) w.systems.push_back({"System-" + std::to_string(i), "", {}, {}, coord(prng), coord(prng)});
    for (int i = 0; i < 200; ++i) w.sites.push_back({"Site-" + std::to_string(i), coord(prng), coord(prng)});
    for (int i = 0; i < 500; ++i) w.objects.push_back({"Object-" + std::to_string(i), coord(prng), coord(prng)});
    return w;
}

const World& world() {
    static const World w = makeWorld();
    return w;
}

std::vector<Mark> marksOf(int view) {
    std::vector<Mark> marks;
    const World& w = world();
    if (view == 0) universeMapMarks(marks, w.systems, 0, 0);
    if (view == 1) systemMapMarks(marks, w.sites, 0, 0);
    if (view == 2) cameraMarks(marks, w.objects, {}, -1, 0, 0);
    return marks;
}

const ScreenRect& imageOf(int view) { return view == 0 ? kUniverse : view == 1 ? kSystem : kCamera; }
const char* nameOf(int view) { return view == 0 ? "2,000 systems" : view == 1 ? "200 sites" : "500 objects"; }

// One lookup at a pointer position that moves over the whole image.
void BM_HoverLookup(benchmark::State& state) {
    const int view = static_cast<int>(state.range(0));
    MarkIndex index;
    index.update(marksOf(view));
    const ScreenRect& image = imageOf(view);
    std::mt19937 prng(1);
    std::uniform_real_distribution<float> x(image.x, image.x + image.w), y(image.y, image.y + image.h);
    std::vector<ScreenPoint> pointers(4096);
    for (ScreenPoint& p : pointers) p = {x(prng), y(prng)};
    std::size_t i = 0, found = 0;
    for (auto _ : state) {
        const MarkIndex::Result r = index.lookup(image, pointers[i++ & 4095]);
        found += static_cast<std::size_t>(r.count);
        benchmark::DoNotOptimize(r);
    }
    state.counters["marks_per_lookup"] = benchmark::Counter(static_cast<double>(found) / static_cast<double>(state.iterations()));
    state.SetLabel(nameOf(view));
}
BENCHMARK(BM_HoverLookup)->DenseRange(0, 2)->Unit(benchmark::kMicrosecond);

// What a hovered view pays each frame to keep its index: collect the marks and compare them with
// the last ones (unchanged world), or rebuild it (changed world).
void BM_IndexUpdate(benchmark::State& state) {
    const bool changed = state.range(0) != 0;
    const World& w = world();
    std::vector<Mark> marks;
    MarkIndex index;
    universeMapMarks(marks, w.systems, 0, 0);
    index.update(marks);
    bool atFirst = false;
    std::size_t rebuilt = 0;
    for (auto _ : state) {
        // Changed: the current system (the magenta mark) alternates between two systems.
        const Core::SystemInformation& here = w.systems[atFirst ? 0 : 1];
        universeMapMarks(marks, w.systems, here.x, here.y);
        if (changed) atFirst = !atFirst;
        rebuilt += index.update(marks) ? 1 : 0;
    }
    state.counters["rebuilt"] = benchmark::Counter(static_cast<double>(rebuilt) / static_cast<double>(state.iterations()));
    state.SetLabel(changed ? "2,000 systems, rebuilt" : "2,000 systems, unchanged");
}
BENCHMARK(BM_IndexUpdate)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// Label placement for all three views, names of a fixed size (the text measuring is the UI's).
void BM_PlaceLabels(benchmark::State& state) {
    MarkIndex indexes[3];
    for (int v = 0; v < 3; ++v) indexes[v].update(marksOf(v));
    LabelPlacer placer;
    std::size_t placed = 0;
    for (auto _ : state) {
        for (int v = 0; v < 3; ++v) {
            const ScreenRect& image = imageOf(v);
            placer.reset(image);
            for (const uint32_t i : indexes[v].labelOrder()) {
                const Mark& m = indexes[v].marks()[i];
                const ScreenPoint anchor = pixelCentreOnScreen(image, m.x, m.y);
                if (!placer.roomBeside(anchor, 15.0f)) continue;
                placed += placer.place(anchor, 70.0f, 15.0f) ? 1 : 0;
            }
        }
    }
    state.counters["labels"] = benchmark::Counter(static_cast<double>(placed) / static_cast<double>(state.iterations()));
}
BENCHMARK(BM_PlaceLabels)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
