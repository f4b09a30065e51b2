/*
 * Loads textures and fonts once per id, hands out raw pointers to them and frees them together.
 * init must supply the renderer before textures can be loaded or stretched; fonts do not need it.
 * Callers only borrow the pointers: destroyAssets ends them all, and the destructor calls it, so
 * it has to run while the renderer and SDL_ttf are still up.
 */
#include "Core/AssetManager.h"

#include <SDL3_image/SDL_image.h>

#include <iostream>

namespace ROZUdeduz::Core {

AssetManager::~AssetManager() { destroyAssets(); }

void AssetManager::init(SDL_Renderer* renderer) { renderer_ = renderer; }

SDL_Texture* AssetManager::loadTexture(const std::string& id, const std::string& path) {
    if (!renderer_) {
        std::cerr << "AssetManager Error: Renderer not initialized before loading texture " << id << std::endl;
        return nullptr;
    }
    // The id alone decides: a second load under the same id ignores its path and gives back the
    // first texture.
    if (auto it = textures_.find(id); it != textures_.end()) {
        std::cerr << "AssetManager Warning: Texture with id '" << id << "' already loaded. Returning existing." << std::endl;
        return it->second;
    }
    SDL_Surface* surface = IMG_Load(path.c_str());
    if (!surface) {
        std::cerr << "AssetManager Error: Failed to load image " << path << ": " << SDL_GetError() << std::endl;
        return nullptr;
    }
    SDL_Texture* texture = SDL_CreateTextureFromSurface(renderer_, surface);
    // The texture has its own copy of the pixels, so the surface is freed before the check,
    // whichever way that goes.
    SDL_DestroySurface(surface);
    if (!texture) {
        std::cerr << "AssetManager Error: Failed to create texture from " << path << ": " << SDL_GetError() << std::endl;
        return nullptr;
    }
    textures_[id] = texture;
    return texture;
}

SDL_Texture* AssetManager::getTexture(const std::string& id) const {
    if (auto it = textures_.find(id); it != textures_.end()) return it->second;
    std::cerr << "AssetManager Error: Texture with id '" << id << "' not found." << std::endl;
    return nullptr;
}

TTF_Font* AssetManager::loadFont(const std::string& id, const std::string& path, int size) {
    // The size is not compared, so one font at two sizes needs two ids.
    if (auto it = fonts_.find(id); it != fonts_.end()) {
        std::cerr << "AssetManager Warning: Font with id '" << id << "' already loaded. Returning existing." << std::endl;
        return it->second;
    }
    TTF_Font* font = TTF_OpenFont(path.c_str(), static_cast<float>(size));
    if (!font) {
        std::cerr << "AssetManager Error: Failed to load font " << path << ": " << SDL_GetError() << std::endl;
        return nullptr;
    }
    fonts_[id] = font;
    return font;
}

TTF_Font* AssetManager::getFont(const std::string& id) const {
    if (auto it = fonts_.find(id); it != fonts_.end()) return it->second;
    std::cerr << "AssetManager Error: Font with id '" << id << "' not found." << std::endl;
    return nullptr;
}

SDL_Texture* AssetManager::getStretchedTexture(const std::string& id, int w, int h) {
    const auto it = textures_.find(id);
    if (!renderer_ || it == textures_.end() || w <= 0 || h <= 0) return nullptr;
    Stretched& s = stretched_[id];
    // One copy is kept per id. Asking for 800x600 and then 1024x768 destroys the first copy, so a
    // pointer from an earlier call must not be held across a change of size.
    if (s.copy && s.source == it->second && s.w == w && s.h == h) return s.copy;
    if (s.copy) SDL_DestroyTexture(s.copy);
    s = {it->second, w, h, SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_TARGET, w, h)};
    // The entry stays with a null copy, so the next call tries again.
    if (!s.copy) return nullptr;
    // Drawn over opaque black as the frame draws it, then copied over the frame unblended.
    SDL_Texture* previous = SDL_GetRenderTarget(renderer_);
    SDL_SetRenderTarget(renderer_, s.copy);
    SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
    SDL_RenderClear(renderer_);
    const SDL_FRect all{0, 0, static_cast<float>(w), static_cast<float>(h)};
    SDL_RenderTexture(renderer_, it->second, nullptr, &all);
    // The caller may be in the middle of drawing to another target, or to the window when previous
    // is null.
    SDL_SetRenderTarget(renderer_, previous);
    SDL_SetTextureBlendMode(s.copy, SDL_BLENDMODE_NONE);
    SDL_SetTextureScaleMode(s.copy, SDL_SCALEMODE_NEAREST);  // copied one to one
    return s.copy;
}

void AssetManager::destroyAssets() {
    for (auto& [id, s] : stretched_) {
        if (s.copy) SDL_DestroyTexture(s.copy);
    }
    // Emptying each map leaves no freed pointer behind, so the destructor finds nothing to free
    // after an explicit call.
    stretched_.clear();
    for (auto& [id, texture] : textures_) SDL_DestroyTexture(texture);
    textures_.clear();
    for (auto& [id, font] : fonts_) TTF_CloseFont(font);
    fonts_.clear();
}

}  // namespace ROZUdeduz::Core
