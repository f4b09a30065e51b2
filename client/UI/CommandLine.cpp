#include "UI/CommandLine.h"

#include <cctype>
#include <sstream>

#include "Config.h"
#include "Core/Game.h"

namespace ROZUdeduz::UI {

std::vector<std::string> CommandLine::parseFullCommand(const std::string& input, std::string& command_name_out) {
    std::istringstream words(input);
    std::string word;
    std::vector<std::string> args;
    if (words >> word) command_name_out = word;
    for (char& c : command_name_out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    while (words >> word) args.push_back(word);
    return args;
}

std::string CommandLine::interpretCommand(const std::string& lower_command_name, const std::vector<std::string>& args,
                                          const std::string& full_command, Core::Game* game_instance) {
    if (lower_command_name == "clearlog" || lower_command_name == "cllg") {
        commandHistory_.clear();
    } else if (lower_command_name == "help" || lower_command_name == "hlp") {
        addLogEntry(full_command, "Available commands:\n");
    } else if (lower_command_name == "say" || lower_command_name == "s") {
        if (args.empty()) {
            addLogEntry(lower_command_name, "Usage: say <message> or s <message>");
        } else {
            std::string text = args.front();
            for (std::size_t i = 1; i < args.size(); ++i) text += ' ' + args[i];
            if (game_instance) game_instance->client_package_and_send_command("chat_message", {text});
        }
    } else if (game_instance) {
        game_instance->client_package_and_send_command(lower_command_name, args);
    }
    return {};
}

void CommandLine::addLogEntry(const std::string& command, const std::string& output) {
    commandHistory_.push_back(CommandLogEntry{"", command + ": " + output});
    if (commandHistory_.size() > MAX_COMMAND_HISTORY) commandHistory_.pop_front();
}

void CommandLine::handleTextInput(const char* text) {
    if (showCommandLine_ && text) commandBuffer_ += text;
}

void CommandLine::handleKeyDown(SDL_Keycode /*key*/, Core::Game& /*game*/) {}

}  // namespace ROZUdeduz::UI
