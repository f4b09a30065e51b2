#pragma once

// The small window in which a note on a system is written, opened from the maps' menus ("Add
// note..." on the universe map and in "systems.db"); a note kept goes to the map memory as
// `#note <system> <text>` would.
#include <string>

namespace ROZUdeduz::Core {
class Game;
}

namespace ROZUdeduz::UI {

// Opens the editor for `system` at the next frame.
void requestNoteEditor(const std::string& system);
// Draws the editor while it is open; called once a frame outside any window.
void renderNoteEditor(Core::Game* game);

}  // namespace ROZUdeduz::UI
