#pragma once

// Where a view's 250 x 250 texture lands on the screen. The desktop shows each texture stretched
// to its window, so one texture pixel covers (w / 250) x (h / 250) screen pixels, and the two
// factors differ when the window is not square. Texture pixel (px, py) covers the screen square
// from x + px * w / 250 to x + (px + 1) * w / 250 (likewise down), its centre half a pixel in.
#include <cstdint>
#include <optional>

namespace ROZUdeduz::Maps {

inline constexpr int VIEW_SIZE = 250;    // texture pixels across and down
inline constexpr int VIEW_ORIGIN = 125;  // texture pixel of the view's (0, 0)

struct ScreenPoint {
    float x = 0.0f;
    float y = 0.0f;
};

// The image's rectangle on the screen, in screen pixels.
struct ScreenRect {
    float x = 0.0f;
    float y = 0.0f;
    float w = 0.0f;
    float h = 0.0f;

    // True when the rectangle has an area and finite corners.
    bool usable() const;
    // Left and top edges inside, right and bottom edges outside.
    bool contains(ScreenPoint p) const;
};

// Texture coordinates (fractional pixels) under a screen point; nothing when the point is not
// over the image or the image has no area.
std::optional<ScreenPoint> screenToTexture(const ScreenRect& image, ScreenPoint screen);

// Screen position of the centre of texture pixel (px, py).
ScreenPoint pixelCentreOnScreen(const ScreenRect& image, int64_t px, int64_t py);

}  // namespace ROZUdeduz::Maps
