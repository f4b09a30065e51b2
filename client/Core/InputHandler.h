#pragma once

#include <SDL3/SDL.h>

namespace ROZUdeduz::UI {
class CommandLine;
}

namespace ROZUdeduz::Core {

class Game;

// Empties the platform event queue once per frame: feeds the UI library, plays the key sounds,
// forwards resizes, and reports a quit request.
class InputHandler {
public:
    InputHandler() = default;
    bool processInput(Game& game, SDL_Window* window, UI::CommandLine& commandLine);
};

}  // namespace ROZUdeduz::Core
