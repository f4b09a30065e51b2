#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <string>

namespace ROZUdeduz::UI {

// One row of the command log.
struct CommandLogEntry {
    std::string command;
    std::string output;
    bool mention = false;            // names the player: drawn highlighted
    std::optional<uint32_t> colour;  // 0xRRGGBB from an automation highlight
};

using CommandHistory = std::deque<CommandLogEntry>;

}  // namespace ROZUdeduz::UI
