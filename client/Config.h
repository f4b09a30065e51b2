#pragma once

#include <SDL3/SDL_pixels.h>

#include <cstddef>

namespace ROZUdeduz {

inline constexpr int WINDOW_DEFAULT_WIDTH = 1280;
inline constexpr int WINDOW_DEFAULT_HEIGHT = 720;
// Rows "cmd.exe" shows at the default layout's size; the log itself keeps COMMAND_LOG_MAX_ROWS and
// scrolls back through them.
inline constexpr std::size_t MAX_COMMAND_HISTORY = 10;
inline constexpr std::size_t COMMAND_LOG_MAX_ROWS = 10000;
inline constexpr SDL_Color DEFAULT_TEXT_COLOR{200, 200, 200, 255};

}  // namespace ROZUdeduz
