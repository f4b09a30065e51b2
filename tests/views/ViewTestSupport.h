#pragma once

// Helpers for the view tests and benchmarks: a headless Game, read-back of render targets, test
// worlds, and a reference redraw that draws every dot as its 360 separate points.
#include <SDL3/SDL.h>
#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "Core/Game.h"
#include "support/GameTestAccess.h"

namespace orbitra_test {

using ROZUdeduz::Core::Game;
using ROZUdeduz::Core::GameTestAccess;

inline bool sameColour(SDL_Color a, SDL_Color b) { return a.r == b.r && a.g == b.g && a.b == b.b && a.a == b.a; }

inline constexpr SDL_Color kBlack{0, 0, 0, 255};
inline constexpr SDL_Color kGreen{55, 255, 55, 255};
inline constexpr SDL_Color kMagenta{255, 55, 255, 255};

// A read-back picture in RGBA order, whatever the texture's own format.
struct Picture {
    int w = 0;
    int h = 0;
    std::vector<SDL_Color> pixels;

    SDL_Color at(int x, int y) const {
        return pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(w) + static_cast<std::size_t>(x)];
    }
    int count(SDL_Color c) const {
        int n = 0;
        for (const SDL_Color& p : pixels) n += sameColour(p, c) ? 1 : 0;
        return n;
    }
    bool operator==(const Picture& o) const {
        if (w != o.w || h != o.h) return false;
        for (std::size_t i = 0; i < pixels.size(); ++i) {
            if (!sameColour(pixels[i], o.pixels[i])) return false;
        }
        return true;
    }
};

// Reads the whole of `target` (nullptr: the window) back, then leaves the window as the target.
inline Picture readBack(SDL_Renderer* renderer, SDL_Texture* target) {
    Picture picture;
    SDL_SetRenderTarget(renderer, target);
    SDL_Surface* surface = SDL_RenderReadPixels(renderer, nullptr);
    SDL_SetRenderTarget(renderer, nullptr);
    if (!surface) return picture;
    picture.w = surface->w;
    picture.h = surface->h;
    picture.pixels.resize(static_cast<std::size_t>(picture.w) * static_cast<std::size_t>(picture.h));
    for (int y = 0; y < picture.h; ++y) {
        for (int x = 0; x < picture.w; ++x) {
            SDL_Color& c = picture.pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(picture.w) + static_cast<std::size_t>(x)];
            SDL_ReadSurfacePixel(surface, x, y, &c.r, &c.g, &c.b, &c.a);
        }
    }
    SDL_DestroySurface(surface);
    return picture;
}

// A Game brought up headless with its assets, its UI layout not read from or saved to disk.
struct HeadlessGame {
    std::unique_ptr<Game> game = std::make_unique<Game>(false, "127.0.0.1", 12345);
    bool ok = false;

    HeadlessGame() {
        ok = GameTestAccess::initSDL(*game) && GameTestAccess::loadAssets(*game);
        if (ok) ImGui::GetIO().IniFilename = nullptr;
    }
    ~HeadlessGame() { GameTestAccess::cleanup(*game); }
    SDL_Renderer* renderer() const { return GameTestAccess::renderer(*game); }
    Game& operator*() const { return *game; }
    Game* operator->() const { return game.get(); }
};

// Radar state back to how the program starts.
inline void resetRadar() {
    using namespace ROZUdeduz::Core;
    radarAngle = 0.0;
    radarCenterX = 125;
    radarCenterY = 125;
    radarRadius = 100;
    lineEndX = 0;
    lineEndY = 0;
}

