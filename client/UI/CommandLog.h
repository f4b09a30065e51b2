#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <string>

#include "Console/Transcript.h"

namespace ROZUdeduz::UI {

// One row of the command log.
struct CommandLogEntry {
    std::string command;
    std::string output;
    bool mention = false;                             // names the player: drawn highlighted
    std::optional<uint32_t> colour;                   // 0xRRGGBB from an automation highlight
    Console::RowKind kind = Console::RowKind::Other;  // drawn in its kind's colour, as "log.txt" draws it
};

using CommandHistory = std::deque<CommandLogEntry>;

}  // namespace ROZUdeduz::UI
