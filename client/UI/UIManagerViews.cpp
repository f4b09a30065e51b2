// The three view windows of the desktop, and the renderer-level panel and text utilities.
#include "Core/Game.h"
#include "UI/UIManager.h"

namespace ROZUdeduz::UI {

void UIManager::renderScene(Core::Game*, SDL_Texture*) {}
void UIManager::renderSystem(Core::Game*, SDL_Texture*) {}
void UIManager::renderMap_(Core::Game*, SDL_Texture*) {}
void UIManager::renderText(const std::string&, float, float, TTF_Font*, SDL_Color) {}
void renderNineSlicePanel(SDL_Renderer*, SDL_Texture*, const NineSliceBorders&, const SDL_FRect&) {}

}  // namespace ROZUdeduz::UI
