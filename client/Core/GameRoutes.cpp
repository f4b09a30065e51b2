// The Game's side of routes, the autopilot and the map memory: NavigationCommands (client/Maps) does
// the work; here it is given the client's rows, sends and redraws, and automation is given the trips.
// Main thread.
#include <ctime>

#include "Console/StateFiles.h"
#include "Core/Game.h"

namespace ROZUdeduz::Core {

Maps::NavigationCommands::Host Game::navigationHost() {
    return {[this](const std::string& who, const std::string& text) { commandLine_.addLogEntry(who, text); },
            [this](const std::string& name, const std::vector<std::string>& args) {
                // The autopilot's commands count against the automation's send limits.
                std::string text = name;
                for (const std::string& arg : args) text += " " + arg;
                if (!automation_.engine().countSend(text)) return false;
                client_package_and_send_command(name, args);
                return true;
            },
            [this] { markViewsDirty(VIEW_UNIVERSE_MAP); },
            [this](const std::string& event, const std::string& system, const std::string& row) {
                automation_.engine().tripEvent(event, system, row);
            }};
}

void Game::connectTripsToAutomation() {
    automation_.engine().setTrips({[this](const std::string& to, std::string& error) { return navigation_.route(to, place(), error); },
                                   [this](const std::string& to) { navigation_.engage(to, place()); },
                                   [this] { navigation_.stop(place()); }});
}

bool Game::navigationCommand(const std::string& name, const std::vector<std::string>& args, const std::string& line) {
    return navigation_.command(name, args, line, place());
}

void Game::navigationTyped() { navigation_.typed(place()); }

void Game::navigationLocated() {
    commandLine_.setCurrentSystem(myPlayer.system, systems);
    // A replay keeps its visits for this run only.
    navigation_.located(place(), {targetServerIp_, serverPort_, username}, replaying() ? std::filesystem::path() : Console::dataDirectory(),
                        static_cast<int64_t>(std::time(nullptr)));
}

}  // namespace ROZUdeduz::Core
