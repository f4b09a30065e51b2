#pragma once

// The desktop's windows placed by the layout (Layout/DesktopLayout.h): the client window as the
// layout sees it, and the calls each desktop window makes around its Begin so that it follows the
// layout until the player moves or resizes it. Needs the UI library's context.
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

// The place of a dialog of `baseW` x `baseH` at scale 1 (0 for a height set by its contents), kept
// inside the window; applied on every frame.
void placeDialogWindow(float baseW, float baseH);

}  // namespace ROZUdeduz::UI
