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
    TTF_Font* loadFont(const std::string& id, const std::string& path, int size);
    TTF_Font* getFont(const std::string& id) const;
    void destroyAssets();

private:
    SDL_Renderer* renderer_ = nullptr;
    std::map<std::string, SDL_Texture*> textures_;
    std::map<std::string, TTF_Font*> fonts_;
};

}  // namespace ROZUdeduz::Core
