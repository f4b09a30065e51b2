/*
 * Builds the marks of the three views and finds those near the pointer. The mark functions refill
 * a list in drawing order, and each mark's source is its index in the input list it came from.
 * MarkIndex::update() copies that list and rebuilds its cells only when it has changed; lookup()
 * then searches the cells without touching the marks. Drawing order matters throughout: among
 * marks at the same distance, the later one comes first.
 */
#include "Maps/MapMarks.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace ROZUdeduz::Maps {

namespace {

bool onTexture(int64_t v) { return v >= 0 && v < VIEW_SIZE; }

// Whether `a` goes before `b` in a lookup's answer: nearer first, then the one drawn later.
bool before(const MarkIndex::Hit& a, const MarkIndex::Hit& b) {
    return a.distance < b.distance || (a.distance == b.distance && a.mark > b.mark);
}

}  // namespace

// A mark centred one pixel outside still shows an arm: (-1, 10) lights (0, 10), while (-1, -1)
// lights nothing. Centres of drawn marks therefore run from -1 to VIEW_SIZE.
bool markDrawn(int64_t x, int64_t y) {
    // The centre and its four direct neighbours.
    return (onTexture(x) && y >= -1 && y <= VIEW_SIZE) || (onTexture(y) && x >= -1 && x <= VIEW_SIZE);
}

void cameraMarks(std::vector<Mark>& out, const std::vector<Network::SiteObjectData>& objects,
                 const std::vector<Network::SiteEntityData>& entities, int32_t ownId, int32_t youX, int32_t youY) {
    out.clear();
    const auto at = [](int32_t x, int32_t y, uint32_t source, MarkKind kind, bool here) {
        const TexturePixel p = cameraPixel(x, y);
        return Mark{p.x, p.y, source, kind, here};
    };
    for (std::size_t i = 0; i < objects.size(); ++i) {
        out.push_back(at(objects[i].x, objects[i].y, static_cast<uint32_t>(i), MarkKind::Object, false));
    }
    for (std::size_t i = 0; i < entities.size(); ++i) {
        // The player's own ship is left out here, because it gets its own mark below.
        if (entities[i].id == ownId) continue;
        out.push_back(at(entities[i].x, entities[i].y, static_cast<uint32_t>(i), MarkKind::Ship, false));
    }
    // Added last, so it comes before other marks on the same pixel in a lookup.
    out.push_back(at(youX, youY, 0, MarkKind::You, true));
}

void systemMapMarks(std::vector<Mark>& out, const std::vector<Network::SiteSystemData>& sites, int32_t hereX, int32_t hereY) {
    out.clear();
    for (std::size_t i = 0; i < sites.size(); ++i) {
        const auto& site = sites[i];
        const TexturePixel p = mapPixel(site.x, site.y);
        // Compares map coordinates, not texture pixels, since different sites can fall on one
        // pixel.
        out.push_back(Mark{p.x, p.y, static_cast<uint32_t>(i), MarkKind::Site, site.x == hereX && site.y == hereY});
    }
}

void universeMapMarks(std::vector<Mark>& out, const std::vector<Core::SystemInformation>& systems, int32_t hereX, int32_t hereY) {
    out.clear();
    for (std::size_t i = 0; i < systems.size(); ++i) {
        const auto& system = systems[i];
        const TexturePixel p = mapPixel(system.x, system.y);
        // As for sites, the comparison uses the system's own coordinates, so a neighbour sharing
        // its pixel is not marked as here.
        out.push_back(Mark{p.x, p.y, static_cast<uint32_t>(i), MarkKind::System, system.x == hereX && system.y == hereY});
    }
}

bool MarkIndex::update(const std::vector<Mark>& marks) {
    // built_ makes the first call build even for an empty list, which would otherwise equal the
    // empty marks_ and leave rowStart_ unfilled.
    if (built_ && marks == marks_) return false;
    marks_ = marks;
    rebuild();
    built_ = true;
    return true;
}

