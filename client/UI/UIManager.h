#pragma once

#include <SDL3/SDL.h>

#include <map>
#include <string>
#include <vector>

#include "shared/LobbyTypes.h"

namespace ROZUdeduz::Core {
class Game;
class AssetManager;
}  // namespace ROZUdeduz::Core

namespace ROZUdeduz::UI {

class CommandLine;

// Every screen and desktop window, drawn as immediate-mode UI over the Game's state.
class UIManager {
public:
    UIManager(SDL_Renderer* renderer, SDL_Window* window, Core::AssetManager& assetManager);

    // Front-end screens.
    void renderMainMenu(const std::vector<std::string>& options, int selectedOption, Core::Game* game);
    void renderConnectingScreen(const std::string& statusMessage);
    void renderLoadingScreen(const std::string& message);
    void renderDisconnectedScreen(const std::string& message, Core::Game* game);

    // Desktop.
    void renderCommandLogPanel(Core::Game* game);
    void renderLobbyScreen(const std::map<int, Core::LobbyPlayerInfo>& players, int myId, int maxPlayers, const CommandLine& cmdLine,
                           Core::Game* game, SDL_Texture* grid_render_target, SDL_Texture* system_render_target,
                           SDL_Texture* map_render_target);
    void renderCharacterInfo(Core::Game* game);
    void renderMap(Core::Game* game);

    // View windows.
    void renderScene(Core::Game* game, SDL_Texture* grid_render_target);
    void renderSystem(Core::Game* game, SDL_Texture* render_target);
    void renderMap_(Core::Game* game, SDL_Texture* render_target);

private:
    SDL_Renderer* renderer_;
    SDL_Window* window_;
    Core::AssetManager& assetManager_;
};

}  // namespace ROZUdeduz::UI
