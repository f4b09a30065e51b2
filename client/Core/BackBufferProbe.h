#pragma once

// Whether the window's back buffer still holds the frame last presented when the next one begins,
// found over whole frames the client draws anyway, after its first one (which then waits for
// nothing): each of two frames gets its top-left pixel in a dark colour of its own just before it
// is presented, and that pixel is read back right after. The buffer keeps frames when each read
// finds its own frame's colour (a buffer that alternates, or starts black, cannot pass). The frame
// after the answer must be drawn whole: it covers the marked pixel.
#include <SDL3/SDL.h>

namespace ROZUdeduz::Core {

class BackBufferProbe {
public:
    // Starts asking (again); until answered, frames are drawn whole.
    void start() {
        step_ = 0;
        kept_ = true;
        running_ = true;
    }
    bool running() const { return running_; }
    bool kept() const { return kept_; }

    // Just before a whole frame is presented (the window is the render target): marks its pixel.
    // True when it did (the next frame must be whole).
    bool mark(SDL_Renderer* renderer);
    // Just after that present. True when this answered (see kept()).
    bool read(SDL_Renderer* renderer);

private:
    static constexpr int STEPS = 2;
    int step_ = 0;
    bool kept_ = true;
    bool running_ = false;
    bool marked_ = false;
};

}  // namespace ROZUdeduz::Core