void MarkIndex::rebuild() {
    cells_.clear();
    listed_.clear();
    labelOrder_.clear();
    rowStart_.assign(GRID + 1, 0);

    // Drawn marks by cell, and within a cell the last drawn first.
    std::vector<std::pair<uint32_t, uint32_t>> byCell;  // (cell key, mark)
    for (std::size_t i = 0; i < marks_.size(); ++i) {
        const Mark& m = marks_[i];
        if (!markDrawn(m.x, m.y)) continue;
        // The + 1 moves coordinates that start at -1 to start at 0. Row times GRID plus column
        // makes a plain sort order the cells by row, then by column, as lookup() needs.
        const auto key = static_cast<uint32_t>((m.y + 1) * GRID + (m.x + 1));
        byCell.emplace_back(key, static_cast<uint32_t>(i));
    }
    std::sort(byCell.begin(), byCell.end(),
              [](const auto& a, const auto& b) { return a.first < b.first || (a.first == b.first && a.second > b.second); });

    for (std::size_t i = 0; i < byCell.size();) {
        std::size_t end = i;
        while (end < byCell.size() && byCell[end].first == byCell[i].first) ++end;
        Cell cell;
        cell.x = static_cast<int32_t>(byCell[i].first % GRID);
        cell.y = static_cast<int32_t>(byCell[i].first / GRID);
        cell.first = static_cast<uint32_t>(listed_.size());
        cell.total = static_cast<uint32_t>(end - i);
        // A lookup returns at most MAX_HITS marks, so listing more per cell is pointless; total
        // still counts them all for `more`.
        cell.listed = std::min<uint32_t>(cell.total, MAX_HITS);
        for (uint32_t k = 0; k < cell.listed; ++k) listed_.push_back(byCell[i + k].second);
        cells_.push_back(cell);
        // Counted one row further on, so that the running sum below turns counts into start
        // positions. Rows with 2, 0 and 3 cells give 0, 2, 0, 3 and then 0, 2, 2, 5: row r spans
        // rowStart_[r] to rowStart_[r + 1].
        ++rowStart_[static_cast<std::size_t>(cell.y) + 1];
        i = end;
    }
    for (std::size_t r = 1; r < rowStart_.size(); ++r) rowStart_[r] += rowStart_[r - 1];

    // One label candidate per pixel, the mark drawn last there. Those where the player is come
    // first, the others in drawing order.
    for (const Cell& cell : cells_) labelOrder_.push_back(listed_[cell.first]);
    std::sort(labelOrder_.begin(), labelOrder_.end(), [this](uint32_t a, uint32_t b) {
        if (marks_[a].here != marks_[b].here) return marks_[a].here;
        return a < b;
    });
}

MarkIndex::Result MarkIndex::lookup(const ScreenRect& image, ScreenPoint pointer, float reach) const {
    Result result;
    if (cells_.empty() || !std::isfinite(reach) || reach < 0.0f) return result;
    const auto texture = screenToTexture(image, pointer);
    if (!texture) return result;

    // Candidate centre pixels: a box around the pointer, one pixel wider on each side than the reach
    // needs (the exact test below is in screen pixels).
    const double rx = static_cast<double>(reach) * VIEW_SIZE / image.w;
    const double ry = static_cast<double>(reach) * VIEW_SIZE / image.h;
    // Clamped before the cast, as a huge reach could exceed int64_t. The limits are those of drawn
    // centres, so the row index below stays in range.
    const auto lo = [](double v) { return static_cast<int64_t>(std::clamp(std::floor(v) - 1.0, -1.0, double{VIEW_SIZE})); };
    const auto hi = [](double v) { return static_cast<int64_t>(std::clamp(std::ceil(v) + 1.0, -1.0, double{VIEW_SIZE})); };
    // The 0.5 accounts for a pixel's centre lying half a pixel past its corner. With VIEW_SIZE
    // 250, an image 500 wide and a reach of 8, rx is 4; a pointer at texture x = 100 gives 94 to
    // 105.
    const int64_t x0 = lo(texture->x - rx - 0.5), x1 = hi(texture->x + rx - 0.5);
    const int64_t y0 = lo(texture->y - ry - 0.5), y1 = hi(texture->y + ry - 0.5);
    const float reach2 = reach * reach;

    std::size_t within = 0;
    for (int64_t py = y0; py <= y1; ++py) {
        const auto row = static_cast<std::size_t>(py + 1);
        const auto rowEnd = cells_.begin() + rowStart_[row + 1];
        // Cells in a row are sorted by x, so the search starts at the first candidate. Stored
        // positions are shifted by 1, hence x0 + 1 here and it->x - 1 below.
        auto it = std::lower_bound(cells_.begin() + rowStart_[row], rowEnd, x0 + 1, [](const Cell& c, int64_t x) { return c.x < x; });
        for (; it != rowEnd && it->x <= x1 + 1; ++it) {
            const ScreenPoint centre = pixelCentreOnScreen(image, it->x - 1, it->y - 1);
            const float dx = centre.x - pointer.x, dy = centre.y - pointer.y;
            const float d2 = dx * dx + dy * dy;
            // Skips on instead of ending the row: the distance first shrinks and then grows along
            // it.
            if (d2 > reach2) continue;
            const float distance = std::sqrt(d2);
            within += it->total;
            for (uint32_t k = 0; k < it->listed; ++k) {
                ++result.examined;
                Hit hit{listed_[it->first + k], distance};
                // Once the list is full, a hit that does not beat the last one is dropped;
                // otherwise it takes the last slot and moves forward past the hits it beats.
                if (result.count == MAX_HITS && !before(hit, result.hits[MAX_HITS - 1])) continue;
                int at = result.count < MAX_HITS ? result.count++ : MAX_HITS - 1;
                while (at > 0 && before(hit, result.hits[static_cast<std::size_t>(at - 1)])) {
                    result.hits[static_cast<std::size_t>(at)] = result.hits[static_cast<std::size_t>(at - 1)];
                    --at;
                }
                result.hits[static_cast<std::size_t>(at)] = hit;
            }
        }
    }
    // Covers both the marks a cell did not list and the hits pushed out of the full list. Each
    // returned hit was counted in `within`, so this cannot wrap below zero.
    result.more = within - static_cast<std::size_t>(result.count);
    return result;
}

}  // namespace ROZUdeduz::Maps
