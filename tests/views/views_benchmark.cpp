// Cost of redrawing the three view textures with a large world, batched and point by point, of the
// view windows with their overlays (names, hover), and of a whole lobby frame. Run it from the build folder (tests/views/views_bench); it
// uses the headless drivers (dummy video, software renderer, dummy audio) unless the environment names others. Before measuring it checks
// that both redraws leave the same pixels in all three textures.
#include <benchmark/benchmark.h>
#include <imgui.h>
#include <imgui_impl_sdl3.h>
#include <imgui_impl_sdlrenderer3.h>
#include <imgui_internal.h>

#include <cfloat>
#include <cstdlib>
#include <iostream>
#include <random>
#include <utility>

#include "UI/DesktopState.h"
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

// ---- the views' overlays: names, hover, and the lobby frame with them

// Names for every mark of the large world, as a server would give them.
void nameBigWorld(Game& g) {
    for (std::size_t i = 0; i < g.systems.size(); ++i) g.systems[i].systemName = "System-" + std::to_string(i);
    for (std::size_t i = 0; i < g.current_system.sites.size(); ++i) g.current_system.sites[i].name = "Site-" + std::to_string(i);
    for (std::size_t i = 0; i < g.current_site.objects.size(); ++i) g.current_site.objects[i].name = "Object-" + std::to_string(i);
}

void showNames(bool on) { ROZUdeduz::UI::show_names_scene = ROZUdeduz::UI::show_names_system = ROZUdeduz::UI::show_names_map = on; }

// Where the universe map shows the first system, in the layout of the first frames.
ImVec2 firstSystemOnScreen(Game& g) {
    const ImGuiWindow* w = ImGui::FindWindowByName("universe_map.exe");
    if (!w) return ImVec2(-FLT_MAX, -FLT_MAX);
    const ImVec2 min = w->DC.CursorStartPos;
    const ImVec2 size(w->Size.x - 16.0f, w->Size.y - 43.0f);
    return ImVec2(min.x + (g.systems[0].x + 125.5f) * size.x / 250.0f, min.y + (g.systems[0].y + 125.5f) * size.y / 250.0f);
}

// One UI frame with only the three view windows, drawn on the software renderer (the textures are
// not redrawn, nothing is presented): what the overlays add shows as the difference between runs.
void viewWindowsFrame(Game& g) {
    SDL_Renderer* r = g_game->renderer();
    ImGui_ImplSDLRenderer3_NewFrame();
    ImGui_ImplSDL3_NewFrame();
    ImGui::NewFrame();
    auto& ui = GameTestAccess::ui(g);
    ui.renderScene(&g, g.grid_render_target);
    ui.renderSystem(&g, g.system_render_target);
    ui.renderMap_(&g, g.map_render_target);
    ImGui::Render();
    ImGui_ImplSDLRenderer3_RenderDrawData(ImGui::GetDrawData(), r);
    SDL_FlushRenderer(r);
}

// Arguments: names shown on all three views; the pointer over a system of the universe map.
void BM_ViewWindows(benchmark::State& state) {
    Game& g = **g_game;
    fillBigWorld(g);
    nameBigWorld(g);
    GameTestAccess::renderViewTextures(g);
    showNames(state.range(0) != 0);
    const bool hover = state.range(1) != 0;
    ImGuiIO& io = ImGui::GetIO();
    for (int i = 0; i < 3; ++i) viewWindowsFrame(g);
    const ImVec2 pointer = hover ? firstSystemOnScreen(g) : ImVec2(-FLT_MAX, -FLT_MAX);
    for (auto _ : state) {
        io.AddMousePosEvent(pointer.x, pointer.y);
        viewWindowsFrame(g);
    }
    showNames(false);
    io.AddMousePosEvent(-FLT_MAX, -FLT_MAX);
    viewWindowsFrame(g);
    state.SetLabel(std::string(state.range(0) ? "names on" : "names off") + (hover ? ", pointer on a system" : ""));
}
BENCHMARK(BM_ViewWindows)->Args({0, 0})->Args({1, 0})->Args({0, 1})->Args({1, 1})->Unit(benchmark::kMicrosecond);

// The whole lobby frame of the large world with names on all three views, and with the pointer over
// a system of the universe map (its tooltip shown) when the argument is 1; to set beside BM_LobbyFrame/1.
void BM_LobbyFrameWithNames(benchmark::State& state) {
    Game& g = **g_game;
    fillBigWorld(g);
    nameBigWorld(g);
    g.transitionToState(ROZUdeduz::Core::IN_LOBBY);
    showNames(true);
    for (int i = 0; i < 3; ++i) g.renderClient();
    const ImVec2 pointer = state.range(0) ? firstSystemOnScreen(g) : ImVec2(-FLT_MAX, -FLT_MAX);
    for (auto _ : state) {
        ImGui::GetIO().AddMousePosEvent(pointer.x, pointer.y);
        g.renderClient();
    }
    showNames(false);
    ImGui::GetIO().AddMousePosEvent(-FLT_MAX, -FLT_MAX);
    g.renderClient();
    state.SetLabel(state.range(0) ? "names on, pointer on a system" : "names on");
}
BENCHMARK(BM_LobbyFrameWithNames)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// ---- the universe map with its lanes

// Three lanes from every system of the large world to random others, and a route plotted across it.
void laneBigWorld(Game& g) {
    nameBigWorld(g);
    std::mt19937 prng(7);
    for (auto& system : g.systems) {
        system.connections.clear();
        for (int k = 0; k < 3; ++k) system.connections.push_back(g.systems[prng() % g.systems.size()].systemName);
    }
    g.navigation().setUniverse(g.systems);
    g.myPlayer.system = g.systems[0].systemName;
    g.navigation().plot(g.systems[1].systemName, g.place());
}

// The three view textures redrawn with 2,000 systems and their lanes (set beside BM_ViewRedrawBatched:
// the difference is what the lanes cost a redraw, which happens only when the map or the player's
// place changes), and a frame of the view windows with the universe map's marks over it.
void BM_ViewRedrawWithLanes(benchmark::State& state) {
    Game& g = **g_game;
    fillBigWorld(g);
    laneBigWorld(g);
    for (auto _ : state) {
        GameTestAccess::renderViewTextures(g);
        SDL_FlushRenderer(g_game->renderer());
    }
    state.counters["lanes"] = static_cast<double>(g.navigator().graph().laneCount());
    const std::vector<uint32_t> route = g.navigator().plotted();
    state.counters["route_jumps"] = static_cast<double>(route.empty() ? 0 : route.size() - 1);
    g.navigation().setUniverse({});
}
BENCHMARK(BM_ViewRedrawWithLanes)->Unit(benchmark::kMicrosecond);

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
