#pragma once

#include <cstdlib>

namespace orbitra_test {

// Headless SDL drivers (dummy video, software renderer, dummy audio) unless the caller chose
// others. The offscreen video driver would load EGL and Mesa, which leak at exit.
inline void useHeadlessDrivers() {
    setenv("SDL_VIDEODRIVER", "dummy", 0);
    setenv("SDL_RENDER_DRIVER", "software", 0);
    setenv("SDL_AUDIO_DRIVER", "dummy", 0);
}

}  // namespace orbitra_test
