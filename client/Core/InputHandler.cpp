#include "Core/InputHandler.h"

#include <imgui_impl_sdl3.h>

#include "Core/Game.h"

namespace ROZUdeduz::Core {

bool InputHandler::processInput(Game& game, SDL_Window* /*window*/, UI::CommandLine& /*commandLine*/) {
    SDL_Event event;
    while (SDL_PollEvent(&event)) {
        if (event.type == SDL_EVENT_QUIT) return false;
        ImGui_ImplSDL3_ProcessEvent(&event);
        if (event.type == SDL_EVENT_KEY_DOWN) {
            game.getAudioManager().playSoundEffect(event.key.key == SDLK_RETURN ? "command_enter" : "keypress", 0, -1);
        } else if (event.type == SDL_EVENT_WINDOW_RESIZED) {
            game.handleResize();
        }
    }
    return true;
}

}  // namespace ROZUdeduz::Core
