// The three view textures of the desktop and the space backdrop records.
#include "Core/Game.h"

namespace ROZUdeduz::Core {

double radarAngle = 0.0;
int radarCenterX = 125;
int radarCenterY = 125;
int radarRadius = 100;
int lineEndX = 0;
int lineEndY = 0;

// Built in the views change; these keep the spine linkable.
void drawCircleTrig(SDL_Renderer*, int, int, int) {}
void Game::renderViewTextures() {}

ProceduralObject::ProceduralObject(ProceduralObject&& other) noexcept
    : texture(other.texture), normX(other.normX), normY(other.normY), normSize(other.normSize), angle(other.angle) {
    other.texture = nullptr;
}
ProceduralObject& ProceduralObject::operator=(ProceduralObject&& other) noexcept {
    if (this != &other) {
        if (texture) SDL_DestroyTexture(texture);
        texture = other.texture;
        other.texture = nullptr;
        normX = other.normX;
        normY = other.normY;
        normSize = other.normSize;
        angle = other.angle;
    }
    return *this;
}
ProceduralObject::~ProceduralObject() {
    if (texture) SDL_DestroyTexture(texture);
}

SpaceScene::SpaceScene() = default;
SpaceScene::SpaceScene(SDL_Renderer* renderer) : m_renderer(renderer) {}
SpaceScene::SpaceScene(SDL_Renderer* renderer, unsigned int seed, Game* game)
    : m_renderer(renderer), game_(game), m_seed(seed), m_prng(seed) {}
void SpaceScene::generate(const std::string& sceneCode) { m_sceneCode = sceneCode; }
void SpaceScene::render() {}
void SpaceScene::set_renderer(SDL_Renderer* renderer) { m_renderer = renderer; }
void SpaceScene::set_seed(unsigned int seed) {
    m_seed = seed;
    m_prng.seed(seed);
}
void SpaceScene::generateStars(int) {}
void SpaceScene::generateGalaxies(int) {}
void SpaceScene::generateDustClouds(int) {}

}  // namespace ROZUdeduz::Core
