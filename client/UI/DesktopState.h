#pragma once

// Desktop window flags shared by the desktop (menu items) and the view windows (close buttons).
// They live for the whole run and are not reset on logout.
namespace ROZUdeduz::UI {

inline bool render_scene = true;   // "camera.exe" is shown
inline bool render_system = true;  // "system_map.exe" is shown
inline bool render_map = true;     // "universe_map.exe" is shown

}  // namespace ROZUdeduz::UI
