// Cost of redrawing the three view textures with a large world, batched and point by point, and
// of a whole lobby frame. Run it from the build folder (tests/views/views_bench); it uses the
// headless drivers (dummy video, software renderer, dummy audio) unless the environment names others.
// Before measuring it checks that both redraws leave the same pixels in all three textures.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <iostream>
#include <utility>

#include "ViewTestSupport.h"
#include "support/HeadlessDrivers.h"

namespace {

using namespace orbitra_test;

// The world of the measurement: 2,000 systems, a system of 200 sites, a site of 500 objects.
constexpr int kSystems = 2000;
constexpr int kSites = 200;
constexpr int kObjects = 500;
constexpr int kEntities = 0;

HeadlessGame* g_game = nullptr;

void fillBigWorld(Game& g) { fillRandomWorld(g, 42, kSystems, kSites, kObjects, kEntities, 125); }

void emptyWorld(Game& g) {
    g.systems.clear();
    g.current_system.sites.clear();
    g.current_site.objects.clear();
    g.site_entities.clear();
}

void BM_ViewRedrawBatched(benchmark::State& state) {
    Game& g = **g_game;
    fillBigWorld(g);
    for (auto _ : state) {
        GameTestAccess::renderViewTextures(g);
        SDL_FlushRenderer(g_game->renderer());
    }
}
BENCHMARK(BM_ViewRedrawBatched)->Unit(benchmark::kMicrosecond);

void BM_ViewRedrawPointByPoint(benchmark::State& state) {
    Game& g = **g_game;
    fillBigWorld(g);
    for (auto _ : state) {
        naiveRenderViewTextures(g);
        SDL_FlushRenderer(g_game->renderer());
    }
}
BENCHMARK(BM_ViewRedrawPointByPoint)->Unit(benchmark::kMillisecond);

// One whole IN_LOBBY frame of the frame routine at 1280 x 720 (wallpaper, views, desktop, present).
void BM_LobbyFrame(benchmark::State& state) {
    Game& g = **g_game;
    if (state.range(0)) {
        fillBigWorld(g);
    } else {
        emptyWorld(g);
    }
    g.transitionToState(ROZUdeduz::Core::IN_LOBBY);
    for (auto _ : state) g.renderClient();
    state.SetLabel(state.range(0) ? "large world" : "empty world");
}
BENCHMARK(BM_LobbyFrame)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

bool samePicturesBothWays() {
    Game& g = **g_game;
    fillBigWorld(g);
    const auto readAll = [&] {
        return std::vector<Picture>{readBack(g_game->renderer(), g.grid_render_target),
                                    readBack(g_game->renderer(), g.system_render_target),
                                    readBack(g_game->renderer(), g.map_render_target)};
    };
    resetRadar();
    naiveRenderViewTextures(g);
    const std::vector<Picture> naive = readAll();
    resetRadar();
    GameTestAccess::renderViewTextures(g);
    const std::vector<Picture> batched = readAll();
    for (std::size_t i = 0; i < naive.size(); ++i) {
        if (!(naive[i] == batched[i])) return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    orbitra_test::useHeadlessDrivers();
    benchmark::Initialize(&argc, argv);
    HeadlessGame game;
    if (!game.ok) {
        std::cerr << "views_bench: the headless game did not start" << std::endl;
        return 1;
    }
    g_game = &game;
    if (!samePicturesBothWays()) {
        std::cerr << "views_bench: the batched and the point-by-point redraws differ" << std::endl;
        return 1;
    }
    std::cout << "views_bench: batched and point-by-point redraws give identical pixels" << std::endl;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    g_game = nullptr;
    return 0;
}
