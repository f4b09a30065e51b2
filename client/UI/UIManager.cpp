#include "UI/UIManager.h"

#include "Core/Game.h"

namespace ROZUdeduz::UI {

UIManager::UIManager(SDL_Renderer* renderer, SDL_Window* window, Core::AssetManager& assetManager)
    : renderer_(renderer), window_(window), assetManager_(assetManager) {}

void UIManager::renderMainMenu(const std::vector<std::string>&, int, Core::Game*) {}
void UIManager::renderConnectingScreen(const std::string&) {}
void UIManager::renderLoadingScreen(const std::string&) {}
void UIManager::renderDisconnectedScreen(const std::string&, Core::Game*) {}
void UIManager::renderCommandLogPanel(Core::Game*) {}
void UIManager::renderLobbyScreen(const std::map<int, Core::LobbyPlayerInfo>&, int, int, const CommandLine&, Core::Game*, SDL_Texture*,
                                  SDL_Texture*, SDL_Texture*) {}
void UIManager::renderCharacterInfo(Core::Game*) {}
void UIManager::renderMap(Core::Game*) {}

}  // namespace ROZUdeduz::UI
