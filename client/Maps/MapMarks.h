#pragma once

// The marks of the three views as the views draw them, and the index that finds the marks near
// the mouse pointer. A mark is the five-pixel dot of one system, site, object or ship: its centre
// pixel in the 250 x 250 texture and which record it stands for. The camera turns the grid's y
// upward (texture y = 125 - y), the two maps keep it downward (texture y = y + 125); centres are
// 64-bit, so coordinates at the int32 extremes stay exact, and a mark counts as drawn exactly when
// one of its five pixels lies on the texture (the clipping of the views).
//
// The index is rebuilt only when the marks change. It files the drawn marks by centre pixel and
// keeps at most MAX_HITS of them per pixel (the topmost: the last drawn), with a count of the
// rest, so that any number of marks on one pixel costs a lookup no more than MAX_HITS marks.
#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "Maps/MapView.h"
#include "shared/NetworkMessages.h"

namespace ROZUdeduz::Maps {

enum class MarkKind : uint8_t {
    System,  // universe map: Game::systems[source]
    Site,    // system map: current_system.sites[source]
    Object,  // camera: current_site.objects[source]
    Ship,    // camera: site_entities[source], anyone but the player
    You,     // camera: the player's own ship
};

struct Mark {
    int64_t x = 0;  // texture pixel of the dot's centre
    int64_t y = 0;
    uint32_t source = 0;  // index into the record list of its kind (0 for You)
    MarkKind kind = MarkKind::System;
    bool here = false;  // drawn in magenta (your system, your site) or your own ship

    bool operator==(const Mark&) const = default;
};

// True when at least one of the dot's five pixels lies on the texture.
bool markDrawn(int64_t x, int64_t y);

// The texture pixel of a position: on the camera (y upward) and on the two maps (y downward).
// Every view's geometry, for drawing and for the pointer alike, comes from these two.
struct TexturePixel {
    int64_t x = 0;
    int64_t y = 0;
};
inline TexturePixel cameraPixel(int32_t x, int32_t y) { return {int64_t{x} + VIEW_ORIGIN, VIEW_ORIGIN - int64_t{y}}; }
inline TexturePixel mapPixel(int32_t x, int32_t y) { return {int64_t{x} + VIEW_ORIGIN, int64_t{y} + VIEW_ORIGIN}; }

// The marks of each view, in the order the view draws them (later ones on top): what the views
// draw and what the pointer finds.
// Camera: the site's objects, the other ships (any entity whose id is not `ownId`), then you.
void cameraMarks(std::vector<Mark>& out, const std::vector<Network::SiteObjectData>& objects,
                 const std::vector<Network::SiteEntityData>& entities, int32_t ownId, int32_t youX, int32_t youY);
// System map: the sites; the one at the player's site position is `here`.
void systemMapMarks(std::vector<Mark>& out, const std::vector<Network::SiteSystemData>& sites, int32_t hereX, int32_t hereY);
// Universe map: the systems; the one at the current system's position is `here`.
void universeMapMarks(std::vector<Mark>& out, const std::vector<Core::SystemInformation>& systems, int32_t hereX, int32_t hereY);

class MarkIndex {
public:
    static constexpr int MAX_HITS = 5;    // the nearest mark and up to four more
    static constexpr float REACH = 6.0f;  // screen pixels from the pointer to a mark's centre

    struct Hit {
        uint32_t mark = 0;      // index into marks()
        float distance = 0.0f;  // screen pixels
    };
    struct Result {
        std::array<Hit, MAX_HITS> hits{};  // nearest first; equally near: the one drawn later first
        int count = 0;
        std::size_t more = 0;      // further marks within reach that are not listed
        std::size_t examined = 0;  // marks looked at to answer (the cost of the lookup)
        bool empty() const { return count == 0; }
    };

    // Takes the marks of one view; rebuilds the index only when they differ from the last ones.
    // True when it rebuilt.
    bool update(const std::vector<Mark>& marks);
    const std::vector<Mark>& marks() const { return marks_; }

    // The drawn marks whose centres lie within `reach` screen pixels of the pointer, which must be
    // over the image (nothing otherwise).
    Result lookup(const ScreenRect& image, ScreenPoint pointer, float reach = REACH) const;

    // One mark per occupied centre pixel (the topmost there): the `here` ones first, then in
    // drawing order. The candidates for names on the map.
    const std::vector<uint32_t>& labelOrder() const { return labelOrder_; }

private:
    // Centres from -1 to 250 still light a pixel of the texture: a grid of 252 x 252 cells.
    static constexpr int GRID = VIEW_SIZE + 2;

    struct Cell {
        int32_t x = 0;  // cell column and row (texture pixel + 1)
        int32_t y = 0;
        uint32_t first = 0;  // into listed_
        uint32_t listed = 0;
        uint32_t total = 0;
    };

    void rebuild();

    std::vector<Mark> marks_;
    std::vector<Cell> cells_;         // occupied cells, row by row, left to right
    std::vector<uint32_t> rowStart_;  // GRID + 1 entries: first cell of each row
    std::vector<uint32_t> listed_;    // up to MAX_HITS marks per cell, topmost first
    std::vector<uint32_t> labelOrder_;
    bool built_ = false;
};

}  // namespace ROZUdeduz::Maps
