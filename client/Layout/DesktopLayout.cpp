#include "Layout/DesktopLayout.h"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <vector>

namespace ROZUdeduz::Layout {

namespace {

// The 1280 x 720 arrangement, in units of the UI scale.
constexpr float BASE_W = 1280.0f;
constexpr float MARGIN = 5.0f;  // left, bottom and between windows
constexpr float RIGHT_MARGIN = 10.0f;
constexpr float BASE_TOP = 30.0f;     // the first row's top
constexpr float BASE_ROW_H = 365.0f;  // the row of four columns
constexpr float BASE_CMD_H = 315.0f;  // "cmd.exe"

// The four columns of the top row: the two maps stacked, "camera.exe", "systems.db", "character.db".
constexpr float COLUMN_W[4] = {215.0f, 325.0f, 365.0f, 345.0f};
// The narrowest each column can be with its title and its text whole.
constexpr float COLUMN_MIN_W[4] = {215.0f, 170.0f, 290.0f, 250.0f};
constexpr float SYSTEM_MAP_H = 185.0f;  // of the maps column's 365
// The lowest each column can be: the maps column holds two pictures.
constexpr float COLUMN_MIN_H[4] = {205.0f, 150.0f, 180.0f, 180.0f};
constexpr float CMD_MIN_H = 150.0f;       // the title, five rows and the input line
constexpr float TABS_MIN_H = 110.0f;      // the top area when its windows share it
constexpr float TAB_STRIP_H = 28.0f;      // a row of tabs (the UI font and its padding)
constexpr float TABS_ROOM_H = 100.0f;     // below the tabs: a title bar and a picture or a few rows
constexpr float CMD_TABS_MIN_H = 120.0f;  // "cmd.exe" beside tabs: the title, four rows and the input line

Rect scaled(const Rect& r, float s) { return Rect{std::round(r.x * s), std::round(r.y * s), std::round(r.w * s), std::round(r.h * s)}; }

// Widths for columns of `base` widths in `avail` units, in proportion to them but none below its
// minimum (the others give up the difference). Nothing when even the minima do not fit.
std::optional<std::vector<float>> fitWidths(const std::vector<float>& base, const std::vector<float>& mins, float avail) {
    const float minSum = std::accumulate(mins.begin(), mins.end(), 0.0f);
    if (minSum > avail + 0.01f) return std::nullopt;
    std::vector<float> widths(base.size());
    std::vector<bool> pinned(base.size(), false);
    for (int round = 0; round < static_cast<int>(base.size()) + 1; ++round) {
        float pinnedSum = 0, freeBase = 0;
        for (std::size_t i = 0; i < base.size(); ++i) {
            if (pinned[i]) {
                pinnedSum += mins[i];
            } else {
                freeBase += base[i];
            }
        }
        bool changed = false;
        for (std::size_t i = 0; i < base.size(); ++i) {
            if (pinned[i]) {
                widths[i] = mins[i];
                continue;
            }
            widths[i] = freeBase > 0 ? base[i] * (avail - pinnedSum) / freeBase : 0;
            if (widths[i] < mins[i]) {
                pinned[i] = true;
                changed = true;
            }
        }
        if (!changed) break;
    }
    return widths;
}

Rect& at(DesktopPlacement& p, Pane pane) { return p.panes[static_cast<std::size_t>(pane)]; }

// The top area's windows in one row of four columns, or in two rows of two; false when they do not fit.
bool arrangeColumns(DesktopPlacement& out, float left, float top, float width, float height, bool twoRows) {
    const Pane order[4] = {Pane::SystemMap, Pane::Camera, Pane::Systems, Pane::Character};
    struct Row {
        std::vector<int> columns;
        float y, h;
    };
    std::vector<Row> rows;
    if (!twoRows) {
        if (height < *std::max_element(std::begin(COLUMN_MIN_H), std::end(COLUMN_MIN_H))) return false;
        rows.push_back({{0, 1, 2, 3}, top, height});
    } else {
        const float first = std::max(COLUMN_MIN_H[0], COLUMN_MIN_H[1]);
        const float second = std::max(COLUMN_MIN_H[2], COLUMN_MIN_H[3]);
        if (height < first + MARGIN + second) return false;
        const float h1 = std::round((height - MARGIN) * first / (first + second));
        rows.push_back({{0, 1}, top, h1});
        rows.push_back({{2, 3}, top + h1 + MARGIN, height - MARGIN - h1});
    }
    for (const Row& row : rows) {
        std::vector<float> base, mins;
        for (int c : row.columns) {
            base.push_back(COLUMN_W[c]);
            mins.push_back(COLUMN_MIN_W[c]);
        }
        const float avail = width - MARGIN * static_cast<float>(row.columns.size() - 1);
        const auto widths = fitWidths(base, mins, avail);
        if (!widths) return false;
        float x = left;
        for (std::size_t i = 0; i < row.columns.size(); ++i) {
            const int c = row.columns[i];
            const float w = (*widths)[i];
            if (c == 0) {
                const float mapH = std::round(row.h * SYSTEM_MAP_H / BASE_ROW_H);
                // The universe map sits one unit further left, as it always has.
                at(out, Pane::SystemMap) = Rect{x, row.y, w, mapH};
                at(out, Pane::UniverseMap) = Rect{x - 1.0f, row.y + mapH, w, row.h - mapH};
            } else {
                at(out, order[c]) = Rect{x, row.y, w, row.h};
            }
            x += w + MARGIN;
        }
    }
    return true;
}

// The five windows share the whole top area below a strip of tabs, each one in front when its tab
// (or the window itself) is chosen.
void arrangeTabs(DesktopPlacement& out, float left, float top, float width, float height) {
    const float strip = std::min(TAB_STRIP_H, std::max(0.0f, height - 1.0f));
    out.tabStrip = Rect{left, top, width, strip};
    const Rect room{left, top + strip, width, std::max(1.0f, height - strip)};
    for (Pane pane : TOP_PANES) at(out, pane) = room;
}

}  // namespace

const char* paneTitle(Pane pane) {
    static constexpr const char* TITLES[PANE_COUNT] = {"cmd.exe",          "character.db", "systems.db", "camera.exe", "system_map.exe",
                                                       "universe_map.exe", "log.txt",      "Settings",   "chat.log",   "automation.db"};
    const auto i = static_cast<std::size_t>(pane);
    return i < PANE_COUNT ? TITLES[i] : "";
}

Rect usableArea(const Screen& screen) {
    const float top = std::min(std::max(0.0f, screen.menuBarHeight), std::max(0.0f, screen.height));
    return Rect{0.0f, top, std::max(0.0f, screen.width), std::max(0.0f, screen.height - top)};
}

Rect keepInside(const Rect& r, const Screen& screen) {
    const Rect area = usableArea(screen);
    Rect out = r;
    out.w = std::min(out.w, area.w);
    out.h = std::min(out.h, area.h);
    out.x = std::clamp(out.x, area.x, area.right() - out.w);
    out.y = std::clamp(out.y, area.y, area.bottom() - out.h);
    return out;
}

DesktopPlacement defaultPlacement(const Screen& screen) {
    const float s = std::clamp(std::isfinite(screen.scale) ? screen.scale : 1.0f, 0.5f, 4.0f);
    // Everything below in units of the scale.
    const float W = std::max(0.0f, screen.width) / s;
    const float H = std::max(0.0f, screen.height) / s;
    const float top = std::max(BASE_TOP, screen.menuBarHeight / s + MARGIN);
    const float contentW = std::max(1.0f, W - MARGIN - RIGHT_MARGIN);
    const float contentH = std::max(1.0f, H - MARGIN - top);  // from the top row to the bottom margin

    DesktopPlacement out;
    // "cmd.exe" in proportion, tall enough for a few rows; it gives up height (down to that) when the
    // top area needs it for the row of four columns, or else for two rows, or else the windows share
    // the top area above it at its proportional height.
    const float ky = contentH / (BASE_ROW_H + MARGIN + BASE_CMD_H);
    const float proportional = std::max(CMD_MIN_H, std::round(BASE_CMD_H * ky));
    const float rowNeeds = *std::max_element(std::begin(COLUMN_MIN_H), std::end(COLUMN_MIN_H));
    const float twoRowsNeed = std::max(COLUMN_MIN_H[0], COLUMN_MIN_H[1]) + MARGIN + std::max(COLUMN_MIN_H[2], COLUMN_MIN_H[3]);
    auto commandHeightFor = [&](float topNeeds) {
        float h = proportional;
        if (contentH - MARGIN - h < topNeeds) h = std::max(CMD_MIN_H, contentH - MARGIN - topNeeds);
        return std::max(1.0f, std::min(h, contentH - MARGIN - TABS_MIN_H));
    };
    auto placeCommand = [&](float cmdH) {
        const float topH = std::max(1.0f, contentH - MARGIN - cmdH);
        at(out, Pane::Command) = Rect{MARGIN, top + topH + MARGIN, contentW, cmdH};
        return topH;
    };
    if (arrangeColumns(out, MARGIN, top, contentW, placeCommand(commandHeightFor(rowNeeds)), false)) {
        out.arrangement = Arrangement::Row;
    } else if (arrangeColumns(out, MARGIN, top, contentW, placeCommand(commandHeightFor(twoRowsNeed)), true)) {
        out.arrangement = Arrangement::TwoRows;
    } else {
        // Sharing the top area: its windows keep room for a picture or a list below the tabs,
        // "cmd.exe" giving up height for it down to a few rows.
        float cmdH = commandHeightFor(0.0f);
        if (contentH - MARGIN - cmdH - TAB_STRIP_H < TABS_ROOM_H)
            cmdH = std::max(CMD_TABS_MIN_H, contentH - MARGIN - TAB_STRIP_H - TABS_ROOM_H);
        arrangeTabs(out, MARGIN, top, contentW, placeCommand(std::min(cmdH, std::max(1.0f, contentH - MARGIN - TABS_MIN_H))));
        out.arrangement = Arrangement::Tabs;
    }

    // "log.txt", "chat.log", "automation.db" and "Settings" open over the others, in proportion to
    // their 1280 x 720 places, kept inside.
    const float kx = W / BASE_W;
    const float kyAll = (H - MARGIN - top) / (720.0f - MARGIN - BASE_TOP);
    Rect transcript{std::round(225.0f * kx), std::round(top + 30.0f * kyAll), std::round(700.0f * std::max(kx, 0.6f)),
                    std::round(330.0f * std::max(kyAll, 0.6f))};
    const Screen virtualScreen{W, H, 1.0f, top - MARGIN};
    at(out, Pane::Transcript) = keepInside(transcript, virtualScreen);
    const Rect chat{std::round(705.0f * kx), std::round(top + 110.0f * kyAll), std::round(565.0f * std::max(kx, 0.6f)),
                    std::round(255.0f * std::max(kyAll, 0.6f))};
    at(out, Pane::Chat) = keepInside(chat, virtualScreen);
    const Rect automation{std::round(260.0f * kx), std::round(top + 50.0f * kyAll), std::round(760.0f * std::max(kx, 0.6f)),
                          std::round(420.0f * std::max(kyAll, 0.6f))};
    at(out, Pane::Automation) = keepInside(automation, virtualScreen);
    at(out, Pane::Settings) =
        Rect{std::round(std::min(380.0f * kx, 380.0f)), std::round(std::min(top + 90.0f * kyAll, 120.0f)), 0.0f, 0.0f};

    for (Rect& r : out.panes) r = scaled(r, s);
    out.tabStrip = scaled(out.tabStrip, s);
    // Rounding must not push anything over an edge.
    for (Rect& r : out.panes) {
        if (r.w > 0 || r.h > 0) r = keepInside(r, screen);
    }
    if (out.tabStrip.w > 0) out.tabStrip = keepInside(out.tabStrip, screen);
    return out;
}

Rect dialogRect(const Screen& screen, float baseW, float baseH, float offsetX, float offsetY) {
    const float s = std::isfinite(screen.scale) && screen.scale > 0 ? screen.scale : 1.0f;
    const Rect area = usableArea(screen);
    Rect r;
    r.w = std::min(baseW * s, area.w);
    r.h = baseH > 0 ? std::min(baseH * s, area.h) : 0.0f;
    r.x = screen.width / 2.0f + offsetX * s;
    r.y = std::floor(screen.height / 2.0f) + offsetY * s;
    r.x = std::clamp(r.x, area.x, std::max(area.x, area.right() - r.w));
    r.y = std::clamp(r.y, area.y, std::max(area.y, area.bottom() - r.h));
    return r;
}

float tooltipWrapWidth(const Screen& screen, float fontSize, float padding) {
    const float comfortable = fontSize * 22.0f;
    const float room = screen.width - 2.0f * padding - 8.0f;
    return std::max(fontSize * 4.0f, std::min(comfortable, room));
}

// ---- DesktopArrangement

namespace {

bool near(float a, float b) { return std::fabs(a - b) <= 0.5f; }
bool samePlace(const Rect& a, const Rect& b) { return near(a.x, b.x) && near(a.y, b.y); }
bool sameRect(const Rect& a, const Rect& b) { return samePlace(a, b) && near(a.w, b.w) && near(a.h, b.h); }

}  // namespace

std::optional<Rect> DesktopArrangement::placementFor(Pane pane, const Screen& screen, std::optional<Rect> current,
                                                     std::optional<Rect> remembered) {
    PaneState& s = state(pane);
    // A window that does not exist (yet, or any more) starts afresh.
    if (!current) s = PaneState{};
    s.applied.reset();
    const bool firstTime = !s.seen;
    const bool screenChanged = !s.screen || *s.screen != screen;
    s.seen = true;
    s.screen = screen;
    if (firstTime && remembered) {
        const std::optional<bool> saved = savedByHand_[static_cast<std::size_t>(pane)];
        // The saved layout says whose place it was; an older file without that: a place that is not
        // the layout's for this size was the player's.
        if (saved ? *saved : !sameRect(*remembered, defaultPlacement(screen)[pane])) {
            s.byHand = true;
            current = remembered;
        }
    }
    if (!s.byHand && (screenChanged || firstTime)) {
        s.applied = defaultPlacement(screen)[pane];
        return s.applied;
    }
    if (!current) return std::nullopt;
    // Wherever it is (the player's place, a window that grew with its contents or the scale), it is
    // brought back inside when it is not.
    Rect in = *current;
    if (in.w > 0 && in.h > 0) in = keepInside(in, screen);
    if (sameRect(in, *current)) return std::nullopt;
    s.applied = in;
    return in;
}

void DesktopArrangement::restorePlacedByHand(Pane pane, bool byHand) {
    const auto i = static_cast<std::size_t>(pane);
    if (i < PANE_COUNT) savedByHand_[i] = byHand;
}

void DesktopArrangement::observed(Pane pane, const Rect& actual, bool sizeFollowsContents) {
    PaneState& s = state(pane);
    if (s.applied) {
        s.applied.reset();
    } else if (s.last && !(sizeFollowsContents ? samePlace(actual, *s.last) : sameRect(actual, *s.last))) {
        s.byHand = true;
    }
    s.last = actual;
}

void DesktopArrangement::reset() {
    for (PaneState& s : panes_) {
        s.byHand = false;
        s.screen.reset();
        s.applied.reset();
    }
}

}  // namespace ROZUdeduz::Layout
