#pragma once

#include <SDL3/SDL.h>

#include <string>
#include <vector>

#include "UI/CommandLog.h"

namespace ROZUdeduz::Core {
class Game;
}

namespace ROZUdeduz::UI {

// Parses typed lines, runs the local commands and owns the command log.
class CommandLine {
public:
    CommandLine() = default;

    std::vector<std::string> parseFullCommand(const std::string& input, std::string& command_name_out);
    std::string interpretCommand(const std::string& lower_command_name, const std::vector<std::string>& args,
                                 const std::string& full_command, Core::Game* game_instance);
    void addLogEntry(const std::string& command, const std::string& output);
    const CommandHistory& getCommandHistory() const { return commandHistory_; }

    void handleTextInput(const char* text);
    void handleKeyDown(SDL_Keycode key, Core::Game& game);
    const std::string& getCommandBuffer() const { return commandBuffer_; }
    bool isVisible() const { return showCommandLine_; }

private:
    std::string commandBuffer_;
    CommandHistory commandHistory_;
    bool showCommandLine_ = true;
};

}  // namespace ROZUdeduz::UI
