#pragma once

#include <SDL3/SDL.h>
#include <SDL3_ttf/SDL_ttf.h>

#include <map>
#include <string>

namespace ROZUdeduz::Core {

// Texture and font cache keyed by string ids. Owns everything it hands out; handles stay valid
// until destroyAssets().
class AssetManager {
public:
    AssetManager() = default;
    ~AssetManager();
    AssetManager(const AssetManager&) = delete;
    AssetManager& operator=(const AssetManager&) = delete;

    void init(SDL_Renderer* renderer);
    SDL_Texture* loadTexture(const std::string& id, const std::string& path);
    SDL_Texture* getTexture(const std::string& id) const;
    bool hasTexture(const std::string& id) const { return textures_.count(id) > 0; }
    TTF_Font* loadFont(const std::string& id, const std::string& path, int size);
    TTF_Font* getFont(const std::string& id) const;
    // Texture `id` stretched to w x h once, kept until the size or the texture changes: for
    // renderers that stretch slowly, a copy of the same size costs far less per frame. Null when
    // the texture is not loaded or the copy cannot be made (no line: getTexture reports a missing id).
    SDL_Texture* getStretchedTexture(const std::string& id, int w, int h);
    void destroyAssets();

private:
    SDL_Renderer* renderer_ = nullptr;
    std::map<std::string, SDL_Texture*> textures_;
    std::map<std::string, TTF_Font*> fonts_;
    struct Stretched {
        SDL_Texture* source = nullptr;
        int w = 0, h = 0;
        SDL_Texture* copy = nullptr;
    };
    std::map<std::string, Stretched> stretched_;
};

}  // namespace ROZUdeduz::Core
