// Shared main of the test executables: headless SDL drivers unless the caller chose others.
#include <gtest/gtest.h>

#include <cstdlib>

int main(int argc, char** argv) {
    setenv("SDL_VIDEODRIVER", "dummy", 0);  // offscreen would load EGL and Mesa, which leak at exit
    setenv("SDL_RENDER_DRIVER", "software", 0);
    setenv("SDL_AUDIO_DRIVER", "dummy", 0);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
