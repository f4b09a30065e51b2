// The Game's side of routes, the autopilot and the map memory: it feeds the Navigator (client/Maps)
// the server's records and carries out what comes back; the memory notes each arrival. Main thread.
#include <ctime>

#include "Console/StateFiles.h"
#include "Core/Game.h"

namespace ROZUdeduz::Core {

namespace {

std::string joinedFrom(const std::vector<std::string>& words, std::size_t from, std::size_t to) {
    std::string out;
    for (std::size_t i = from; i < to && i < words.size(); ++i) out += (i > from ? " " : "") + words[i];
    return out;
}

// What follows the first word of a typed line, without the spaces around it.
std::string restOfLine(const std::string& line) {
    const std::size_t start = line.find_first_not_of(' ');
    if (start == std::string::npos) return {};
    const std::size_t space = line.find(' ', start);
    if (space == std::string::npos) return {};
    const std::size_t begin = line.find_first_not_of(' ', space);
    if (begin == std::string::npos) return {};
    return line.substr(begin, line.find_last_not_of(' ') - begin + 1);
}

}  // namespace

void Game::applyNavigation(Maps::Navigator::Output out) {
    for (const Maps::Navigator::Row& row : out.rows) commandLine_.addLogEntry(row.command, row.output);
    if (out.send) client_package_and_send_command(out.send->name, out.send->args);
    if (!out.rows.empty() || out.send) markViewsDirty(VIEW_UNIVERSE_MAP);
}

bool Game::navigationCommand(const std::string& name, const std::vector<std::string>& args, const std::string& line) {
    if (name == "#note") {
        // "#note <system> <text>": the longest run of first words that names a system.
        std::size_t words = args.size();
        while (words > 0 && !navigator_.graph().find(joinedFrom(args, 0, words))) --words;
        if (words == 0) {
            commandLine_.addLogEntry("#note",
                                     args.empty() ? "Usage: #note <system> <text>" : "There is no system called '" + args[0] + "'.");
            return true;
        }
        const std::string system = navigator_.graph().name(*navigator_.graph().find(joinedFrom(args, 0, words)));
        const std::string text = joinedFrom(args, words, args.size());
        if (text.empty()) {
            const Maps::MapMemory::SystemEntry* entry = mapMemory_.system(system);
            if (!entry || entry->notes.empty()) {
                commandLine_.addLogEntry("#note", "No notes on " + system + ".");
            } else {
                for (const std::string& note : entry->notes) commandLine_.addLogEntry("Note on " + system, note);
            }
        } else if (mapMemory_.addNote(system, text)) {
            commandLine_.addLogEntry("#note", "Noted on " + system + ".");
        } else {
            commandLine_.addLogEntry("#note", system + " holds as many notes as it can.");
        }
        return true;
    }
    if (name == "#mapexport" || name == "#mapimport") {
        const std::string file = restOfLine(line);
        if (file.empty()) {
            commandLine_.addLogEntry(name, "Usage: " + name + " <file>");
            return true;
        }
        std::string error;
        if (name == "#mapexport") {
            if (mapMemory_.exportTo(file, false, error)) {
                commandLine_.addLogEntry(name, "Map written to " + file + " (" + std::to_string(mapMemory_.systemCount()) + " systems).");
            } else {
                commandLine_.addLogEntry(name, "Cannot write the map: " + error);
            }
        } else if (const auto merged = mapMemory_.importFrom(file, error)) {
            commandLine_.addLogEntry(name, "Merged " + file + ": " + std::to_string(merged->systems) + " systems, " +
                                               std::to_string(merged->sites) + " sites, " + std::to_string(merged->lanes) + " lanes and " +
                                               std::to_string(merged->notes) + " notes new to this map.");
            markViewsDirty(VIEW_UNIVERSE_MAP);
        } else {
            commandLine_.addLogEntry(name, "Cannot read " + file + ": " + error);
        }
        return true;
    }
    // "#go" is "go" for the automation's lines and players who keep to '#' commands.
    std::optional<Maps::Navigator::Output> out = navigator_.command(name == "#go" ? "go" : name, args, place());
    if (!out) return false;
    applyNavigation(std::move(*out));
    markViewsDirty(VIEW_UNIVERSE_MAP);
    return true;
}

void Game::navigationTyped() { applyNavigation(navigator_.typed(place())); }

void Game::navigationMap() {
    navigator_.setUniverse(systems);
    navigator_.setKnownLanes([this](const std::string& from, const std::string& to) { return mapMemory_.travelled(from, to); });
}

void Game::navigationLocated() {
    const std::string key = targetServerIp_ + '\n' + std::to_string(serverPort_) + '\n' + username;
    if (key != mapMemoryKey_) {
        mapMemoryKey_ = key;
        mapMemory_.open(Maps::MapMemory::pathFor(Console::dataDirectory(), targetServerIp_, serverPort_, username));
        lastPlace_ = {};
        markViewsDirty(VIEW_UNIVERSE_MAP);
    }
    commandLine_.setCurrentSystem(myPlayer.system, systems);
    const Maps::Place here = place();
    if (here.system != lastPlace_.system || here.site != lastPlace_.site) {
        // A change of system along a lane of the map is a lane travelled.
        const std::optional<uint32_t> from = navigator_.graph().find(lastPlace_.system);
        const std::optional<uint32_t> to = navigator_.graph().find(here.system);
        const bool lane = from && to && *from != *to && navigator_.graph().hasLane(*from, *to);
        mapMemory_.visit(here.system, here.site, static_cast<int64_t>(std::time(nullptr)), lane ? lastPlace_.system : std::string());
        lastPlace_ = here;
        markViewsDirty(VIEW_UNIVERSE_MAP);
    }
    applyNavigation(navigator_.located(here));
}

void Game::navigationAnswer(const Network::CommandAckMsg& ack) {
    applyNavigation(navigator_.answered(ack.original_command_name, ack.success, ack.status_message, place()));
}

void Game::navigationEnded(const std::optional<std::string>& kickReason) {
    applyNavigation(kickReason ? navigator_.kicked(*kickReason, place()) : navigator_.disconnected(place()));
}

}  // namespace ROZUdeduz::Core
