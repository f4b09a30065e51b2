#pragma once

// Places the names of a view's marks beside them, in screen pixels, leaving out any name that would
// overlap one placed before it. The rules, in order, for a label of w x h beside a mark's centre:
//  1. to the right: its left edge GAP pixels right of the centre, its middle level with the centre;
//  2. when that does not fit, to the left: its right edge GAP pixels left of the centre;
//  "fits" means inside the area (a label near the top or bottom edge is moved up or down into the
//  area; one taller or wider than the area never fits) and not overlapping an earlier label (boxes
//  that only share an edge do not overlap). A label that fits on neither side is left out.
// Earlier labels always win, so the caller offers the most important names first.
#include <optional>
#include <vector>

#include "Maps/MapView.h"

namespace ROZUdeduz::Maps {

struct LabelBox {
    float x0 = 0.0f, y0 = 0.0f, x1 = 0.0f, y1 = 0.0f;  // left, top, right, bottom

    bool overlaps(const LabelBox& o) const { return x0 < o.x1 && o.x0 < x1 && y0 < o.y1 && o.y0 < y1; }
};

class LabelPlacer {
public:
    static constexpr float GAP = 4.0f;

    // Starts over with no labels placed, in the given area (the image on the screen).
    void reset(const ScreenRect& area);

    // False when no label of height h, however narrow, could be placed beside `anchor`: then no
    // wider one can either, and the caller need not measure its text.
    bool roomBeside(ScreenPoint anchor, float h) const;

    // Places a label of w x h beside `anchor` by the rules above; its box, or nothing when left out.
    std::optional<LabelBox> place(ScreenPoint anchor, float w, float h);

    const std::vector<LabelBox>& placed() const { return boxes_; }

private:
    std::optional<LabelBox> candidate(ScreenPoint anchor, float w, float h, bool right) const;
    bool free(const LabelBox& box) const;
    void cellRange(const LabelBox& box, int& c0, int& r0, int& c1, int& r1) const;

    // Placed boxes are filed in a coarse grid of cells over the area, so that testing a label
    // looks only at the boxes near it.
    static constexpr float CELL = 32.0f;
    static constexpr int MAX_CELLS = 128;  // per side; a larger area gets larger cells
    struct Entry {
        int box;
        int next;
    };
    ScreenRect area_;
    float cellW_ = CELL, cellH_ = CELL;
    int cols_ = 0, rows_ = 0;
    std::vector<int> head_;  // per cell: first entry, -1 when empty
    std::vector<Entry> entries_;
    std::vector<LabelBox> boxes_;
};

}  // namespace ROZUdeduz::Maps