// Fills the world drawn by the views with random marks within `range` of the origin. Positions
// are drawn from a coarse grid so that marks coincide and overlap; the player stands on one of
// the sites and the current system is one of the systems, so both magenta cases occur.
inline void fillRandomWorld(Game& g, uint32_t seed, int numSystems, int numSites, int numObjects, int numEntities, int range) {
    std::mt19937 prng(seed);
    std::uniform_int_distribution<int> coord(-range, range);
    g.systems.assign(static_cast<std::size_t>(numSystems), {});
    for (auto& s : g.systems) s.x = coord(prng), s.y = coord(prng);
    g.current_system.sites.assign(static_cast<std::size_t>(numSites), {});
    for (auto& s : g.current_system.sites) s.x = coord(prng), s.y = coord(prng);
    g.current_site.objects.assign(static_cast<std::size_t>(numObjects), {});
    for (auto& o : g.current_site.objects) o.x = coord(prng), o.y = coord(prng);
    g.site_entities.assign(static_cast<std::size_t>(numEntities), {});
    for (auto& e : g.site_entities) e.id = std::uniform_int_distribution<int>(1, 5)(prng), e.x = coord(prng), e.y = coord(prng);
    GameTestAccess::myPlayerId(g) = 3;
    g.myPlayer.grid_location = {coord(prng), coord(prng)};
    if (!g.current_system.sites.empty()) {
        auto& here = g.current_system.sites[std::uniform_int_distribution<std::size_t>(0, g.current_system.sites.size() - 1)(prng)];
        here.x = std::clamp(here.x, -100, 100);  // on the picture
        here.y = std::clamp(here.y, -100, 100);
        g.myPlayer.site_location = {here.x, here.y};
        // A neighbour one pixel to the right, drawn after the player's site.
        g.current_system.sites.push_back({"neighbour", here.x + 1, here.y});
    }
    if (!g.systems.empty()) {
        auto& here = g.systems[std::uniform_int_distribution<std::size_t>(0, g.systems.size() - 1)(prng)];
        here.x = std::clamp(here.x, -100, 100);
        here.y = std::clamp(here.y, -100, 100);
        g.current_system.x = here.x;
        g.current_system.y = here.y;
    }
}

// The redraw as plainly described: every dot is drawCircleTrig's 360 point draws, every mark in
// the order of its list. The reference for the batched redraw; coordinates must stay well inside
// the int range.
inline void naiveRenderViewTextures(Game& g) {
    using namespace ROZUdeduz::Core;
    SDL_Renderer* r = GameTestAccess::renderer(g);
    const auto set = [r](SDL_Color c) { SDL_SetRenderDrawColor(r, c.r, c.g, c.b, c.a); };

    SDL_SetRenderTarget(r, g.grid_render_target);
    set(kBlack);
    SDL_RenderClear(r);
    set(kGreen);
    for (const auto& o : g.current_site.objects) drawCircleTrig(r, o.x + 125, 125 - o.y, 1);
    for (const auto& e : g.site_entities) {
        if (e.id != GameTestAccess::myPlayerId(g)) drawCircleTrig(r, e.x + 125, 125 - e.y, 1);
    }
    radarCenterX = g.myPlayer.grid_location.x + 125;
    radarCenterY = 125 - g.myPlayer.grid_location.y;
    radarRadius = 100;
    radarAngle += 0.0025;
    if (radarAngle > 6.283185307179586) radarAngle -= 6.283185307179586;
    lineEndX = radarCenterX + static_cast<int>(std::cos(radarAngle) * radarRadius);
    lineEndY = radarCenterY + static_cast<int>(std::sin(radarAngle) * radarRadius);
    set(kGreen);
    SDL_RenderLine(r, static_cast<float>(radarCenterX), static_cast<float>(radarCenterY), static_cast<float>(lineEndX),
                   static_cast<float>(lineEndY));
    drawCircleTrig(r, g.myPlayer.grid_location.x + 125, 125 - g.myPlayer.grid_location.y, 1);
    set(kBlack);

    SDL_SetRenderTarget(r, g.system_render_target);
    set(kBlack);
    SDL_RenderClear(r);
    set(kGreen);
    for (const auto& s : g.current_system.sites) {
        if (s.x == g.myPlayer.site_location.x && s.y == g.myPlayer.site_location.y) {
            set(kMagenta);
            drawCircleTrig(r, s.x + 125, s.y + 125, 1);
            set(kGreen);
        } else {
            drawCircleTrig(r, s.x + 125, s.y + 125, 1);
        }
    }

    SDL_SetRenderTarget(r, g.map_render_target);
    set(kBlack);
    SDL_RenderClear(r);
    set(kGreen);
    for (const auto& s : g.systems) {
        if (s.x == g.current_system.x && s.y == g.current_system.y) {
            set(kMagenta);
            drawCircleTrig(r, s.x + 125, s.y + 125, 1);
            set(kGreen);
        } else {
            drawCircleTrig(r, s.x + 125, s.y + 125, 1);
        }
    }
    SDL_SetRenderTarget(r, nullptr);
}

}  // namespace orbitra_test
