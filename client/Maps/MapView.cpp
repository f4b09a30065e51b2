/*
 * Converts between screen points and pixels of the stretched texture, across and down separately.
 */
#include "Maps/MapView.h"

#include <cmath>

namespace ROZUdeduz::Maps {

bool ScreenRect::usable() const {
    // Two finite numbers can still add up to infinity, hence the checks on x + w and y + h.
    return std::isfinite(x) && std::isfinite(y) && std::isfinite(w) && std::isfinite(h) && w > 0.0f && h > 0.0f && std::isfinite(x + w) &&
           std::isfinite(y + h);
}

bool ScreenRect::contains(ScreenPoint p) const { return usable() && p.x >= x && p.x < x + w && p.y >= y && p.y < y + h; }

std::optional<ScreenPoint> screenToTexture(const ScreenRect& image, ScreenPoint screen) {
    if (!image.contains(screen)) return std::nullopt;
    // With an image 500 wide at x = 10, screen x 20 is texture x 5.
    return ScreenPoint{(screen.x - image.x) * VIEW_SIZE / image.w, (screen.y - image.y) * VIEW_SIZE / image.h};
}

ScreenPoint pixelCentreOnScreen(const ScreenRect& image, int64_t px, int64_t py) {
    return ScreenPoint{image.x + (static_cast<float>(px) + 0.5f) * image.w / VIEW_SIZE,
                       image.y + (static_cast<float>(py) + 0.5f) * image.h / VIEW_SIZE};
}

}  // namespace ROZUdeduz::Maps
