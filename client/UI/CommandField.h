#pragma once

// Text that another desktop window (a map, a list) asks to put into "cmd.exe"'s input field. The
// request waits here until "cmd.exe" draws its next frame: it then opens the window if it was
// closed, inserts the text at the field's cursor and gives the field the keyboard focus. Nothing
// is ever sent by an insertion.
#include <optional>
#include <string>
#include <utility>

namespace ROZUdeduz::UI {

inline std::optional<std::string> pending_command_insert;

inline void requestCommandInsert(std::string text) { pending_command_insert = std::move(text); }

// Enter in another window's filter field hands the keyboard back to "cmd.exe" (on its next frame),
// so the next line typed is a command again and not more filter text.
inline bool pending_command_focus = false;
inline void requestCommandFocus() { pending_command_focus = true; }

// Text typed while no field has the keyboard (this frame's characters) goes to the end of `text`,
// the command field's text; false when none was typed. Typing ahead while the client connects or
// while a map window has the focus is kept for the command line.
bool takeTypedAhead(std::string& text);

}  // namespace ROZUdeduz::UI
