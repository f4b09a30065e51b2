/*
 * Marks a pixel before a present and checks it afterwards, one step per frame. mark() sets marked_
 * and read() uses it up, so a read without a successful mark leaves the step where it is.
 */
#include "Core/BackBufferProbe.h"

namespace ROZUdeduz::Core {

namespace {
// The colours differ, so a pixel left over from the first frame fails the second check.
constexpr SDL_Color MARKS[2] = {{7, 19, 41, 255}, {41, 19, 7, 255}};
}

bool BackBufferProbe::mark(SDL_Renderer* renderer) {
    marked_ = false;
    if (!running_ || !renderer) return false;
    const SDL_Color& c = MARKS[step_];
    SDL_BlendMode blend = SDL_BLENDMODE_NONE;
    SDL_GetRenderDrawBlendMode(renderer, &blend);
    SDL_SetRenderDrawBlendMode(renderer, SDL_BLENDMODE_NONE);
    SDL_SetRenderDrawColor(renderer, c.r, c.g, c.b, c.a);
    const SDL_FRect pixel{0, 0, 1, 1};
    marked_ = SDL_RenderFillRect(renderer, &pixel);
    SDL_SetRenderDrawBlendMode(renderer, blend);
    return marked_;
}

bool BackBufferProbe::read(SDL_Renderer* renderer) {
    if (!running_ || !marked_ || !renderer) return false;
    marked_ = false;
    const SDL_Color& c = MARKS[step_];
    const SDL_Rect pixel{0, 0, 1, 1};
    SDL_Surface* read = SDL_RenderReadPixels(renderer, &pixel);
    Uint8 r = 0, g = 0, b = 0, a = 0;
    const bool got = read && SDL_ReadSurfacePixel(read, 0, 0, &r, &g, &b, &a);
    SDL_DestroySurface(read);
    // A failed read counts as not kept, and one miss decides the answer. Alpha is not compared.
    if (!got || r != c.r || g != c.g || b != c.b) kept_ = false;
    if (++step_ < STEPS) return false;
    running_ = false;
    return true;
}

}  // namespace ROZUdeduz::Core
