#pragma once

// What the screen reader is shown (A11y::Scene), read from the same state the windows draw: the
// client state, the login fields (never the password's text), the desktop's open windows and
// dialogs as the UI library last laid them out, the command line with its caret, the rows of
// "cmd.exe" and the control that has the keyboard. Called after a UI frame was built.
#include "A11y/AccessTree.h"

namespace ROZUdeduz::Core {
class Game;
}

namespace ROZUdeduz::UI {

A11y::Scene accessScene(Core::Game& game);

}  // namespace ROZUdeduz::UI
