/*
 * Decides where labels go and remembers them in a grid of linked lists. reset() sizes the grid and
 * must come first, as no label is accepted while cols_ is 0. roomBeside() and place() share the
 * test in candidate(), but only place() files the box, in each cell it touches, where free() finds
 * it for later labels.
 */
#include "Maps/MapLabels.h"

#include <algorithm>
#include <cmath>

namespace ROZUdeduz::Maps {

void LabelPlacer::reset(const ScreenRect& area) {
    area_ = area;
    boxes_.clear();
    entries_.clear();
    // With cols_ at 0, candidate() returns before it touches the grid.
    if (!area.usable()) {
        cols_ = rows_ = 0;
        head_.clear();
        return;
    }
    // An area 1280 wide gets 40 columns of 32 pixels; one 8192 wide gets 128 columns of 64.
    cellW_ = std::max(CELL, area.w / MAX_CELLS);
    cellH_ = std::max(CELL, area.h / MAX_CELLS);
    cols_ = std::clamp(static_cast<int>(std::ceil(area.w / cellW_)), 1, MAX_CELLS);
    rows_ = std::clamp(static_cast<int>(std::ceil(area.h / cellH_)), 1, MAX_CELLS);
    head_.assign(static_cast<std::size_t>(cols_) * static_cast<std::size_t>(rows_), -1);
}

std::optional<LabelBox> LabelPlacer::candidate(ScreenPoint anchor, float w, float h, bool right) const {
    // Written as !(w > 0) so that NaN is refused too. The height test also keeps the clamp below
    // valid, whose upper bound must not fall under its lower one.
    if (cols_ == 0 || !(w > 0.0f) || !(h > 0.0f) || w > area_.w || h > area_.h) return std::nullopt;
    if (!std::isfinite(anchor.x) || !std::isfinite(anchor.y)) return std::nullopt;
    LabelBox box;
    box.x0 = right ? anchor.x + GAP : anchor.x - GAP - w;
    box.x1 = box.x0 + w;
    // With the area's top at 0, a label 14 high at anchor y = 3 would start at -4 and is moved to
    // 0. Sideways there is no such shift: a box past an edge is refused.
    box.y0 = std::clamp(anchor.y - h / 2.0f, area_.y, area_.y + area_.h - h);
    box.y1 = box.y0 + h;
    if (box.x0 < area_.x || box.x1 > area_.x + area_.w) return std::nullopt;
    if (!free(box)) return std::nullopt;
    return box;
}

void LabelPlacer::cellRange(const LabelBox& box, int& c0, int& r0, int& c1, int& r1) const {
    // The clamp puts a box that ends exactly on the far edge into the last cell: 1280 / 32 = 40
    // becomes 39 of 40 columns.
    const auto cell = [](float v, float size, int count) { return std::clamp(static_cast<int>(std::floor(v / size)), 0, count - 1); };
    c0 = cell(box.x0 - area_.x, cellW_, cols_);
    c1 = cell(box.x1 - area_.x, cellW_, cols_);
    r0 = cell(box.y0 - area_.y, cellH_, rows_);
    r1 = cell(box.y1 - area_.y, cellH_, rows_);
}

// Two overlapping boxes share at least one cell, so looking through the cells of this box is
// enough. A box filed in several of them may be tested more than once.
bool LabelPlacer::free(const LabelBox& box) const {
    int c0, r0, c1, r1;
    cellRange(box, c0, r0, c1, r1);
    for (int r = r0; r <= r1; ++r) {
        for (int c = c0; c <= c1; ++c) {
            for (int e = head_[static_cast<std::size_t>(r * cols_ + c)]; e >= 0; e = entries_[static_cast<std::size_t>(e)].next) {
                if (box.overlaps(boxes_[static_cast<std::size_t>(entries_[static_cast<std::size_t>(e)].box)])) return false;
            }
        }
    }
    return true;
}

bool LabelPlacer::roomBeside(ScreenPoint anchor, float h) const {
    // A wider label on one side covers the 1-pixel one on that side: if neither of those fits,
    // nothing does.
    return candidate(anchor, 1.0f, h, true) || candidate(anchor, 1.0f, h, false);
}

std::optional<LabelBox> LabelPlacer::place(ScreenPoint anchor, float w, float h) {
    std::optional<LabelBox> box = candidate(anchor, w, h, true);
    if (!box) box = candidate(anchor, w, h, false);
    if (!box) return std::nullopt;
    const int index = static_cast<int>(boxes_.size());
    boxes_.push_back(*box);
    int c0, r0, c1, r1;
    cellRange(*box, c0, r0, c1, r1);
    for (int r = r0; r <= r1; ++r) {
        for (int c = c0; c <= c1; ++c) {
            // The new entry goes to the front of the cell's list and points to the former head, -1
            // ending the list.
            int& head = head_[static_cast<std::size_t>(r * cols_ + c)];
            entries_.push_back({index, head});
            head = static_cast<int>(entries_.size()) - 1;
        }
    }
    return box;
}

}  // namespace ROZUdeduz::Maps
