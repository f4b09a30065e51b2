// Cost of one route search on generated universes of 1,000, 10,000 and 100,000 systems, each
// listing 3 to 6 lanes to random systems. Goals on the development machine: under 1 ms, 5 ms and
// 50 ms per route. Each run prints the systems the search looked at and the jumps of the routes
// found beside its time. `--smoke` runs every case briefly (a check that it works, not a figure).
// Run from the build folder: tests/maps/maps_route_benchmark [--smoke]
#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "Maps/RouteSearch.h"

namespace {

using namespace ROZUdeduz::Maps;

RouteGraph generated(uint32_t n) {
    std::mt19937 dice(n);
    std::vector<std::string> names;
    std::vector<RouteGraph::Position> positions;
    std::vector<std::vector<uint32_t>> lanes(n);
    const auto side = static_cast<int32_t>(n);
    for (uint32_t i = 0; i < n; ++i) {
        names.push_back("System-" + std::to_string(i));
        positions.push_back({static_cast<int32_t>(dice() % side) - side / 2, static_cast<int32_t>(dice() % side) - side / 2});
        const uint32_t count = 3 + dice() % 4;
        while (lanes[i].size() < count) {
            const uint32_t to = dice() % n;
            if (to != i) lanes[i].push_back(to);
        }
    }
    return RouteGraph::fromLanes(std::move(names), std::move(positions), lanes);
}

void BM_RouteSearch(benchmark::State& state) {
    const auto n = static_cast<uint32_t>(state.range(0));
    const bool known = state.range(1) != 0;
    const RouteGraph graph = generated(n);
    std::mt19937 dice(7);
    std::vector<std::pair<uint32_t, uint32_t>> pairs(256);
    for (auto& p : pairs) p = {static_cast<uint32_t>(dice() % n), static_cast<uint32_t>(dice() % n)};
    RouteSearch::Options options;
    if (known) options.known = [](uint32_t a, uint32_t b) { return ((a ^ b) & 3u) != 0; };  // three lanes in four known
    RouteSearch search;
    std::size_t i = 0, visited = 0, jumps = 0, found = 0;
    for (auto _ : state) {
        const auto [from, to] = pairs[i++ & 255];
        const Route route = search.find(graph, from, to, options);
        visited += search.visited();
        jumps += route.jumps();
        found += route.found() ? 1 : 0;
        benchmark::DoNotOptimize(route);
    }
    const auto per = [&](std::size_t v) { return benchmark::Counter(static_cast<double>(v) / static_cast<double>(state.iterations())); };
    state.counters["systems_looked_at"] = per(visited);
    state.counters["jumps"] = per(jumps);
    state.counters["found"] = per(found);
    state.SetLabel(std::to_string(n) + " systems, " + std::to_string(graph.laneCount()) + " lanes" + (known ? ", --known" : ""));
}
BENCHMARK(BM_RouteSearch)
    ->Args({1000, 0})
    ->Args({10000, 0})
    ->Args({100000, 0})
    ->Args({1000, 1})
    ->Args({10000, 1})
    ->Args({100000, 1})
    ->Unit(benchmark::kMillisecond);

// Building the graph from a map record's worth of systems (done once per map).
void BM_GraphFromMap(benchmark::State& state) {
    const auto n = static_cast<uint32_t>(state.range(0));
    const RouteGraph source = generated(n);
    std::vector<ROZUdeduz::Core::SystemInformation> map(n);
    for (uint32_t i = 0; i < n; ++i) {
        map[i].systemName = source.name(i);
        for (const uint32_t to : source.lanes(i)) map[i].connections.push_back(source.name(to));
    }
    std::size_t lanes = 0;
    for (auto _ : state) {
        const RouteGraph graph(map);
        lanes += graph.laneCount();
        benchmark::DoNotOptimize(graph);
    }
    state.counters["lanes"] = benchmark::Counter(static_cast<double>(lanes) / static_cast<double>(state.iterations()));
    state.SetLabel(std::to_string(n) + " systems");
}
BENCHMARK(BM_GraphFromMap)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    std::vector<char*> args(argv, argv + argc);
    static char smokeTime[] = "--benchmark_min_time=0.001";
    for (auto& a : args) {
        if (std::strcmp(a, "--smoke") == 0) a = smokeTime;
    }
    int count = static_cast<int>(args.size());
    benchmark::Initialize(&count, args.data());
    if (benchmark::ReportUnrecognizedArguments(count, args.data())) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
