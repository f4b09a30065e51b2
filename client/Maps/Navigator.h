#pragma once

// What the player's `route`, `go` and `stop` commands reach: the lanes of the map the server sent
// (RouteGraph), the route planned last (drawn on the universe map) and the autopilot. The Game feeds
// it the server's records (the map, the answers, where the player is, a kick, the end of a
// connection) and carries out what it returns: rows for "cmd.exe" and commands for the server.
// No SDL, no UI library, no sockets.
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Maps/Autopilot.h"
#include "Maps/RouteSearch.h"
#include "shared/LobbyTypes.h"

namespace ROZUdeduz::Maps {

class Navigator {
public:
    struct Row {
        std::string command;  // shown before ": "
        std::string output;
        bool operator==(const Row&) const = default;
    };
    struct Output {
        std::vector<Row> rows;
        std::optional<Autopilot::Command> send;
        Autopilot::Event event = Autopilot::Event::None;
    };

    // The map whole, as each map record replaces it.
    void setUniverse(const std::vector<Core::SystemInformation>& systems);
    const RouteGraph& graph() const { return graph_; }

    // A typed command of the navigator's own ("route", "go", "stop"); nothing when it is another one.
    std::optional<Output> command(const std::string& name, const std::vector<std::string>& args, const Place& here);
    // "Plot route" / "Engage" in the maps.
    Output plot(const std::string& target, const Place& here, bool knownLanes = false);
    Output engage(const std::string& target, const Place& here);

    // The server's records and the connection's events.
    Output answered(const std::string& command, bool success, const std::string& text, const Place& here);
    Output located(const Place& here);
    Output kicked(const std::string& reason, const Place& here);
    Output disconnected(const Place& here);
    // The command the last output asked for was not sent.
    Output notSent(const std::string& why, const Place& here);
    // The player typed a command for the server.
    Output typed(const Place& here);

    const Autopilot& autopilot() const { return autopilot_; }
    // The route to draw (indexes into the map's systems, the start first); empty when none.
    std::vector<uint32_t> plotted() const;
    // "Autopilot: 2 of 4 jumps, next Ortoia" while it is engaged, else empty.
    std::string status() const;

    // Which lanes the player has travelled (when set, `route --known` prefers them).
    void setKnownLanes(std::function<bool(const std::string& from, const std::string& to)> known) { known_ = std::move(known); }

private:
    Output wrap(Autopilot::Output out);

    RouteGraph graph_;
    RouteSearch search_;
    Autopilot autopilot_;
    std::vector<std::string> plotted_;  // names, so that a new map keeps the route while it still holds them
    std::function<bool(const std::string&, const std::string&)> known_;
};

}  // namespace ROZUdeduz::Maps
