#pragma once

// The desktop's windows placed by the layout (Layout/DesktopLayout.h): the client window as the
// layout sees it, and the calls each desktop window makes around its Begin so that it follows the
// layout until the player moves or resizes it. Needs the UI library's context.
#include <SDL3/SDL.h>
#include <imgui.h>

#include "Layout/DesktopLayout.h"

namespace ROZUdeduz::UI {

// The client window now: its size in the UI library's units, the UI scale and the height of the
// main menu bar when one was drawn this frame.
Layout::Screen currentScreen();

// Which window follows the layout and which the player placed (lives for the whole run).
Layout::DesktopArrangement& desktopArrangement();

// Before Begin: applies the layout's (or the kept-inside) place and size to `title`'s window when
// they change. `sizeFollowsContents`: the window sizes itself; only its position is set.
void placeDesktopWindow(Layout::Pane pane, const char* title, bool sizeFollowsContents = false);
// Right after Begin (the window is the current one): notes where it is now.
void observeDesktopWindow(Layout::Pane pane, bool sizeFollowsContents = false);

// The desktop's part of the saved layout (which windows the player placed), read and written with
// the UI library's own windows; registered once per UI context, before the layout is loaded. It
// also starts the arrangement afresh.
void registerDesktopLayoutSettings();

// When the top area's windows share its room (too small a window for them side by side): the strip
// of tabs above them, one tab per open window, the one in front selected; a click brings its window
// to the front. `open` is indexed by pane. Nothing otherwise.
void renderTopAreaTabs(const bool (&open)[Layout::PANE_COUNT]);

// Between the platform backend's new frame and the UI library's: while the pointer is over `window`,
// the pointer's place is the one the window system gave in the window's own coordinates. (On X11 the
// backend works it out every frame from the pointer's place on the whole screen less the window's
// place, which after the window was moved can be off by the window frame's size: clicks then land
// beside every button.) Nothing on the other video drivers.
void useWindowPointerPosition(SDL_Window* window);

// The place of a dialog of `baseW` x `baseH` at scale 1 (0 for a height set by its contents), kept
// inside the window; applied on every frame.
void placeDialogWindow(float baseW, float baseH);

}  // namespace ROZUdeduz::UI
