// The three view windows of the desktop, and the renderer-level panel and text utilities.
#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <iostream>

#include "Core/Game.h"
#include "UI/DesktopState.h"
#include "UI/UIManager.h"

namespace ROZUdeduz::UI {

namespace {

// Window decoration around the picture: the image fills the window less these margins.
constexpr float IMAGE_MARGIN_W = 16.0f;
constexpr float IMAGE_MARGIN_H = 43.0f;

// One view window: the whole 250 x 250 texture stretched to the window's current size.
void renderViewWindow(const char* title, bool* open, ImVec2 position, ImVec2 size, SDL_Texture* texture, const char* tooltip) {
    ImGui::SetNextWindowPos(position, ImGuiCond_FirstUseEver);
    ImGui::SetNextWindowSize(size, ImGuiCond_FirstUseEver);
    ImGui::Begin(title, open);
    if (ImGui::IsWindowCollapsed()) {
        if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", tooltip);
    } else {
        const ImVec2 windowSize = ImGui::GetWindowSize();
        const ImVec2 imageSize(std::max(0.0f, windowSize.x - IMAGE_MARGIN_W), std::max(0.0f, windowSize.y - IMAGE_MARGIN_H));
        if (texture) {
            ImGui::Image(ImTextureRef(static_cast<void*>(texture)), imageSize, ImVec2(0, 0), ImVec2(1, 1));
        } else {
            ImGui::Dummy(imageSize);  // no render target: keep the layout, show nothing
        }
    }
    ImGui::End();
}

}  // namespace

void UIManager::renderScene(Core::Game*, SDL_Texture* grid_render_target) {
    renderViewWindow("camera.exe", &render_scene, ImVec2(225, 30), ImVec2(325, 365), grid_render_target, "View the surrounding area.");
}

void UIManager::renderSystem(Core::Game*, SDL_Texture* render_target) {
    renderViewWindow("system_map.exe", &render_system, ImVec2(5, 30), ImVec2(215, 185), render_target, "A map of the current system.");
}

void UIManager::renderMap_(Core::Game*, SDL_Texture* render_target) {
    renderViewWindow("universe_map.exe", &render_map, ImVec2(4, 215), ImVec2(215, 180), render_target, "A map of the universe.");
}

void UIManager::renderText(const std::string& text, float x, float y, TTF_Font* font, SDL_Color color) {
    if (text.empty() || !font) return;
    SDL_Surface* surface = TTF_RenderText_Blended(font, text.data(), text.size(), color);
    if (!surface) {
        std::cerr << "TTF_RenderText_Blended Error: " << SDL_GetError() << std::endl;
        return;
    }
    SDL_Texture* texture = SDL_CreateTextureFromSurface(renderer_, surface);
    const SDL_FRect dst{x, y, static_cast<float>(surface->w), static_cast<float>(surface->h)};
    SDL_DestroySurface(surface);
    if (!texture) {
        std::cerr << "SDL_CreateTextureFromSurface Error: " << SDL_GetError() << std::endl;
        return;
    }
    SDL_RenderTexture(renderer_, texture, nullptr, &dst);
    SDL_DestroyTexture(texture);
}

void renderNineSlicePanel(SDL_Renderer* renderer, SDL_Texture* texture, const NineSliceBorders& borders, const SDL_FRect& dest_rect) {
    // An empty rectangle draws nothing; so do coordinates or borders that are not finite numbers.
    const auto finite = [](std::initializer_list<float> values) {
        return std::all_of(values.begin(), values.end(), [](float v) { return std::isfinite(v); });
    };
    if (!renderer || !texture || !(dest_rect.w > 0) || !(dest_rect.h > 0)) return;
    if (!finite({dest_rect.x, dest_rect.y, dest_rect.w, dest_rect.h, borders.left, borders.right, borders.top, borders.bottom})) return;

    float tex_w = 0, tex_h = 0;
    SDL_GetTextureSize(texture, &tex_w, &tex_h);
    const float l = borders.left, r = borders.right, t = borders.top, b = borders.bottom;
    const float mid_w = tex_w - l - r, mid_h = tex_h - t - b;

    const SDL_FRect src[9] = {
        {0, 0, l, t},         {l, 0, mid_w, t},         {tex_w - r, 0, r, t},
        {0, t, l, mid_h},     {l, t, mid_w, mid_h},     {tex_w - r, t, r, mid_h},
        {0, tex_h - b, l, b}, {l, tex_h - b, mid_w, b}, {tex_w - r, tex_h - b, r, b},
    };

    const float center_w = std::max(0.0f, dest_rect.w - l - r);
    const float center_h = std::max(0.0f, dest_rect.h - t - b);
    const float X = dest_rect.x, Y = dest_rect.y;
    const SDL_FRect dst[9] = {
        {X, Y, l, t},
        {X + l, Y, center_w, t},
        {X + l + center_w, Y, r, t},
        {X, Y + t, l, center_h},
        {X + l, Y + t, center_w, center_h},
        {X + l + center_w, Y + t, r, center_h},
        {X, Y + t + center_h, l, b},
        {X + l, Y + t + center_h, center_w, b},
        {X + l + center_w, Y + t + center_h, r, b},
    };

    for (int i = 0; i < 9; ++i) {
        if (src[i].w > 0 && src[i].h > 0 && dst[i].w > 0 && dst[i].h > 0) SDL_RenderTexture(renderer, texture, &src[i], &dst[i]);
    }
}

}  // namespace ROZUdeduz::UI
