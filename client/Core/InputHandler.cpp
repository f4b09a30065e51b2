/*
 * Drains the SDL event queue once per call, passing everything but a quit to ImGui before sorting
 * it into counters and side effects. The summary starts from zero on each call, while focus and
 * visibility carry over, since they change only when an event says so. A quit returns false at
 * once and leaves later events in the queue.
 */
#include "Core/InputHandler.h"

#include <imgui_impl_sdl3.h>

#include <optional>

#include "Core/Game.h"

namespace ROZUdeduz::Core {

namespace {

// An empty result means the type says nothing about visibility, which lets the caller try this
// last in its chain.
std::optional<WindowVisibility::Change> visibilityChange(Uint32 type) {
    using Change = WindowVisibility::Change;
    switch (type) {
        case SDL_EVENT_WINDOW_MINIMIZED: return Change::Minimized;
        case SDL_EVENT_WINDOW_RESTORED: return Change::Restored;
        case SDL_EVENT_WINDOW_MAXIMIZED: return Change::Maximized;
        case SDL_EVENT_WINDOW_HIDDEN: return Change::Hidden;
        case SDL_EVENT_WINDOW_SHOWN: return Change::Shown;
        case SDL_EVENT_WINDOW_OCCLUDED: return Change::Occluded;
        case SDL_EVENT_WINDOW_EXPOSED: return Change::Exposed;
        default: return std::nullopt;
    }
}

}  // namespace

bool InputHandler::processInput(Game& game, SDL_Window* /*window*/, UI::CommandLine& /*commandLine*/) {
    summary_ = {};
    SDL_Event event;
    while (SDL_PollEvent(&event)) {
        if (event.type == SDL_EVENT_QUIT) return false;
        ImGui_ImplSDL3_ProcessEvent(&event);
        if (event.type >= SDL_EVENT_USER && event.type <= SDL_EVENT_LAST) {
            ++summary_.wakes;
            continue;
        }
        ++summary_.events;
        // Counting here does not consume the event: one SDL_EVENT_WINDOW_RESIZED raises both
        // `events` and `window` by one and still reaches handleResize below.
        if ((event.type >= SDL_EVENT_WINDOW_FIRST && event.type <= SDL_EVENT_WINDOW_LAST) || event.type == SDL_EVENT_RENDER_TARGETS_RESET ||
            event.type == SDL_EVENT_RENDER_DEVICE_RESET || event.type == SDL_EVENT_RENDER_DEVICE_LOST) {
            ++summary_.window;
        }
        if (event.type == SDL_EVENT_KEY_DOWN) {
            ++summary_.keyDowns;
            game.getAudioManager().playSoundEffect(event.key.key == SDLK_RETURN ? "command_enter" : "keypress", 0, -1);
        } else if (event.type == SDL_EVENT_WINDOW_RESIZED) {
            game.handleResize();
        } else if (event.type == SDL_EVENT_WINDOW_FOCUS_GAINED || event.type == SDL_EVENT_WINDOW_FOCUS_LOST) {
            focused_ = event.type == SDL_EVENT_WINDOW_FOCUS_GAINED;
            game.windowFocusChanged(*focused_);
        } else if (const auto change = visibilityChange(event.type)) {
            visibility_.apply(*change);
        }
    }
    return true;
}

}  // namespace ROZUdeduz::Core
