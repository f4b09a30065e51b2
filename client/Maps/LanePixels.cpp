/*
 * Turns lanes into lit pixels. line() clips a lane, rounds its ends and passes each step to
 * plot(), which keeps the strongest kind in kind_ and notes newly lit pixels in lit_. flush()
 * reads lit_ and resets just those entries of kind_, so the two must change together.
 */
#include "Maps/LanePixels.h"

#include <cmath>
#include <cstdlib>

namespace ROZUdeduz::Maps {

namespace {

// Liang-Barsky: the part of the segment inside [lo, hi] on both axes, or false when none is.
bool clip(double& x0, double& y0, double& x1, double& y1, double lo, double hi) {
    // Each p, q pair is one edge, crossed at t = q / p. A negative p means entering, which raises
    // t0; a positive one means leaving, which lowers t1. From x = -50 to 50 with lo = 0, t is 50 /
    // 100 = 0.5 and the start moves to x = 0.
    double t0 = 0.0, t1 = 1.0;
    const double dx = x1 - x0, dy = y1 - y0;
    const double p[4] = {-dx, dx, -dy, dy};
    const double q[4] = {x0 - lo, hi - x0, y0 - lo, hi - y0};
    for (int i = 0; i < 4; ++i) {
        // Parallel to this edge: wholly outside or not limited by it, and a division by zero is
        // avoided.
        if (p[i] == 0.0) {
            if (q[i] < 0.0) return false;
            continue;
        }
        const double t = q[i] / p[i];
        if (p[i] < 0.0) {
            if (t > t1) return false;
            if (t > t0) t0 = t;
        } else {
            if (t < t0) return false;
            if (t < t1) t1 = t;
        }
    }
    const double sx = x0, sy = y0;
    x0 = sx + t0 * dx;
    y0 = sy + t0 * dy;
    x1 = sx + t1 * dx;
    y1 = sy + t1 * dy;
    return true;
}

}  // namespace

void LanePixels::plot(int x, int y, Kind kind) {
    if (x < 0 || y < 0 || x >= VIEW_SIZE || y >= VIEW_SIZE) return;
    const auto index = static_cast<uint16_t>(y * VIEW_SIZE + x);
    // Must come before the kind is raised, since NONE is what shows that the index is not in lit_
    // yet.
    if (kind_[index] == NONE) lit_.push_back(index);
    if (kind > kind_[index]) kind_[index] = kind;
}

void LanePixels::line(int64_t x0, int64_t y0, int64_t x1, int64_t y1, Kind kind) {
    double ax = static_cast<double>(x0), ay = static_cast<double>(y0), bx = static_cast<double>(x1), by = static_cast<double>(y1);
    if (!clip(ax, ay, bx, by, 0.0, VIEW_SIZE - 1.0)) return;
    int cx = static_cast<int>(std::lround(ax)), cy = static_cast<int>(std::lround(ay));
    const int ex = static_cast<int>(std::lround(bx)), ey = static_cast<int>(std::lround(by));
    // dy is kept negative so that one error term serves both axes. From (0, 0) to (3, 1) it starts
    // at 3 - 1 = 2 and the walk lights (0, 0), (1, 0), (2, 1), (3, 1).
    const int dx = std::abs(ex - cx), dy = -std::abs(ey - cy);
    const int sx = cx < ex ? 1 : -1, sy = cy < ey ? 1 : -1;
    int error = dx + dy;
    for (;;) {  // at most 2 x VIEW_SIZE steps: both ends are on the texture
        plot(cx, cy, kind);
        if (cx == ex && cy == ey) break;
        const int e2 = 2 * error;
        if (e2 >= dy) {
            error += dy;
            cx += sx;
        }
        if (e2 <= dx) {
            error += dx;
            cy += sy;
        }
    }
}

}  // namespace ROZUdeduz::Maps
