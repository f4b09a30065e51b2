#include "Core/FrameLayers.h"

#include <imgui.h>
#include <imgui_impl_sdlrenderer3.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cfloat>
#include <cmath>

namespace ROZUdeduz::Core {

namespace {

// The UI frame `data` with only the draw lists [from, to).
void renderLists(SDL_Renderer* renderer, ImDrawData* data, ImDrawList* const* lists, int count) {
    ImDrawData part = *data;
    part.CmdLists.clear();
    part.TotalVtxCount = part.TotalIdxCount = 0;
    for (int i = 0; i < count; ++i) {
        part.CmdLists.push_back(lists[i]);
        part.TotalVtxCount += lists[i]->VtxBuffer.Size;
        part.TotalIdxCount += lists[i]->IdxBuffer.Size;
    }
    part.CmdListsCount = count;
    ImGui_ImplSDLRenderer3_RenderDrawData(&part, renderer);
}

}  // namespace

bool FrameLayers::ensureTextures(SDL_Renderer* renderer, int w, int h) {
    if (below_ && above_ && w == w_ && h == h_) return true;
    if (below_) SDL_DestroyTexture(below_);
    if (above_) SDL_DestroyTexture(above_);
    below_ = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_TARGET, w, h);
    above_ = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_TARGET, w, h);
    w_ = w;
    h_ = h;
    if (!below_ || !above_) return false;
    SDL_SetTextureBlendMode(below_, SDL_BLENDMODE_NONE);
    SDL_SetTextureBlendMode(above_, SDL_BLENDMODE_BLEND_PREMULTIPLIED);
    SDL_SetTextureScaleMode(below_, SDL_SCALEMODE_NEAREST);
    SDL_SetTextureScaleMode(above_, SDL_SCALEMODE_NEAREST);
    return true;
}

bool FrameLayers::compose(SDL_Renderer* renderer, ImDrawData* data, const ImGuiWindow* camera,
                          const std::function<void()>& drawBackground) {
    valid_ = false;
    if (!renderer || !data || !camera || !camera->DrawList) return false;
    // The camera window's lists: its own, then its child windows' (the UI library puts them in a row).
    int first = -1, end = -1;
    for (int i = 0; i < data->CmdLists.Size; ++i) {
        if (data->CmdLists[i] == camera->DrawList) {
            first = i;
            end = i + 1;
            break;
        }
    }
    if (first < 0) return false;
    const ImGuiContext& g = *GImGui;
    while (end < data->CmdLists.Size) {
        bool child = false;
        for (const ImGuiWindow* w : g.Windows) {
            if (w->DrawList == data->CmdLists[end]) child = w->RootWindow == camera && w != camera;
        }
        if (!child) break;
        ++end;
    }
    int w = 0, h = 0;
    if (!SDL_GetCurrentRenderOutputSize(renderer, &w, &h) || !ensureTextures(renderer, w, h)) return false;

    SDL_Texture* target = SDL_GetRenderTarget(renderer);
    SDL_SetRenderTarget(renderer, below_);
    SDL_SetRenderDrawColor(renderer, 0, 0, 0, 255);
    SDL_RenderClear(renderer);
    drawBackground();
    renderLists(renderer, data, data->CmdLists.Data, first);
    SDL_SetRenderTarget(renderer, above_);
    SDL_SetRenderDrawColor(renderer, 0, 0, 0, 0);
    SDL_RenderClear(renderer);
    renderLists(renderer, data, data->CmdLists.Data + end, data->CmdLists.Size - end);
    SDL_SetRenderTarget(renderer, target);
    camera_.assign(data->CmdLists.Data + first, data->CmdLists.Data + end);
    // Only where the windows above drew is their layer copied (the menu bar, a window in front).
    aboveRects_.clear();
    for (int i = end; i < data->CmdLists.Size; ++i) {
        const ImDrawList* list = data->CmdLists[i];
        if (list->VtxBuffer.Size == 0) continue;
        ImVec2 lo(FLT_MAX, FLT_MAX), hi(-FLT_MAX, -FLT_MAX);
        for (const ImDrawVert& v : list->VtxBuffer) {
            lo = ImMin(lo, v.pos);
            hi = ImMax(hi, v.pos);
        }
        const ImVec2 scale = data->FramebufferScale;
        const float x0 = std::clamp(std::floor((lo.x - data->DisplayPos.x) * scale.x), 0.0f, static_cast<float>(w));
        const float y0 = std::clamp(std::floor((lo.y - data->DisplayPos.y) * scale.y), 0.0f, static_cast<float>(h));
        const float x1 = std::clamp(std::ceil((hi.x - data->DisplayPos.x) * scale.x), 0.0f, static_cast<float>(w));
        const float y1 = std::clamp(std::ceil((hi.y - data->DisplayPos.y) * scale.y), 0.0f, static_cast<float>(h));
        if (x1 > x0 && y1 > y0) aboveRects_.push_back(SDL_FRect{x0, y0, x1 - x0, y1 - y0});
    }
    valid_ = true;
    drawCameraLayer(renderer, data);
    return true;
}

bool FrameLayers::recompose(SDL_Renderer* renderer, ImDrawData* data) {
    int w = 0, h = 0;
    if (!valid_ || !renderer || !data || !SDL_GetCurrentRenderOutputSize(renderer, &w, &h) || w != w_ || h != h_) return false;
    drawCameraLayer(renderer, data);
    return true;
}

void FrameLayers::drawCameraLayer(SDL_Renderer* renderer, ImDrawData* data) {
    SDL_RenderTexture(renderer, below_, nullptr, nullptr);
    renderLists(renderer, data, camera_.data(), static_cast<int>(camera_.size()));
    for (const SDL_FRect& r : aboveRects_) SDL_RenderTexture(renderer, above_, &r, &r);
}

void FrameLayers::forget() {
    below_ = above_ = nullptr;
    w_ = h_ = 0;
    valid_ = false;
    camera_.clear();
}

}  // namespace ROZUdeduz::Core
