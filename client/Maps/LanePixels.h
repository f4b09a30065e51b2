#pragma once

// The lanes of the universe map as pixels of its 250 x 250 texture. Each lane is a straight line
// between two systems' dots, clipped to the texture first (so a lane to a system far off the map
// costs no more than one across it), then walked pixel by pixel (Bresenham). A pixel keeps the
// highest kind drawn on it (a route over a travelled lane over one never travelled), and every
// lit pixel is handed out once, so thousands of lanes cost at most one pass over the texture.
#include <array>
#include <cstdint>
#include <vector>

#include "Maps/MapView.h"

namespace ROZUdeduz::Maps {

class LanePixels {
public:
    enum Kind : uint8_t { NONE = 0, UNTRAVELLED = 1, TRAVELLED = 2, ROUTE = 3 };

    // A lane between the texture pixels (x0, y0) and (x1, y1).
    void line(int64_t x0, int64_t y0, int64_t x1, int64_t y1, Kind kind);

    // Calls out(x, y, kind) once per lit pixel and leaves the grid empty.
    template <class Out>
    void flush(Out&& out) {
        for (const uint16_t index : lit_) {
            out(static_cast<int>(index % VIEW_SIZE), static_cast<int>(index / VIEW_SIZE), static_cast<Kind>(kind_[index]));
            kind_[index] = NONE;
        }
        lit_.clear();
    }
    std::size_t lit() const { return lit_.size(); }

private:
    void plot(int x, int y, Kind kind);
    static_assert(VIEW_SIZE * VIEW_SIZE <= 65536, "pixel indices are 16-bit");
    std::array<uint8_t, VIEW_SIZE * VIEW_SIZE> kind_{};
    std::vector<uint16_t> lit_;
};

}  // namespace ROZUdeduz::Maps
