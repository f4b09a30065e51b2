#pragma once

// The autopilot: travels a route one command at a time, driven by what the server answers and
// where its records put the player, never by a clock. A trip is a target system; from wherever the
// player is, it plans the fewest-jumps route (RouteSearch), then:
//   - away from the system's gate, it sends "warp <gate>" and waits (Warping);
//   - at the gate, it sends "jump <next system>" and waits (Jumping);
// and it sends the next command only once both the answer to the previous one and the player's
// record that shows the arrival (at the gate, in the next system) have come, in either order.
//
// It stops (Idle, the trip kept so that `go` continues it) on a refusal, a kick, a lost connection
// or `stop`; a jump refused for a lane that is not there is tried around once (the lane avoided,
// the route planned again from where the player is) before it stops. A command the player types
// pauses it (Paused); `go` resumes. Every stop and pause says in one row where and why. An answer
// still outstanding when it pauses or stops is waited for before anything else is sent.
//
// Pure rules: records and answers in, commands and rows out. The caller sends the commands and
// shows the rows (each after "Autopilot: ").
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "Maps/RouteSearch.h"

namespace ROZUdeduz::Maps {

// Where the player is: the system and the site (the player's record's `system` and `proximity`).
struct Place {
    std::string system;
    std::string site;
};

class Autopilot {
public:
    enum class State { Idle, Warping, Jumping, Paused };
    enum class Event { None, Arrived, Stopped };

    struct Command {
        std::string name;
        std::vector<std::string> args;
        bool operator==(const Command&) const = default;
    };
    struct Output {
        std::optional<Command> send;
        std::vector<std::string> rows;
        Event event = Event::None;
    };

    // Starts a trip to `target` (a system's name, ASCII case ignored); an empty target resumes the
    // trip that was paused or stopped.
    Output go(const RouteGraph& graph, std::string_view target, const Place& here);
    Output stop(const Place& here);
    // The player typed a command for the server.
    Output typed(const Place& here);
    // The server's answer to a command (`command`: the name it answers for).
    Output answered(const RouteGraph& graph, std::string_view command, bool success, std::string_view text, const Place& here);
    // The player's record put the player here.
    Output located(const RouteGraph& graph, const Place& here);
    Output kicked(const Place& here, std::string_view reason);
    // The command the last output asked for was not sent (`why`): the trip stops there.
    Output notSent(const Place& here, std::string_view why);
    Output disconnected(const Place& here);

    State state() const { return state_; }
    bool engaged() const { return state_ != State::Idle; }
    // The trip's system (empty when there is none to continue).
    const std::string& target() const { return target_; }
    // The systems of the route planned last, the start first.
    const std::vector<std::string>& plan() const { return plan_; }
    // "2 of 4 jumps, next Ortoia" while engaged; empty otherwise.
    std::string progress() const;

private:
    struct InFlight {
        Command command;
        std::string system;  // where the answer must put the player
        std::string site;    // for a warp: the gate
        bool jump = false;
        bool answered = false;
    };

    bool replan(const RouteGraph& graph, const Place& here);
    void advance(const RouteGraph& graph, const Place& here, Output& out);
    Output arrivedIfDone(const RouteGraph& graph, const Place& here);
    void end(Output& out, std::string row, Event event);
    std::string nextAfter(const std::string& system) const;

    State state_ = State::Idle;
    std::string target_;
    std::vector<std::string> plan_;
    std::optional<InFlight> inFlight_;
    std::size_t jumpsDone_ = 0;
    std::size_t jumpsTotal_ = 0;
    std::string next_;  // the system the next jump goes to
    bool replanned_ = false;
    bool offerResume_ = false;
    std::vector<std::pair<std::string, std::string>> closed_;  // lanes refused on this trip (from, to)
    RouteSearch search_;
};

// Whether two names are the same but for the case of ASCII letters.
bool sameName(std::string_view a, std::string_view b);

}  // namespace ROZUdeduz::Maps
