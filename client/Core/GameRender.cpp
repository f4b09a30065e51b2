// The frame routine: wallpaper, one UI frame with the current state's screen, present.
// The state and the two status texts are shared with the network thread: read them through their accessors.
#include <imgui.h>
#include <imgui_impl_sdl3.h>
#include <imgui_impl_sdlrenderer3.h>

#include "Core/Game.h"

namespace ROZUdeduz::Core {

void Game::renderClient() {
    SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
    SDL_RenderClear(renderer_);
    SDL_Texture* wallpaper = assetManager_.getTexture("wallpaper");
    const SDL_FRect dst{0, 0, static_cast<float>(g_windowWidth), static_cast<float>(g_windowHeight)};
    SDL_RenderTexture(renderer_, wallpaper, nullptr, &dst);

    ImGui_ImplSDLRenderer3_NewFrame();
    ImGui_ImplSDL3_NewFrame();
    ImGui::NewFrame();

    switch (getClientGameState()) {
        case MAIN_MENU: uiManager_.renderMainMenu(main_menu_options_, static_cast<int>(main_menu_selected_option_), this); break;
        case CONNECTING: uiManager_.renderConnectingScreen(getConnectionStatusMessage()); break;
        case IN_LOBBY:
            renderViewTextures();
            SDL_SetRenderTarget(renderer_, nullptr);
            uiManager_.renderLobbyScreen(client_lobby_players_, myPlayerId_, lobbyMaxPlayers_, commandLine_, this, grid_render_target,
                                         system_render_target, map_render_target);
            break;
        case LOADING_MAP: uiManager_.renderLoadingScreen("..."); break;
        case DISCONNECTED: uiManager_.renderDisconnectedScreen(getDisconnectMessage(), this); break;
        default: break;
    }

    ImGui::Render();
    ImGui_ImplSDLRenderer3_RenderDrawData(ImGui::GetDrawData(), renderer_);
    SDL_SetRenderViewport(renderer_, nullptr);
    SDL_RenderPresent(renderer_);
}

}  // namespace ROZUdeduz::Core
