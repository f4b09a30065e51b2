#pragma once

// Where the desktop's windows go, as a pure function of the client window's size, the UI scale and
// the menu bar's height (no SDL, no UI library). The default arrangement is the 1280 x 720 one
// ("system_map.exe" over "universe_map.exe" on the left, then "camera.exe", "systems.db",
// "character.db" in a row under the menu bar, "cmd.exe" along the bottom over the full width),
// stretched in proportion to the window. It is computed in units of the UI scale: at scale 2.0 the
// windows are laid out as on a screen half as wide and half as tall, then doubled, so text that is
// twice as big still fits. When the row of four columns does not fit at the smallest sizes that
// keep titles and lists whole, the columns go into two rows; when that does not fit either, the
// five windows of the top area share its whole room, one in front of the other, under a strip of
// tabs that brings any of them to the front (never a pile of title bars). Every rectangle lies
// inside the window and below the menu bar, and a window the player placed is brought back inside
// whenever it is not (after a resize, a change of scale, a layout saved at another size).
#include <array>
#include <cstddef>
#include <optional>

namespace ROZUdeduz::Layout {

struct Rect {
    float x = 0, y = 0, w = 0, h = 0;
    float right() const { return x + w; }
    float bottom() const { return y + h; }
    bool operator==(const Rect&) const = default;
};

// The client window as the desktop sees it, in the UI library's units.
struct Screen {
    float width = 0;
    float height = 0;
    float scale = 1;          // the UI scale (1.0 .. 2.0)
    float menuBarHeight = 0;  // nothing is placed over it
    bool operator==(const Screen&) const = default;
};

// The windows the layout places (the dialogs are placed by dialogRect).
enum class Pane : std::size_t {
    Command,
    Character,
    Systems,
    Camera,
    SystemMap,
    UniverseMap,
    Transcript,
    Settings,
    Chat,
    Automation,
    Count
};
inline constexpr std::size_t PANE_COUNT = static_cast<std::size_t>(Pane::Count);

// The window title of each pane (its ID for the UI library, and its name in a saved layout).
const char* paneTitle(Pane pane);

// How the top area was arranged (for tests and for whoever wants to know).
enum class Arrangement { Row, TwoRows, Tabs };

// The five windows of the top area ("Tabs" shows one of them at a time).
inline constexpr Pane TOP_PANES[] = {Pane::SystemMap, Pane::UniverseMap, Pane::Camera, Pane::Systems, Pane::Character};

struct DesktopPlacement {
    std::array<Rect, PANE_COUNT> panes{};
    Arrangement arrangement = Arrangement::Row;
    Rect tabStrip{};  // the strip of tabs above the top area (Tabs only; empty otherwise)
    const Rect& operator[](Pane p) const { return panes[static_cast<std::size_t>(p)]; }
};

// The default arrangement for `screen`. At 1280 x 720, scale 1, with a menu bar no taller than 25,
// it is exactly the arrangement the desktop has always had at first use.
DesktopPlacement defaultPlacement(const Screen& screen);

// The area below the menu bar, less a small margin, that every window must stay inside.
Rect usableArea(const Screen& screen);

// `r` moved (and, when larger than the usable area, shrunk) so that it lies inside the usable area.
Rect keepInside(const Rect& r, const Screen& screen);

// A dialog of `baseW` x `baseH` at scale 1 (grown with the scale), placed as the login dialog is (10
// units left of the centre at scale 1, its top 90 units above the middle) and then kept inside the
// usable area, shrunk to fit when the window is too small for it. A height of 0 means sized by its
// contents (the rectangle then has height 0 and only the position matters).
Rect dialogRect(const Screen& screen, float baseW, float baseH, float offsetX = -260.0f, float offsetY = -90.0f);

// The widest a tooltip may wrap its text at: a comfortable reading width at the scale, never wider
// than the window less the tooltip's padding.
float tooltipWrapWidth(const Screen& screen, float fontSize, float padding);

// Tracks, per pane, whether the desktop still places the window (it follows the layout while the
// client window changes size) or the player has moved or resized it by hand (it then stays where
// the player put it, brought back inside when the client window shrinks). "Reset layout" hands
// every pane back to the layout.
class DesktopArrangement {
public:
    // What to apply to the pane's window this frame, if anything: called before the window is drawn
    // with the screen and the window's current rectangle (nullopt before its first frame) and, for
    // its first frame, with the rectangle remembered from an earlier run, if any.
    std::optional<Rect> placementFor(Pane pane, const Screen& screen, std::optional<Rect> current, std::optional<Rect> remembered = {});
    // The window's rectangle after it was drawn. A change the desktop did not make is the player's.
    // `sizeFollowsContents`: the window sizes itself (only its position is the player's).
    void observed(Pane pane, const Rect& actual, bool sizeFollowsContents = false);
    // "Reset layout": every pane follows the layout again from the next frame on.
    void reset();
    bool placedByHand(Pane pane) const { return state(pane).byHand; }

    // A saved layout says which windows the player had placed: only those keep their remembered
    // places; the others follow the layout for the size the client opens at. Without such a record
    // (an older file), a remembered place that is not the layout's for this size counts as the player's.
    void restorePlacedByHand(Pane pane, bool byHand);

private:
    struct PaneState {
        bool seen = false;    // placed at least once
        bool byHand = false;  // the player moved or resized it
        std::optional<Screen> screen;
        std::optional<Rect> applied;  // set this frame, to compare with what comes back
        std::optional<Rect> last;     // as observed last
    };
    PaneState& state(Pane p) { return panes_[static_cast<std::size_t>(p)]; }
    const PaneState& state(Pane p) const { return panes_[static_cast<std::size_t>(p)]; }

    std::array<PaneState, PANE_COUNT> panes_{};
    std::array<std::optional<bool>, PANE_COUNT> savedByHand_{};
};

}  // namespace ROZUdeduz::Layout
