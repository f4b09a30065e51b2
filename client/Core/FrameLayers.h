#pragma once

// Frames in which only the radar moved. A full desktop frame is composed from three layers: the
// wallpaper with every window below "camera.exe", the camera window itself (with its child windows),
// and every window above it (menus, tooltips, windows in front). The two outer layers are kept as
// textures; a frame in which nothing but the camera's picture changed copies them around the camera
// window's own drawing instead of drawing every window again. The layer above is kept with its
// colours premultiplied by alpha (what blending onto a transparent texture leaves) and copied with
// premultiplied blending, so the composition equals drawing the windows one after the other.
#include <SDL3/SDL.h>

#include <functional>
#include <vector>

struct ImDrawData;
struct ImDrawList;
struct ImGuiWindow;

namespace ROZUdeduz::Core {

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
    void invalidate() { valid_ = false; }
    bool valid() const { return valid_; }
    // The textures go with their renderer: forget them (it releases them).
    void forget();

private:
    bool ensureTextures(SDL_Renderer* renderer, int w, int h);
    void drawCameraLayer(SDL_Renderer* renderer, ImDrawData* data);

    SDL_Texture* below_ = nullptr;
    SDL_Texture* above_ = nullptr;
    int w_ = 0, h_ = 0;
    bool valid_ = false;
    std::vector<ImDrawList*> camera_;    // the camera window's draw lists in the last composed frame
    std::vector<SDL_FRect> aboveRects_;  // where the layer above has anything (each list's bounds)
};

}  // namespace ROZUdeduz::Core
