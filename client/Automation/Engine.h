#pragma once

// The automation engine: aliases, triggers, highlights, gags and timers, made with '#' commands or
// by Lua scripts, run against what the player types and what the server sends. It owns the rules,
// the Lua sandbox, the send-rate limiter and the loop guard; the client gives it a Host (how to
// send a command, how to show a row) and a clock, and calls it from the main thread. No SDL, no
// UI library, no threads; nothing here throws past its public operations.
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Automation/Parser.h"
#include "Automation/Rules.h"

namespace ROZUdeduz::Automation {

class LuaSandbox;

struct RowStyle {
    bool gagged = false;
    std::optional<uint32_t> colour;  // 0xRRGGBB
};

struct PlayerState {
    std::string name, system, site;
    std::vector<std::pair<std::string, uint32_t>> counters;  // "combat_xp", ...
    bool operator==(const PlayerState&) const = default;
};

struct ScriptInfo {
    std::string file;  // the file's name
    bool loaded = false;
    std::string error;
};

// A rule made with a command, as the file keeps it.
struct RuleSpec {
    RuleKind kind = RuleKind::Alias;
    std::string name;
    std::string body;
    std::string colour;
    double seconds = 0;
    bool enabled = true;
};

enum class Origin { Player, Trigger, Timer, Script };

class Engine {
public:
    struct Host {
        std::function<void(const std::string&)> send;                     // one command, run as if typed
        std::function<void(const std::string&, const std::string&)> row;  // who, text: one row for the player
        std::function<void()> rulesChanged;                               // rules made with commands changed
        // Speech: says a text aloud (#speak, orbitra.speak); switches speech on or off (a value) or
        // only tells (none), and answers whether it is on (#speech). Either may be left empty.
        std::function<void(const std::string&)> speak;
        std::function<bool(std::optional<bool>)> speech;
    };
    using Clock = std::function<double()>;  // seconds, never going back

    explicit Engine(Host host, Clock clock = {});
    ~Engine();
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;

    // A line typed by the player. True when automation took it (a '#' command or an alias; what it
    // sends has been sent). False: the client runs `line` as usual (a "##" line comes back with one #).
    bool typed(std::string& line);
    // Runs a line as automation does (rate limited): '#' commands, aliases, sends.
    void run(const std::string& line, Origin origin);

    // A row of text from the server: runs the triggers, and says how the row is drawn.
    RowStyle serverRow(const std::string& text);
    // Any row (the client's own included): how the gags and highlights draw it; no trigger runs.
    RowStyle rowStyle(const std::string& text);

    // The newest server rows (at most RECENT_ROWS_MAX), for trying patterns against.
    static constexpr std::size_t RECENT_ROWS_MAX = 20;
    const std::deque<std::string>& recentRows() const { return recentRows_; }

    // Runs the timers that are due (only while on the desktop).
    void tick();
    void setOnDesktop(bool onDesktop);
    // When the next timer is due, on the engine's clock.
    std::optional<double> nextDue() const;

    // The player's record; its system or site changing fires the scripts' events.
    void setPlayer(const PlayerState& player);
    const PlayerState& player() const { return player_; }
    // The scripts' connected and disconnected events (the client loads the scripts at each login first).
    void connected();
    void disconnected();

    // Loads *.lua of `dir` in name order into a fresh Lua state (rules of earlier scripts go). Asked
    // for while automation runs (a script, a timer, a trigger, an alias sending #reload), it happens
    // when the outermost run has ended; asked for while the scripts load, it is not run.
    void loadScripts(const std::filesystem::path& dir);
    void reloadScripts();
    bool reloadPending() const { return reloadPending_; }
    const std::vector<ScriptInfo>& scripts() const { return scripts_; }

    void setPaused(bool paused);
    bool paused() const { return paused_; }

    // Every rule, in the order made (removed rules are gone).
    std::vector<std::shared_ptr<Rule>> rules() const;
    void setEnabled(uint64_t id, bool enabled);

