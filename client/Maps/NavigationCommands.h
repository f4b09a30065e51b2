#pragma once

// The trips and the map memory as the client uses them: the commands typed or sent by automation
// (route, go, stop, #go, #note, #bookmark, #unbookmark, #mapexport, #mapimport), the maps' menus
// (plot, engage, stop, a note, a bookmark) and the server's records (the map, the answers, where the
// player is, a kick, the end of a connection) go to the Navigator and the MapMemory; what they return
// goes out through a Host: rows for "cmd.exe", commands for the server (which may refuse to send
// one: the autopilot then stops), a change for the universe map, and the autopilot's arrivals and
// stops for automation. Main thread only; no SDL, no UI library, no sockets.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "Maps/MapMemory.h"
#include "Maps/Navigator.h"
#include "shared/LobbyTypes.h"

namespace ROZUdeduz::Maps {

class NavigationCommands {
public:
    struct Host {
        std::function<void(const std::string& who, const std::string& text)> row;
        // Sends a command to the server; false when it was not sent (automation's send limits).
        std::function<bool(const std::string& name, const std::vector<std::string>& args)> send;
        std::function<void()> changed;  // what the universe map draws has changed
        // "arrived" (with the system) or "autopilot_stopped" (with where it stopped); `row` is the
        // autopilot's row that says so, as "cmd.exe" shows it.
        std::function<void(const std::string& event, const std::string& system, const std::string& row)> event;
    };
    // The server and character whose map memory is kept.
    struct Character {
        std::string host;
        uint16_t port = 0;
        std::string user;
        bool operator==(const Character&) const = default;
    };

    explicit NavigationCommands(Host host);
    NavigationCommands(const NavigationCommands&) = delete;
    NavigationCommands& operator=(const NavigationCommands&) = delete;

    Navigator& navigator() { return navigator_; }
    const Navigator& navigator() const { return navigator_; }
    MapMemory& memory() { return memory_; }
    const MapMemory& memory() const { return memory_; }

    // A command of its own; false for any other (nothing done).
    bool command(const std::string& name, const std::vector<std::string>& args, const std::string& line, const Place& here);

    // The maps' menus.
    void plot(const std::string& system, const Place& here);
    void engage(const std::string& system, const Place& here);  // an empty name continues the last trip
    void stop(const Place& here);
    void note(const std::string& system, const std::string& text);
    void bookmark(const std::string& system, bool on);

    // For automation: the fewest-jumps route from `here` to a system, each system jumped to in
    // order (empty when already there); nothing, with the reason, when there is none.
    std::optional<std::vector<std::string>> route(const std::string& to, const Place& here, std::string& error);

    // The server's records and the connection's events.
    void setUniverse(const std::vector<Core::SystemInformation>& systems);
    // The player's record: the map memory of `who` (opened under `dataDir` when it is another one
    // than before; an empty folder keeps it for this run only), the visit noted at `now`, the
    // autopilot moved on.
    void located(const Place& here, const Character& who, const std::filesystem::path& dataDir, int64_t now);
    void answered(const std::string& command, bool success, const std::string& text, const Place& here);
    // The connection ended: with a kick's reason, or lost (nothing).
    void ended(const std::optional<std::string>& kickReason, const Place& here);
    // The player typed a command for the server (the autopilot pauses).
    void typed(const Place& here);
    // The world starts again (a replay seeking back): the next record's place is no lane travelled,
    // and a memory kept for this run only (a replay's) forgets the visits and lanes made so far.
    void forgetPlace();

    // Shows the rows, sends the command and tells of the event the navigator returned.
    void apply(Navigator::Output out, const Place& here);

private:
    void row(const std::string& who, const std::string& text);
    void changed();
    // The system a name (any case) stands for on the map, else in the memory; empty when neither.
    std::string systemNamed(const std::string& name) const;
    void noteCommand(const std::vector<std::string>& args);
    void bookmarkCommand(const std::string& name, const std::vector<std::string>& args);
    void fileCommand(const std::string& name, const std::string& line);

    Host host_;
    Navigator navigator_;
    MapMemory memory_;
    std::optional<Character> character_;  // whose map memory is open
    Place lastPlace_;                     // where the last player's record put the player
    RouteSearch search_;                  // automation's routes (the search keeps its memory)
};

}  // namespace ROZUdeduz::Maps
