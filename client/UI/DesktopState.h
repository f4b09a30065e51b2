#pragma once

// Desktop state shared by the desktop (menu items, "systems.db") and the view windows (close
// buttons, their right-click menus, clicks on the universe map). It lives for the whole run and is
// not reset on logout.
namespace ROZUdeduz::UI {

inline bool render_scene = true;   // "camera.exe" is shown
inline bool render_system = true;  // "system_map.exe" is shown
inline bool render_map = true;     // "universe_map.exe" is shown

// "Show names" of each view's right-click menu: names drawn beside the marks.
inline bool show_names_scene = false;
inline bool show_names_system = false;
inline bool show_names_map = false;

// Text of the filter field above the list of "systems.db".
inline char system_filter[64] = {};

// Set when a click on the universe map selects a system: "systems.db" expands and scrolls the
// selected row into view on its next frame (clearing the filter if it hides that row).
inline bool reveal_selected_system = false;

// Set when the desktop appears after a login: "systems.db" selects the player's own system as soon
// as both the player's record and that system are known (a click on another row first cancels it).
inline bool select_own_system = false;

// The player's own id as the desktop was last given it; the camera offers no mark for the ship that
// carries it (the camera view does not draw it either).
inline int desktop_player_id = -1;

}  // namespace ROZUdeduz::UI
