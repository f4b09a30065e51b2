#pragma once

#include <deque>
#include <string>

namespace ROZUdeduz::UI {

// One row of the command log.
struct CommandLogEntry {
    std::string command;
    std::string output;
    bool mention = false;  // names the player: drawn highlighted
};

using CommandHistory = std::deque<CommandLogEntry>;

}  // namespace ROZUdeduz::UI
