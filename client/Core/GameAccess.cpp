// The desktop's screen reader at start-up: whether the windows are published, and whether the
// client's own speech holds back because a screen reader already speaks.
#include <iostream>

#include "A11y/AccessGate.h"
#include "Core/Game.h"

namespace ROZUdeduz::Core {

void Game::beginAccessibility() {
    access_.begin(a11yFlag_, std::cout, std::cerr);
    if (!access_.screenReaderActive() || !settings_.speech.enabled) return;
    if (A11y::speechAtStart(speechFlag_, settings_.speech.enabled, true)) return;
    speechHeldBack_ = true;
    std::cout << "Client: A screen reader is running: the client's own speech stays off until switched on (F2, #speech on, Settings)."
              << std::endl;
}

}  // namespace ROZUdeduz::Core
