#pragma once

// Owns automation for the client: the engine with its rules, the rules file and the scripts
// folder. It is told what happens (the desktop reached or left, the player's record, each row of
// the row stream, a typed line, the clock) and hands back what automation wants sent. No SDL and
// no UI state: the Game feeds it events, cmd.exe hands it typed lines, "automation.db" draws it.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Automation/AutomationStore.h"
#include "Automation/Engine.h"
#include "Console/RowStream.h"
#include "Core/PlayerRecord.h"

namespace ROZUdeduz::Core {

class AutomationHost {
public:
    struct Hooks {
        // A row automation shows (#echo, errors, listings): into the row stream.
        std::function<void(const std::string& who, const std::string& text)> row;
        // #speak, #speech and orbitra.speak (either may be left empty).
        std::function<void(const std::string&)> speak;
        std::function<bool(std::optional<bool>)> speech;
    };

    explicit AutomationHost(Hooks hooks = {}, Automation::Engine::Clock clock = {});
    AutomationHost(const AutomationHost&) = delete;
    AutomationHost& operator=(const AutomationHost&) = delete;

    void setHooks(Hooks hooks) { hooks_ = std::move(hooks); }

    // The desktop was reached (the rules file is read the first time, the scripts at each login)
    // or left. Called every frame; acts on a change only.
    void desktop(bool onDesktop);
    // The player's record changed.
    void player(const PlayerInfo& player);
    // A row of the row stream: server rows run the triggers; every row gets its gag and highlight.
    void row(Console::StreamRow& row);
    // A line typed by the player: true when automation took it ('#' commands, aliases); else the
    // client runs `line` ("##..." comes back with one '#').
    bool typed(std::string& line);
    // Runs the timers that are due (on the desktop only).
    void tick();
    // What automation sent since the last call, in order, to run as if typed.
    std::vector<std::string> takeSends();
    // Milliseconds until the next timer is due, while one runs.
    std::optional<uint64_t> dueInMs() const;

    Automation::Engine& engine() { return *engine_; }
    const Automation::Engine& engine() const { return *engine_; }

    // The counters automation knows the player's record by.
    static Automation::PlayerState playerState(const PlayerInfo& player);

private:
    Hooks hooks_;
    std::unique_ptr<Automation::Engine> engine_;
    std::optional<Automation::AutomationStore> store_;  // opened the first time the desktop is reached
    void applyPlayer(const Automation::PlayerState& state);

    std::vector<std::string> sends_;
    Automation::PlayerState latest_;  // the newest player's record
    bool onDesktop_ = false;
};

}  // namespace ROZUdeduz::Core
