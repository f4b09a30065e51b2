#pragma once

#include <SDL3/SDL.h>

#include <optional>

#include "Core/FrameScheduler.h"

namespace ROZUdeduz::UI {
class CommandLine;
}

namespace ROZUdeduz::Core {

class Game;

// Empties the platform event queue once per loop iteration: feeds the UI library, plays the key
// sounds, forwards resizes, and reports a quit request. It also tells the master loop what it saw:
// whether any input or window event came (user events only wake the loop and do not count), and
// whether the window can be seen.
class InputHandler {
public:
    struct Summary {
        int events = 0;    // events other than user events
        int keyDowns = 0;  // key presses, auto-repeats included
        int wakes = 0;     // user events
        int window = 0;    // window and renderer events (exposed, resized, targets lost...): the whole picture is drawn again
    };

    InputHandler() = default;
    bool processInput(Game& game, SDL_Window* window, UI::CommandLine& commandLine);

    const Summary& lastSummary() const { return summary_; }
    bool windowHidden() const { return visibility_.hidden(); }
    // Whether the window has the keyboard focus, as its last focus event said (none seen yet: nullopt).
    std::optional<bool> windowFocused() const { return focused_; }

private:
    Summary summary_;
    WindowVisibility visibility_;
    std::optional<bool> focused_;
};

}  // namespace ROZUdeduz::Core