    // The rules made with commands, for the file; and the file's rules put in (one row per bad one,
    // through `problem`).
    std::vector<RuleSpec> exportRules() const;
    void importRules(const std::vector<RuleSpec>& specs, const std::function<void(std::size_t, const std::string&)>& problem);

    double now() const { return clock_(); }

    // ---- for the Lua sandbox
    std::optional<std::string> addScriptRule(RuleKind kind, const std::string& name, const std::string& detail, double seconds, int ref,
                                             uint64_t* id);
    void removeRule(uint64_t id);
    void scriptEcho(const std::string& text);
    void scriptSend(const std::string& text);
    void scriptSpeak(const std::string& text);
    void addEventHandler(const std::string& event, int ref);
    const std::string& currentScript() const { return currentScript_; }

private:
    struct Step {
        enum Kind { Send, Local, LuaAlias } kind = Send;
        std::string text;            // Send: the command; LuaAlias: its arguments
        LocalCommand local;          // Local: the parsed command, values put in
        std::shared_ptr<Rule> rule;  // LuaAlias
    };

    bool expand(const std::string& command, const std::vector<std::string>* values, int depth, std::vector<Step>& out, std::string& error,
                bool& touchedAlias);
    void runSteps(const std::vector<Step>& steps, Origin origin);
    void runBody(const std::string& body, const std::vector<std::string>& values, Origin origin, const std::string& what);
    void sendCommand(const std::string& text, Origin origin);
    void runLocal(const LocalCommand& command, Origin origin);
    bool rateAllows(const std::string& text);
    void say(const std::string& text);

    std::shared_ptr<Rule> find(RuleKind kind, const std::string& name) const;
    std::shared_ptr<Rule> add(RuleKind kind, const std::string& name);
    bool remove(RuleKind kind, const std::string& name);
    void changed();
    void compact();

    void defineAlias(const LocalCommand& c);
    void definePattern(RuleKind kind, const LocalCommand& c);
    void defineTimer(const LocalCommand& c);
    void listRules();
    void runLua(const std::string& code);
    void ruleFailed(Rule& rule, const std::string& error, bool overBudget);
    void fireEvent(const std::string& event, const std::string& value);
    void resetLua();
    void loadScriptFiles(const std::filesystem::path& dir);
    void settle();

    Host host_;
    Clock clock_;
    std::vector<std::shared_ptr<Rule>> rules_;
    // The pattern rules, in order, for the row loop.
    std::vector<std::shared_ptr<Rule>> triggers_, highlights_, gags_;
    uint64_t nextId_ = 1;
    bool paused_ = false;
    bool onDesktop_ = false;
    bool dirtyRules_ = false;
    int depth_ = 0;  // nesting of runs (aliases, scripts sending)
    Origin currentOrigin_ = Origin::Player;
    std::shared_ptr<Rule> currentTrigger_;  // the trigger whose commands run now
    bool fireCaused_ = false;               // its row came soon after a trigger's send
    bool fireCounted_ = false;              // its round is counted (at its first send)
    std::string currentScript_;

    // Send-rate limiter: times of the automation sends of the last minute.
    std::deque<double> sendTimes_;
    bool limitReported_ = false;
    // Loop guard: the last command sent, by which trigger (none: the player or a timer) and when.
    std::shared_ptr<Rule> lastSender_;
    double lastSendTime_ = -1e9;

    std::unique_ptr<LuaSandbox> lua_;
    std::filesystem::path scriptDir_;
    std::vector<ScriptInfo> scripts_;
    struct EventHandler {
        int ref = -1;
        std::string script;
    };
    std::map<std::string, std::vector<EventHandler>> events_;
    bool reloadPending_ = false;
    bool loading_ = false;
    bool tooLargeReported_ = false;
    PlayerState player_;
    bool havePlayer_ = false;
    std::vector<std::string> groups_;  // scratch for captures
    std::deque<std::string> recentRows_;
};

}  // namespace ROZUdeduz::Automation
