/*
 * Redraws as little as possible of an ImGui frame. classify() compares the new draw lists with
 * those last shown and says whether nothing, the camera window alone, some lists or the whole
 * frame must be drawn, with the damaged areas in damage_; shown() then makes that frame the one to
 * compare with. compose() caches what lies below and above the camera window in two textures, so
 * recompose() can redraw the camera between them. drawRegion() repaints given rectangles straight
 * from the draw data.
 */
#include "Core/FrameLayers.h"

#include <imgui.h>
#include <imgui_impl_sdlrenderer3.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "Core/BackBufferProbe.h"

namespace ROZUdeduz::Core {

namespace {

// A 64-bit fingerprint of bytes, eight at a time: each step (xor, multiply by an odd constant,
// xor-shift) is a bijection of the running value, so a change of one word always changes it.
uint64_t mix(uint64_t h, const void* data, std::size_t n) {
    constexpr uint64_t K = 0x9E3779B97F4A7C15ull;
    const auto* p = static_cast<const unsigned char*>(data);
    for (; n >= 8; n -= 8, p += 8) {
        uint64_t w;
        // Copied rather than read through a cast pointer, since the bytes may not be aligned for a
        // 64-bit word.
        std::memcpy(&w, p, 8);
        h = (h ^ w) * K;
        h ^= h >> 29;
    }
    uint64_t tail = 0;
    if (n > 0) std::memcpy(&tail, p, n);
    // The one to seven bytes left over are padded with zeros; the length in the top byte tells a
    // lone 5 from a 5 followed by a zero.
    h = (h ^ tail ^ (static_cast<uint64_t>(n) << 56)) * K;
    return h ^ (h >> 29);
}

// Covers vertices, indices and commands, chained so that their order counts. A texture enters by
// its identity, not its pixels, so new contents in the same texture do not change the result;
// classify() is told of those through changedTextures.
uint64_t fingerprint(const ImDrawList& list) {
    uint64_t h = mix(0x243F6A8885A308D3ull, list.VtxBuffer.Data, static_cast<std::size_t>(list.VtxBuffer.Size) * sizeof(ImDrawVert));
    h = mix(h, list.IdxBuffer.Data, static_cast<std::size_t>(list.IdxBuffer.Size) * sizeof(ImDrawIdx));
    for (const ImDrawCmd& cmd : list.CmdBuffer) {
        // Whole words only: a struct of these fields would have padding, whose bytes are whatever
        // the stack held and would make the same command look different from frame to frame.
        float clip[4] = {cmd.ClipRect.x, cmd.ClipRect.y, cmd.ClipRect.z, cmd.ClipRect.w};
        uint64_t clipWords[2];
        std::memcpy(clipWords, clip, sizeof clipWords);
        const uint64_t fields[] = {clipWords[0],
                                   clipWords[1],
                                   reinterpret_cast<uintptr_t>(cmd.TexRef._TexData),
                                   static_cast<uint64_t>(cmd.TexRef._TexID),
                                   cmd.VtxOffset,
                                   cmd.IdxOffset,
                                   cmd.ElemCount,
                                   reinterpret_cast<uintptr_t>(cmd.UserCallback),
                                   reinterpret_cast<uintptr_t>(cmd.UserCallbackData)};
        h = mix(h, fields, sizeof fields);
    }
    return h;
}

// True when a command draws with one of these textures. The ids are compared as integers, which is
// the form the SDL renderer back-end keeps its SDL_Texture pointers in.
bool usesAny(const ImDrawList& list, const std::vector<uint64_t>& textures) {
    if (textures.empty()) return false;
    for (const ImDrawCmd& cmd : list.CmdBuffer) {
        if (cmd.TexRef._TexData) continue;  // the UI library's own (font) textures
        const auto id = static_cast<uint64_t>(cmd.TexRef._TexID);
        if (std::find(textures.begin(), textures.end(), id) != textures.end()) return true;
    }
    return false;
}

// The camera window's lists in `data`: its own, then its child windows' (the UI library puts them
// in a row). False when the camera window draws nothing in this frame.
bool cameraLists(const ImDrawData* data, const ImGuiWindow* camera, int& first, int& end) {
    // The range is half open, [first, end). The -1 pair left on failure matches no list, and
    // classify() relies on that.
    first = end = -1;
    if (!camera || !camera->DrawList) return false;
    for (int i = 0; i < data->CmdLists.Size; ++i) {
        if (data->CmdLists[i] == camera->DrawList) {
            first = i;
            end = i + 1;
            break;
        }
    }
    if (first < 0) return false;
    // The window list comes from the current ImGui context, which must be the one that produced
    // `data`.
    const ImGuiContext& g = *GImGui;
    while (end < data->CmdLists.Size) {
        bool child = false;
        for (const ImGuiWindow* w : g.Windows) {
            if (w->DrawList == data->CmdLists[end]) child = w->RootWindow == camera && w != camera;
        }
        // The first list that is not a child's ends the run, including one that belongs to no
        // window.
        if (!child) break;
        ++end;
    }
    return true;
}

// Where `list` draws, in output pixels (whole pixels, within the w x h output); empty when nowhere.
SDL_FRect listBounds(const ImDrawList& list, const ImDrawData& data, int w, int h) {
    if (list.VtxBuffer.Size == 0) return {};
    // Taken from the vertices without regard to clip rectangles, so the result may be larger than
    // what is visible but not smaller.
    ImVec2 lo(FLT_MAX, FLT_MAX), hi(-FLT_MAX, -FLT_MAX);
    for (const ImDrawVert& v : list.VtxBuffer) {
        lo = ImMin(lo, v.pos);
        hi = ImMax(hi, v.pos);
    }
    const ImVec2 scale = data.FramebufferScale;
    // Rounded outwards so that partly covered pixels are included: at scale 1.5 and display
    // position 0, x from 10.5 to 20.2 becomes 15.75 to 30.3, and so pixels 15 to 31.
    const float x0 = std::clamp(std::floor((lo.x - data.DisplayPos.x) * scale.x), 0.0f, static_cast<float>(w));
    const float y0 = std::clamp(std::floor((lo.y - data.DisplayPos.y) * scale.y), 0.0f, static_cast<float>(h));
    const float x1 = std::clamp(std::ceil((hi.x - data.DisplayPos.x) * scale.x), 0.0f, static_cast<float>(w));
    const float y1 = std::clamp(std::ceil((hi.y - data.DisplayPos.y) * scale.y), 0.0f, static_cast<float>(h));
    // A list wholly outside the output is clamped to a single edge and ends up empty here.
    if (x1 <= x0 || y1 <= y0) return {};
    return SDL_FRect{x0, y0, x1 - x0, y1 - y0};
}

SDL_FRect unite(const SDL_FRect& a, const SDL_FRect& b) {
    SDL_FRect u;
    SDL_GetRectUnionFloat(&a, &b, &u);
    return u;
}

// `r` added to `rects`, merged with every rectangle it overlaps (and those with the ones they then overlap).
void addRegion(std::vector<SDL_FRect>& rects, SDL_FRect r) {
    if (r.w <= 0 || r.h <= 0) return;
    // Starts over after each merge, because the grown rectangle may reach ones already passed and
    // the erase ends the iteration. In one row, with 0-10 and 20-30 stored, adding 8-22 first
    // gives 0-22 and then 0-30. The stored rectangles therefore never overlap each other.
    for (bool merged = true; merged;) {
        merged = false;
        for (auto it = rects.begin(); it != rects.end(); ++it) {
            if (SDL_HasRectIntersectionFloat(&*it, &r)) {
                r = unite(*it, r);
                rects.erase(it);
                merged = true;
                break;
            }
        }
    }
    rects.push_back(r);
}

// The UI frame `data` with only the draw lists [from, to).
void renderLists(SDL_Renderer* renderer, ImDrawData* data, ImDrawList* const* lists, int count) {
    // A shallow copy: it keeps the frame's geometry and texture list and points at the same draw
    // lists, which it does not own. The totals are counted again to match the chosen lists.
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
    // Recorded even if a texture could not be made; the null check at the top still forces a new
    // try on the next call.
    w_ = w;
    h_ = h;
    if (!below_ || !above_) return false;
    // The lower layer is opaque and replaces whatever the target held.
    SDL_SetTextureBlendMode(below_, SDL_BLENDMODE_NONE);
    // Drawing onto a transparent texture already multiplies colours by their alpha: white at alpha
    // 0.5 is stored as 0.5 with alpha 0.5. Ordinary blending would multiply again and give 0.25,
    // too dark.
    SDL_SetTextureBlendMode(above_, SDL_BLENDMODE_BLEND_PREMULTIPLIED);
    SDL_SetTextureScaleMode(below_, SDL_SCALEMODE_NEAREST);
    SDL_SetTextureScaleMode(above_, SDL_SCALEMODE_NEAREST);
    return true;
}

bool FrameLayers::compose(SDL_Renderer* renderer, ImDrawData* data, const ImGuiWindow* camera,
                          const std::function<void()>& drawBackground) {
    // Cleared first, so that after a failed compose recompose() refuses to use stale layers. Each
    // early return below comes before any drawing, with the render target untouched.
    valid_ = false;
    if (!renderer || !data) return false;
    int first = -1, end = -1;
    if (!cameraLists(data, camera, first, end)) return false;
    int w = 0, h = 0;
    if (!SDL_GetCurrentRenderOutputSize(renderer, &w, &h) || !ensureTextures(renderer, w, h)) return false;

    SDL_Texture* target = SDL_GetRenderTarget(renderer);
    SDL_SetRenderTarget(renderer, below_);
    SDL_SetRenderDrawColor(renderer, 0, 0, 0, 255);
    SDL_RenderClear(renderer);
    drawBackground();
    // Lists are in back-to-front order, so those before the camera's belong underneath it.
    renderLists(renderer, data, data->CmdLists.Data, first);
    SDL_SetRenderTarget(renderer, above_);
    // Fully transparent, so the camera shows through wherever no window in front has drawn.
    SDL_SetRenderDrawColor(renderer, 0, 0, 0, 0);
    SDL_RenderClear(renderer);
    renderLists(renderer, data, data->CmdLists.Data + end, data->CmdLists.Size - end);
    SDL_SetRenderTarget(renderer, target);
    // Keeps pointers, not copies: recompose() draws what these lists hold at that time, so they
    // must still be the camera's lists.
    camera_.assign(data->CmdLists.Data + first, data->CmdLists.Data + end);
    // Only where the windows above drew is their layer copied (the menu bar, a window in front).
    aboveRects_.clear();
    for (int i = end; i < data->CmdLists.Size; ++i) {
        const SDL_FRect r = listBounds(*data->CmdLists[i], *data, w, h);
        if (r.w > 0 && r.h > 0) aboveRects_.push_back(r);
    }
    valid_ = true;
    drawCameraLayer(renderer, data);
    return true;
}

// Compares with the size the layers were made for; after a resize they would be stretched.
bool FrameLayers::fits(SDL_Renderer* renderer) const {
    int w = 0, h = 0;
    return renderer && SDL_GetCurrentRenderOutputSize(renderer, &w, &h) && w == w_ && h == h_;
}

bool FrameLayers::recompose(SDL_Renderer* renderer, ImDrawData* data) {
    // False means nothing was drawn and the caller has to draw the frame another way.
    if (!valid_ || !data || !fits(renderer)) return false;
    drawCameraLayer(renderer, data);
    return true;
}

void FrameLayers::drawCameraLayer(SDL_Renderer* renderer, ImDrawData* data) {
    SDL_RenderTexture(renderer, below_, nullptr, nullptr);
    renderLists(renderer, data, camera_.data(), static_cast<int>(camera_.size()));
    for (const SDL_FRect& r : aboveRects_) SDL_RenderTexture(renderer, above_, &r, &r);
}

void FrameLayers::drawRegion(SDL_Renderer* renderer, ImDrawData* data, const std::vector<SDL_FRect>& regions,
                             const std::function<void()>& drawBackground) {
    // Adds up over the regions of one call; overlapping regions would count their shared pixels
    // twice.
    lastPixels_ = 0;
    for (const SDL_FRect& region : regions) drawOneRegion(renderer, data, region, drawBackground);
}

void FrameLayers::drawOneRegion(SDL_Renderer* renderer, ImDrawData* data, const SDL_FRect& region,
                                const std::function<void()>& drawBackground) {
    // Regions from classify() and regionUsing() are whole pixels already, so the casts lose
    // nothing.
    const SDL_Rect clip{static_cast<int>(region.x), static_cast<int>(region.y), static_cast<int>(region.w), static_cast<int>(region.h)};
    lastPixels_ += static_cast<int64_t>(clip.w) * clip.h;
    if (!renderer || !data || clip.w <= 0 || clip.h <= 0) return;
    SDL_SetRenderClipRect(renderer, &clip);
    // Without blending the fill wipes the old pixels; translucent windows would otherwise be drawn
    // over their own earlier image.
    SDL_SetRenderDrawBlendMode(renderer, SDL_BLENDMODE_NONE);
    SDL_SetRenderDrawColor(renderer, 0, 0, 0, 255);
    SDL_RenderFillRect(renderer, &region);
    drawBackground();
    // Every command is clipped to the region too (the renderer back-end sets each one's own clip
    // rectangle); the rectangles are put back afterwards, the frame may be drawn again.
    const ImVec2 scale = data->FramebufferScale;
    // The reverse of the conversion in listBounds(), from output pixels back to UI coordinates: at
    // scale 2 and display position 0, a region at x 100 and 50 wide becomes 50 to 75.
    const ImVec2 lo(region.x / scale.x + data->DisplayPos.x, region.y / scale.y + data->DisplayPos.y);
    const ImVec2 hi((region.x + region.w) / scale.x + data->DisplayPos.x, (region.y + region.h) / scale.y + data->DisplayPos.y);
    clipsKept_.clear();
    for (ImDrawList* list : data->CmdLists) {
        for (ImDrawCmd& cmd : list->CmdBuffer) {
            clipsKept_.insert(clipsKept_.end(), {cmd.ClipRect.x, cmd.ClipRect.y, cmd.ClipRect.z, cmd.ClipRect.w});
            // A command outside the region gets a rectangle whose end lies before its start, and
            // the back-end skips it.
            cmd.ClipRect = ImVec4(std::max(cmd.ClipRect.x, lo.x), std::max(cmd.ClipRect.y, lo.y), std::min(cmd.ClipRect.z, hi.x),
                                  std::min(cmd.ClipRect.w, hi.y));
        }
    }
    ImGui_ImplSDLRenderer3_RenderDrawData(data, renderer);
    std::size_t i = 0;
    for (ImDrawList* list : data->CmdLists) {
        for (ImDrawCmd& cmd : list->CmdBuffer) {
            // Walks lists and commands in the same order as the saving loop, four floats to a
            // command, so neither may change between the two.
            cmd.ClipRect = ImVec4(clipsKept_[i], clipsKept_[i + 1], clipsKept_[i + 2], clipsKept_[i + 3]);
            i += 4;
        }
    }
    SDL_SetRenderClipRect(renderer, nullptr);
}

// The areas to repaint when textures got new contents but the UI frame is the same. A list counts
// with its full bounds even if only one of its commands uses such a texture.
std::vector<SDL_FRect> FrameLayers::regionUsing(ImDrawData* data, const std::vector<uint64_t>& textures) const {
    std::vector<SDL_FRect> all;
    if (!data) return all;
    const int w = static_cast<int>(data->DisplaySize.x * data->FramebufferScale.x);
    const int h = static_cast<int>(data->DisplaySize.y * data->FramebufferScale.y);
    for (const ImDrawList* list : data->CmdLists) {
        if (!usesAny(*list, textures)) continue;
        addRegion(all, listBounds(*list, *data, w, h));
    }
    return all;
}

// Answers at once by presenting black frames of its own, so it suits a moment when no picture is
// on screen yet. It works on the window, and the caller's render target is put back at the end.
bool backBufferKeepsFrames(SDL_Renderer* renderer) {
    if (!renderer) return false;
    SDL_Texture* target = SDL_GetRenderTarget(renderer);
    SDL_SetRenderTarget(renderer, nullptr);
    // The probe's frames, presented at once: black with the marked pixel.
    BackBufferProbe probe;
    probe.start();
    bool kept = false;
    for (;;) {
        SDL_SetRenderDrawColor(renderer, 0, 0, 0, 255);
        SDL_RenderClear(renderer);
        // A mark that fails would never be answered; leaving here reports false, and the caller
        // then cannot count on old frames.
        if (!probe.mark(renderer)) break;
        SDL_RenderPresent(renderer);
        if (probe.read(renderer)) {
            kept = probe.kept();
            break;
        }
    }
    SDL_SetRenderDrawColor(renderer, 0, 0, 0, 255);
    // Covers the marked pixel in the buffer; this clear is not presented.
    SDL_RenderClear(renderer);
    SDL_SetRenderTarget(renderer, target);
    return kept;
}

// Lets go of the textures without destroying them: SDL frees a renderer's textures together with
// the renderer, so this is for after that has happened. The next classify() then asks for a whole
// frame.
void FrameLayers::forget() {
    below_ = above_ = nullptr;
    w_ = h_ = 0;
    valid_ = false;
    camera_.clear();
    shownValid_ = false;
}

FrameChange FrameLayers::classify(ImDrawData* data, const ImGuiWindow* camera, const std::vector<uint64_t>& changedTextures) {
    nextPrints_.clear();
    damage_.clear();
    if (!data || !data->Valid) return FrameChange::Whole;
    const int w = static_cast<int>(data->DisplaySize.x * data->FramebufferScale.x);
    const int h = static_cast<int>(data->DisplaySize.y * data->FramebufferScale.y);
    // Filled in before the checks below can return, so shown() has the prints to keep after a
    // whole frame too.
    for (const ImDrawList* list : data->CmdLists) nextPrints_.push_back({list, fingerprint(*list), listBounds(*list, *data, w, h)});
    const float geometry[6] = {data->DisplayPos.x,  data->DisplayPos.y,       data->DisplaySize.x,
                               data->DisplaySize.y, data->FramebufferScale.x, data->FramebufferScale.y};
    std::memcpy(nextGeometry_, geometry, sizeof geometry);
    // A moved or resized display or a new scale shifts everything, so comparing lists would tell
    // nothing.
    if (!shownValid_ || std::memcmp(shownGeometry_, nextGeometry_, sizeof geometry) != 0) return FrameChange::Whole;
    if (data->Textures) {
        for (const ImTextureData* texture : *data->Textures) {
            if (texture->Status != ImTextureStatus_OK) return FrameChange::Whole;  // uploads go with a whole frame
        }
    }
    if (nextPrints_.size() != shownPrints_.size()) return FrameChange::Whole;
    int first = -1, end = -1;
    // The result is not needed: with first and end at -1, the test below counts each list as not
    // the camera's.
    cameraLists(data, camera, first, end);
    bool cameraChanged = false, othersChanged = false;
    for (int i = 0; i < static_cast<int>(nextPrints_.size()); ++i) {
        const ListPrint& next = nextPrints_[i];
        const ListPrint& shown = shownPrints_[i];
        // Compared by position, so a window that was opened, closed or brought to the front gives
        // a whole frame.
        if (next.list != shown.list) return FrameChange::Whole;
        if (next.print == shown.print && !usesAny(*next.list, changedTextures)) continue;
        // Both the old and the new place are damaged: a window that moved from x 0-10 to 50-60
        // must also be wiped from 0-10.
        addRegion(damage_, shown.bounds);
        addRegion(damage_, next.bounds);
        if (i < first || i >= end) {
            othersChanged = true;
        } else {
            cameraChanged = true;
        }
    }
    // Comes before the camera's answer, because a change in another list makes the cached layers
    // out of date.
    if (othersChanged) return FrameChange::Lists;
    return cameraChanged ? FrameChange::CameraOnly : FrameChange::None;
}

// To be called once the classified frame has really been drawn. If it is skipped for a frame that
// was not, the next classify() still compares with what is on screen. A frame without lists leaves
// nothing to compare with, so a whole one follows.
void FrameLayers::shown() {
    shownPrints_ = nextPrints_;
    std::memcpy(shownGeometry_, nextGeometry_, sizeof shownGeometry_);
    shownValid_ = !shownPrints_.empty();
}

}  // namespace ROZUdeduz::Core
