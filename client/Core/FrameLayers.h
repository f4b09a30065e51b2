#pragma once

// Frames in which only the radar moved. A full desktop frame is composed from three layers: the
// wallpaper with every window below "camera.exe", the camera window itself (with its child windows),
// and every window above it (menus, tooltips, windows in front). The two outer layers are kept as
// textures; a frame in which nothing but the camera's picture changed copies them around the camera
// window's own drawing instead of drawing every window again. The layer above is kept with its
// colours premultiplied by alpha (what blending onto a transparent texture leaves) and copied with
// premultiplied blending, so the composition equals drawing the windows one after the other.
// Where the window's back buffer keeps the frame last presented (see backBufferKeepsFrames), the
// layers are not needed: a frame that changes a few windows draws the whole frame again, but only
// inside the region those windows cover now and covered before (drawRegion); the rest of the
// picture is still there.
//
// It also tells what a new UI frame changes on screen against the frame last shown, from a
// fingerprint of each draw list (vertices, indices, commands) and the textures whose pictures
// changed: nothing (the frame need not be presented at all), only the camera window (its picture
// or its own drawing: the kept layers serve), or more (the whole frame is drawn).
#include <SDL3/SDL.h>

#include <cstdint>
#include <functional>
#include <vector>

struct ImDrawData;
struct ImDrawList;
struct ImGuiWindow;

namespace ROZUdeduz::Core {

// What a frame changes: nothing, only the camera window, some windows (their region is known,
// see damage()), or everything (the output's size, the windows' order, the textures).
enum class FrameChange { None, CameraOnly, Lists, Whole };

// Whether the window's back buffer still holds the frame last presented when the next one begins
// (a copying swap, a software window surface), found by presenting two known colours and reading
// the back buffer after each. It presents: call it before the first frame is drawn.
bool backBufferKeepsFrames(SDL_Renderer* renderer);

class FrameLayers {
public:
    FrameLayers() = default;
    FrameLayers(const FrameLayers&) = delete;
    FrameLayers& operator=(const FrameLayers&) = delete;

    // Draws the UI frame `data` onto the window through the layers, keeping them, with
    // `drawBackground` drawing what lies below every window. False, and nothing drawn, when the
    // frame has no camera window or the layers cannot be made: the caller draws it directly.
    bool compose(SDL_Renderer* renderer, ImDrawData* data, const ImGuiWindow* camera, const std::function<void()>& drawBackground);
    // The last composed frame again, with the camera window drawn anew (its picture may have
    // changed). False when there is no such frame (or the output size changed).
    bool recompose(SDL_Renderer* renderer, ImDrawData* data);
    // Whether the kept layers still fit the renderer's output (its size has not changed).
    bool fits(SDL_Renderer* renderer) const;
    void invalidate() { valid_ = false; }
    // Whether a frame may be drawn only where it changed (the back buffer keeps what was presented before).
    void setBackBufferKept(bool kept) { backBufferKept_ = kept; }
    bool backBufferKept() const { return backBufferKept_; }

    // Draws the UI frame `data` over `drawBackground` as a whole frame draws it, but only inside
    // `regions` (output pixels, not overlapping).
    void drawRegion(SDL_Renderer* renderer, ImDrawData* data, const std::vector<SDL_FRect>& regions,
                    const std::function<void()>& drawBackground);
    // Where the lists of `data` that draw any of `textures` lie (output pixels; none when none).
    std::vector<SDL_FRect> regionUsing(ImDrawData* data, const std::vector<uint64_t>& textures) const;
    // The regions that the last classify found changed (CameraOnly, Lists): where each changed
    // list drew in the frame shown and where it draws in the new one, overlapping ones merged.
    const std::vector<SDL_FRect>& damage() const { return damage_; }
    // Pixels of the last regions drawn.
    int64_t lastRegionPixels() const { return lastPixels_; }
    bool valid() const { return valid_; }
    // The textures go with their renderer: forget them (it releases them).
    void forget();

    // What the UI frame `data` changes against the frame last shown (see shown()), given the
    // textures whose pictures changed since (`changedTextures`, as the UI refers to them). Whole
    // when there is no frame shown, when `camera` is null and its lists would matter, when the
    // output's size or the order of the windows changed, or when the UI library has textures to
    // upload.
    FrameChange classify(ImDrawData* data, const ImGuiWindow* camera, const std::vector<uint64_t>& changedTextures);
    // The frame last classified is on screen now.
    void shown();
    // Nothing on screen can be trusted (a window event, a lost render target): the next frame is whole.
    void forgetShown() { shownValid_ = false; }
    // Whether the frame last classified is on screen (and has not been forgotten since).
    bool showsFrame() const { return shownValid_; }

private:
    struct ListPrint {
        const ImDrawList* list;
        uint64_t print;
        SDL_FRect bounds;  // where it draws, output pixels
    };
    bool ensureTextures(SDL_Renderer* renderer, int w, int h);
    void drawCameraLayer(SDL_Renderer* renderer, ImDrawData* data);
    void drawOneRegion(SDL_Renderer* renderer, ImDrawData* data, const SDL_FRect& region, const std::function<void()>& drawBackground);

    SDL_Texture* below_ = nullptr;
    SDL_Texture* above_ = nullptr;
    int w_ = 0, h_ = 0;
    bool valid_ = false;
    bool backBufferKept_ = false;
    std::vector<SDL_FRect> damage_;
    int64_t lastPixels_ = 0;
    std::vector<float> clipsKept_;       // the commands' own clip rectangles while a region is drawn
    std::vector<ImDrawList*> camera_;    // the camera window's draw lists in the last composed frame
    std::vector<SDL_FRect> aboveRects_;  // where the layer above has anything (each list's bounds)

    std::vector<ListPrint> shownPrints_, nextPrints_;
    float shownGeometry_[6] = {};  // display position, size and framebuffer scale of the frame shown
    float nextGeometry_[6] = {};
    bool shownValid_ = false;
};

}  // namespace ROZUdeduz::Core
