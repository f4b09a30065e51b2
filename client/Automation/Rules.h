#pragma once

// The records of automation: one rule (an alias, trigger, highlight, gag or timer) with what the
// "automation.db" window shows of it, and the limits every rule runs under.
#include <cstdint>
#include <ctime>
#include <memory>
#include <string>

#include "Automation/Pattern.h"

namespace ROZUdeduz::Automation {

inline constexpr int ALIAS_DEPTH_MAX = 10;         // aliases within aliases
inline constexpr std::size_t EXPANSION_MAX = 200;  // commands one line may expand to
inline constexpr int SENDS_PER_SECOND_MAX = 20;    // commands automation may send
inline constexpr int SENDS_PER_MINUTE_MAX = 300;
inline constexpr int LOOP_ROUNDS_MAX = 10;          // rounds of a trigger feeding itself (fewer than the rate limit allows)
inline constexpr double LOOP_WINDOW_SECONDS = 2.0;  // a row this soon after a trigger's send counts as caused by it
inline constexpr double TIMER_MIN_SECONDS = 0.5;
inline constexpr std::size_t RULES_MAX = 5000;

enum class RuleKind { Alias, Trigger, Highlight, Gag, Timer };
inline constexpr RuleKind RULE_KINDS[] = {RuleKind::Alias, RuleKind::Trigger, RuleKind::Highlight, RuleKind::Gag, RuleKind::Timer};

// "alias", "trigger", ...
const char* kindName(RuleKind kind);

struct Rule {
    uint64_t id = 0;
    RuleKind kind = RuleKind::Alias;
    std::string name;  // an alias's or timer's name; the pattern's text for the others
    std::string body;  // the commands; empty for a rule a script made with a function
    std::shared_ptr<Pattern> pattern;
    uint32_t colour = 0;  // highlight, 0xRRGGBB
    double seconds = 0;   // timer period
    double nextDue = 0;   // timer, on the engine's clock
    std::string script;   // the script that made it; empty when made with a command (kept in the file)
    int luaRef = -1;      // the script's function, when it has one
    bool enabled = true;
    bool removed = false;

    uint64_t hits = 0;
    std::string lastRow;  // the last row a trigger, highlight or gag matched
    std::time_t lastWhen = 0;
    std::string lastError;

    // The loop guard: rounds in a row in which the trigger fired on text its own commands caused.
    int rounds = 0;
};

}  // namespace ROZUdeduz::Automation
