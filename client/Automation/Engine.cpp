/*
 * Turns typed lines, server rows, timers and Lua calls into commands for the host, and keeps the
 * rules that drive them. A line goes through expand, which builds a list of steps, and runSteps
 * carries the list out; commands for the server leave through sendCommand, where automation's
 * limits apply. Rows enter at serverRow, which settles gag and colour first and then fires
 * triggers, while tick runs the timers that are due. depth_, currentScript_, currentOrigin_ and
 * currentTrigger_ describe the run under way, so code that sets one puts it back or clears it
 * afterwards. Reloads and trip events that arrive during a run are held until settle finds that
 * the outermost one has ended.
 */
#include "Automation/Engine.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>
#include <cstring>
#include <exception>
#include <utility>

#include "Automation/AutomationStore.h"
#include "Automation/LuaSandbox.h"
#include "Console/LineHistory.h"

namespace ROZUdeduz::Automation {

namespace {

// Applied twice in readScript: to the size fstat gives, and again to the bytes really read.
constexpr std::size_t SCRIPT_MAX_BYTES = 1u << 20;
constexpr std::size_t SCRIPTS_MAX = 100;

// The steady clock does not follow changes to the system time, so timers, the send windows and the
// loop window do not jump. Its values mean something only when compared with each other.
double steadySeconds() { return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count(); }

std::string lower(std::string_view text) {
    std::string out(text);
    // The cast to unsigned char comes first because std::tolower is undefined for negative values,
    // which a plain char holding a byte above 127 may have.
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// A text from the server or a script as it may appear in a row.
std::string shown(std::string_view text, std::size_t maxBytes = 120) { return printable(text, maxBytes); }

std::string braced(const std::string& text) { return "{" + shown(text) + "}"; }

// Reads a regular file of at most `maxBytes` (never opens a FIFO or device for reading).
bool readScript(const std::filesystem::path& file, std::string& text, std::string& error) {
    // O_NONBLOCK lets the open return at once on a FIFO that has no writer, so that the S_ISREG
    // test below can turn it down. O_NOFOLLOW makes the open fail when the last part of the path
    // is a symbolic link.
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW);
    if (fd < 0) {
        error = std::strerror(errno);
        return false;
    }
    struct stat info {};
    // fstat asks about the descriptor already open, so the answer holds for the very file that is
    // read even if the path is replaced meanwhile.
    bool ok = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
    if (!ok) error = "not a regular file";
    // Refuses a large file before any of it is read. The loop below checks again, since the file
    // may grow after this test.
    if (ok && static_cast<std::size_t>(info.st_size) > SCRIPT_MAX_BYTES) {
        ok = false;
        error = "larger than " + std::to_string(SCRIPT_MAX_BYTES) + " bytes";
    }
    char buffer[8192];
    while (ok) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        // A signal may interrupt the read before it has delivered anything; that is no failure, so
        // the read is tried again.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            error = std::strerror(errno);
            ok = false;
        } else if (n == 0) {
            break;
        } else if (text.size() + static_cast<std::size_t>(n) > SCRIPT_MAX_BYTES) {
            // Tested before the append, so a chunk that would pass the limit is never added to
            // text.
            error = "larger than " + std::to_string(SCRIPT_MAX_BYTES) + " bytes";
            ok = false;
        } else {
            text.append(buffer, static_cast<std::size_t>(n));
        }
    }
    ::close(fd);
    // After a failure text may still hold the part read so far, so callers go by the return value.
    return ok;
}

}  // namespace

// listRules prints this word after a '#', so it has to stay a command name that runLocal accepts.
// The return after the switch covers a value outside the enumeration.
const char* kindName(RuleKind kind) {
    switch (kind) {
        case RuleKind::Alias: return "alias";
        case RuleKind::Trigger: return "trigger";
        case RuleKind::Highlight: return "highlight";
        case RuleKind::Gag: return "gag";
        case RuleKind::Timer: return "timer";
    }
    return "rule";
}

// An empty clock is replaced by steadySeconds; tests or hosts may pass their own. resetLua comes
// last because it hands *this to the sandbox and may call say, which needs host_.
Engine::Engine(Host host, Clock clock) : host_(std::move(host)), clock_(clock ? std::move(clock) : Clock(steadySeconds)) { resetLua(); }

Engine::~Engine() = default;

// Without a row callback the text is dropped. importRules relies on this: it takes the callback
// away to keep the define methods quiet.
void Engine::say(const std::string& text) {
    if (host_.row) host_.row("Automation", text);
}

// Called after a change to a rule that belongs in the file. It serialises the whole set to learn
// its size, and without a rulesChanged callback it does nothing, which is how importRules loads
// rules without causing a save.
void Engine::changed() {
    if (!host_.rulesChanged) return;
    // The rules file has one size limit; over it the file is not written (AutomationStore::save),
    // and the player hears of it here rather than from a file the next start refuses.
    const std::size_t bytes = AutomationStore::serialise(exportRules()).size();
    if (bytes > AutomationStore::FILE_MAX_BYTES) {
        // One message for the whole time the rules are too large: the flag is cleared only when a
        // later change brings them back to the limit or below.
        if (!tooLargeReported_)
            say("the rules made with # commands would take " + std::to_string(bytes) + " bytes in automation.toml, over its limit of " +
                std::to_string(AutomationStore::FILE_MAX_BYTES) + "; changes are kept for this run only until rules are removed");
        tooLargeReported_ = true;
        return;
    }
    tooLargeReported_ = false;
    host_.rulesChanged();
}

// ---- rules

std::shared_ptr<Rule> Engine::find(RuleKind kind, const std::string& name) const {
    // Only the emptiness of the two script fields is compared, not the names in them. The player's
    // rules are thus kept apart from those of scripts, so a #alias run from a script does not
    // overwrite the player's alias of the same name.
    for (const auto& rule : rules_)
        if (!rule->removed && rule->kind == kind && rule->name == name && rule->script.empty() == currentScript_.empty()) return rule;
    return nullptr;
}

// The new rule belongs to currentScript_, or to the player when that is empty. A pattern kind also
// goes into the list that row matching walks, and matching uses rule->pattern without a null test,
// so the caller must set it before the next row. Callers check RULES_MAX first.
std::shared_ptr<Rule> Engine::add(RuleKind kind, const std::string& name) {
    auto rule = std::make_shared<Rule>();
    rule->id = nextId_++;
    rule->kind = kind;
    rule->name = name;
    rule->script = currentScript_;
    rules_.push_back(rule);
    if (kind == RuleKind::Trigger) triggers_.push_back(rule);
    if (kind == RuleKind::Highlight) highlights_.push_back(rule);
    if (kind == RuleKind::Gag) gags_.push_back(rule);
    return rule;
}

// Takes out every rule of this kind and name, whichever script made it. The removed flag matters
// beyond this call: serverRow, tick and runSteps may hold their own pointer to the rule and test
// the flag before they run it.
bool Engine::remove(RuleKind kind, const std::string& name) {
    bool any = false;
    for (const auto& rule : rules_) {
        if (!rule->removed && rule->kind == kind && rule->name == name) {
            rule->removed = true;
            if (rule->luaRef >= 0 && lua_) lua_->release(rule->luaRef);
            // With the reference cleared, nothing that still holds the rule can release it a
            // second time or call through it.
            rule->luaRef = -1;
            any = true;
        }
    }
    if (any) compact();
    return any;
}

void Engine::removeRule(uint64_t id) {
    for (const auto& rule : rules_) {
        if (rule->id == id && !rule->removed) {
            rule->removed = true;
            if (rule->luaRef >= 0 && lua_) lua_->release(rule->luaRef);
            rule->luaRef = -1;
        }
    }
    // Kept out of the loop above, because erasing from rules_ would invalidate the iterators that
    // loop uses.
    compact();
}

// Drops marked rules from the main list and from the three pattern lists together, so that none of
// them keeps a rule the others have lost. The order of the rest is unchanged, and it decides which
// gag, highlight or alias wins. Must not be called inside a loop over one of these lists.
void Engine::compact() {
    const auto gone = [](const std::shared_ptr<Rule>& r) { return r->removed; };
    std::erase_if(rules_, gone);
    std::erase_if(triggers_, gone);
    std::erase_if(highlights_, gone);
    std::erase_if(gags_, gone);
}

// The list is a copy, so a caller's loop is not disturbed by a later compact, but the Rule objects
// in it are the engine's own.
std::vector<std::shared_ptr<Rule>> Engine::rules() const { return rules_; }

void Engine::setEnabled(uint64_t id, bool enabled) {
    for (const auto& rule : rules_) {
        if (rule->id != id) continue;
        rule->enabled = enabled;
        // A trigger stopped by the loop check gets its full number of rounds again.
        rule->rounds = 0;
        // A timer that was off for an hour would otherwise be due at once; it waits one full
        // interval instead.
        if (enabled) rule->nextDue = now() + rule->seconds;
        // exportRules leaves out the rules of scripts, so a change to one of them gives nothing to
        // save.
        if (rule->script.empty()) changed();
    }
}

// ---- what the player types

bool Engine::typed(std::string& line) {
    // True means the line was dealt with here; false leaves it to the caller, perhaps rewritten.
    // The test for "##" must stay ahead of the one for "#", which would match it too.
    const std::string_view text = trim(line);
    if (text.starts_with("##")) {
        // "##go" becomes "#go". The new string is built before line is assigned, because text is a
        // view into line.
        line = std::string(text.substr(1));
        lastSender_.reset();
        return false;
    }
    if (text.starts_with("#")) {
        run(std::string(text), Origin::Player);
        return true;
    }
    const auto [word, rest] = splitFirstWord(text);
    // What the server answers next is the player's doing, so triggers that fire on it do not count
    // as fired by their own commands.
    lastSender_.reset();
    lastSendTime_ = now();
    bool isAlias = false;
    // Only the first word decides: with an alias "lk", the line "lk north" is run here and "look"
    // is left to the caller.
    for (const auto& rule : rules_) isAlias = isAlias || (rule->kind == RuleKind::Alias && rule->enabled && rule->name == word);
    if (!isAlias) return false;
    run(std::string(text), Origin::Player);
    return true;
}

// Expands the whole line before any of it runs, so an error found halfway leaves nothing sent.
// Scripts come back in here through scriptSend, and the depth test ends a chain of scripts and
// aliases that keep calling each other.
void Engine::run(const std::string& line, Origin origin) {
    if (depth_ >= ALIAS_DEPTH_MAX) {
        say("commands sent by automation go more than " + std::to_string(ALIAS_DEPTH_MAX) + " levels deep; " + braced(line) + " not run");
        return;
    }
    std::vector<Step> steps;
    std::string error;
    bool touched = false;
    if (!expand(line, nullptr, 0, steps, error, touched)) {
        say(error);
        return;
    }
    runSteps(steps, origin);
    // Within an outer run this changes nothing, as depth_ is still above zero; at the outermost
    // level it starts what had to wait.
    settle();
}

// Appends the steps for one command to out and calls itself for the pieces of an alias. values is
// null for a line taken as it stands and holds the arguments or match groups when the command
// comes from a body. On false, error is set and the steps already in out must not be run. With
// alias "lk" defined as "look;scan", the command "lk" gives two Send steps.
bool Engine::expand(const std::string& command, const std::vector<std::string>* values, int depth, std::vector<Step>& out,
                    std::string& error, bool& touchedAlias) {
    const std::string_view c = trim(command);
    if (c.empty()) return true;
    // A call adds at most one step of its own after this test, so out never grows past
    // EXPANSION_MAX, even when aliases multiply each other.
    if (out.size() >= EXPANSION_MAX) {
        error = "a line may expand to at most " + std::to_string(EXPANSION_MAX) + " commands; nothing sent";
        return false;
    }
    if (c.starts_with("##")) {
        const std::string rest(c.substr(1));
        out.push_back(Step{Step::Send, values ? substitute(rest, *values) : rest, {}, nullptr});
        return true;
    }
    if (c.front() == '#') {
        // Parsed before the values go in, so a brace or semicolon that comes from a server row
        // stays inside its argument and does not change how the command is read.
        Step step{Step::Local, {}, parseLocalCommand(c), nullptr};
        if (values) {
            for (std::string& arg : step.local.args) arg = substitute(arg, *values);
            step.local.rest = substitute(step.local.rest, *values);
        }
        out.push_back(std::move(step));
        return true;
    }
    const auto [word, rest] = splitFirstWord(c);
    std::shared_ptr<Rule> alias;
    for (const auto& rule : rules_) {
        // The first enabled alias in the order of making wins; one that is switched off lets a
        // later one of the same name through.
        if (rule->kind == RuleKind::Alias && rule->enabled && !rule->removed && rule->name == word) {
            alias = rule;
            break;
        }
    }
    if (!alias) {
        // The alias lookup used the word as written in the body. What the values put in is sent as
        // it comes and is not looked up again.
        const std::string text(c);
        out.push_back(Step{Step::Send, values ? substitute(text, *values) : text, {}, nullptr});
        return true;
    }
    touchedAlias = true;
    // The depth is 0 for the command first given and grows by one for each alias entered. An alias
    // "a" whose body is "a" ends here, and because nothing has run yet, nothing is sent.
    if (depth >= ALIAS_DEPTH_MAX) {
        error = "alias " + braced(alias->name) + " goes more than " + std::to_string(ALIAS_DEPTH_MAX) +
                " aliases deep (does it call itself?); nothing sent";
        return false;
    }
    // An inner alias gets its arguments after the outer values have been put in, so they pass down
    // from alias to alias.
    const std::vector<std::string> aliasArgs = aliasValues(values ? substitute(rest, *values) : std::string(rest));
    ++alias->hits;
    alias->lastWhen = std::time(nullptr);
    if (alias->luaRef >= 0) {
        // The Lua function is not called yet, since a later piece may still fail. The step shares
        // ownership of the rule, which keeps it alive until runSteps reaches it.
        out.push_back(Step{Step::LuaAlias, aliasArgs[0], {}, alias});
        return true;
    }
    std::string splitError;
    // The body is split before substitution, so a semicolon in what the player typed after the
    // alias does not start a new command.
    const std::vector<std::string> pieces = splitCommands(alias->body, &splitError);
    if (!splitError.empty()) {
        error = "alias " + braced(alias->name) + ": " + splitError + "; nothing sent";
        return false;
    }
    for (const std::string& piece : pieces)
        if (!expand(piece, &aliasArgs, depth + 1, out, error, touchedAlias)) return false;
    return true;
}

// Carries out steps in order, with depth_ raised for the whole list so that a reload or trip event
// waits for its end. Aliases were resolved before the first step ran: in a body such as "#alias
// {a} {look};a", the last command does not yet see the new alias.
void Engine::runSteps(const std::vector<Step>& steps, Origin origin) {
    ++depth_;
    const Origin previous = std::exchange(currentOrigin_, origin);
    for (const Step& step : steps) {
        switch (step.kind) {
            case Step::Send: sendCommand(step.text, origin); break;
            case Step::Local: runLocal(step.local, origin); break;
            case Step::LuaAlias: {
                // An earlier step of the same list may have removed this alias after it was
                // expanded.
                if (!lua_ || step.rule->removed) break;
                // Rules and event handlers the function makes are recorded under the script that
                // owns the alias, not under whatever was running before.
                const std::string previousScript = std::exchange(currentScript_, step.rule->script);
                const LuaSandbox::Outcome outcome = lua_->callAlias(step.rule->luaRef, step.text);
                currentScript_ = previousScript;
                if (!outcome.ok) ruleFailed(*step.rule, outcome.error, outcome.overBudget);
                break;
            }
        }
    }
    currentOrigin_ = previous;
    --depth_;
}

// For the body of a trigger or timer: like run, it sends nothing if any piece fails to expand. It
// does not settle; serverRow and tick do that once they have been through their whole list, as a
// reload in between would remove rules still waiting there.
void Engine::runBody(const std::string& body, const std::vector<std::string>& values, Origin origin, const std::string& what) {
    std::string error;
    const std::vector<std::string> pieces = splitCommands(body, &error);
    std::vector<Step> steps;
    bool touched = false;
    for (const std::string& piece : pieces) {
        if (!error.empty() || !expand(piece, &values, 0, steps, error, touched)) break;
    }
    if (!error.empty()) {
        say(what + ": " + error);
        return;
    }
    runSteps(steps, origin);
}

// Two sliding windows over one queue. sendTimes_ holds the times of sends allowed in the last 60
// seconds, oldest first. A refused send is not recorded, so trying again and again does not
// lengthen the wait.
bool Engine::rateAllows(const std::string& text) {
    const double t = now();
    while (!sendTimes_.empty() && t - sendTimes_.front() >= 60.0) sendTimes_.pop_front();
    // With t = 11.2, a send at 10.0 is 1.2 s old and counts towards the minute only, while one at
    // 10.5 counts towards both limits.
    const auto lastSecond = static_cast<int>(std::count_if(sendTimes_.begin(), sendTimes_.end(), [&](double s) { return t - s < 1.0; }));
    if (lastSecond >= SENDS_PER_SECOND_MAX || static_cast<int>(sendTimes_.size()) >= SENDS_PER_MINUTE_MAX) {
        // A script in a loop may be refused many times in a moment; it is reported once, until a
        // send is allowed again.
        if (!limitReported_) {
            say((currentTrigger_ ? "trigger " + braced(currentTrigger_->name) + ": " : std::string()) + "automation sends at most " +
                std::to_string(SENDS_PER_SECOND_MAX) + " commands a second and " + std::to_string(SENDS_PER_MINUTE_MAX) + " a minute; " +
                braced(text) + " and what follows it now are not sent");
        }
        limitReported_ = true;
        return false;
    }
    limitReported_ = false;
    sendTimes_.push_back(t);
    return true;
}

// The one way to host_.send. Origin::Player skips the savelog, loop and rate checks; anything else
// must pass them in this order, so that a trigger which has been stopped uses up none of the send
// allowance.
void Engine::sendCommand(const std::string& text, Origin origin) {
    if (text.empty()) return;
    if (origin != Origin::Player) {
        const auto [word, rest] = splitFirstWord(text);
        // Lowered first, so "SaveLog" is held back as well.
        if (lower(word) == "savelog") {
            say("savelog writes files and runs only when typed; not run for automation");
            return;
        }
        if (currentTrigger_) {
            Rule& trigger = *currentTrigger_;
            // Once the trigger is turned off, the remaining commands of its body are dropped too.
            if (!trigger.enabled) return;
            // A fire counts as one round however many commands it sends, so only its first command
            // gets past this test.
            if (!fireCounted_) {
                fireCounted_ = true;
                // rounds is the length of an unbroken chain: a fire on a row that follows a
                // trigger's command adds one, a fire on any other row starts again at 0. The fire
                // that brings it to LOOP_ROUNDS_MAX turns the trigger off before its command is
                // sent.
                trigger.rounds = fireCaused_ ? trigger.rounds + 1 : 0;
                if (trigger.rounds >= LOOP_ROUNDS_MAX) {
                    trigger.enabled = false;
                    trigger.lastError = "fired " + std::to_string(LOOP_ROUNDS_MAX) + " rounds in a row on text its own commands caused";
                    say("trigger " + braced(trigger.name) + " stopped: it fired " + std::to_string(LOOP_ROUNDS_MAX) +
                        " rounds in a row on text its own commands caused (#rules; automation.db turns it on again)");
                    // Whether a rule is enabled is part of the file, so the stop is still in force
                    // after a restart.
                    if (trigger.script.empty()) changed();
                    return;
                }
            }
        }
        if (!rateAllows(text)) return;
    }
    // What a script sends counts against its call's cap on what it hands out.
    if (lua_ && lua_->running() && !lua_->countOutput(text.size())) return;
    // Null when no trigger is running. serverRow reads these two to judge whether the next rows
    // were caused by a trigger.
    lastSender_ = currentTrigger_;
    lastSendTime_ = now();
    if (host_.send) host_.send(text);
}

// ---- '#' commands

void Engine::runLocal(const LocalCommand& c, Origin origin) {
    // Errors from parsing travel in the step and are reported only now, when its turn comes in the
    // list.
    if (!c.error.empty()) {
        say(c.error);
        return;
    }
    const std::string& n = c.name;
    const std::size_t argc = c.args.size();
    const auto usage = [&](const std::string& form) { say("usage: " + form); };
    if (n == "alias") {
        if (argc != 2) return usage("#alias {name} {commands}");
        defineAlias(c);
    } else if (n == "trigger" || n == "action") {
        if (argc != 2) return usage("#trigger {pattern} {commands}");
        definePattern(RuleKind::Trigger, c);
    } else if (n == "highlight") {
        if (argc != 2) return usage("#highlight {pattern} {colour}");
        definePattern(RuleKind::Highlight, c);
    } else if (n == "gag") {
        if (argc != 1) return usage("#gag {pattern}");
        definePattern(RuleKind::Gag, c);
    } else if (n == "timer" || n == "ticker") {
        if (argc != 3) return usage("#timer {name} {seconds} {commands}");
        defineTimer(c);
    } else if (n == "unalias" || n == "untrigger" || n == "unaction" || n == "unhighlight" || n == "ungag" || n == "untimer" ||
               n == "unticker") {
        if (argc != 1) return usage("#" + n + " {" + (n == "unalias" || n == "untimer" || n == "unticker" ? "name" : "pattern") + "}");
        // Without the "un", "unaction" gives "action" and "unticker" gives "ticker"; what matches
        // none of the names below is a timer.
        const std::string what = n.substr(2);
        const RuleKind kind = what == "alias"                         ? RuleKind::Alias
                              : what == "trigger" || what == "action" ? RuleKind::Trigger
                              : what == "highlight"                   ? RuleKind::Highlight
                              : what == "gag"                         ? RuleKind::Gag
                                                                      : RuleKind::Timer;
        const std::string previous = std::exchange(currentScript_, std::string());
        const bool removed = remove(kind, c.args[0]);
        currentScript_ = previous;
        say(removed ? std::string(kindName(kind)) + " " + braced(c.args[0]) + " removed"
                    : std::string("no ") + kindName(kind) + " " + braced(c.args[0]));
        if (removed) changed();
    } else if (n == "rules") {
        listRules();
    } else if (n == "pause") {
        setPaused(true);
    } else if (n == "resume") {
        setPaused(false);
    } else if (n == "lua") {
        if (c.rest.empty()) return usage("#lua {code}");
        runLua(c.rest);
    } else if (n == "reload") {
        reloadScripts();  // once the run that asked for it has ended
    } else if (n == "go") {
        if (!trips_.go) return say("trips are not available in this client");
        if (c.rest.size() > Console::COMMAND_MAX_BYTES)
            return say("a system's name is at most " + std::to_string(Console::COMMAND_MAX_BYTES) + " bytes; #go not run");
        trips_.go(c.rest);
    } else if (n == "stop") {
        if (!c.rest.empty()) return usage("#stop");
        if (!trips_.stop) return say("trips are not available in this client");
        trips_.stop();
    } else if (n == "echo") {
        // Straight to the host under "Echo" rather than through say, which would show it as a
        // message of the automation itself.
        if (host_.row) host_.row("Echo", c.rest);
    } else if (n == "speak") {
        if (c.rest.empty()) return usage("#speak {text}");
        scriptSpeak(c.rest);
    } else if (n == "speech") {
        std::string value(c.rest);
        for (char& ch : value) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        if (!value.empty() && value != "on" && value != "off") return usage("#speech on|off");
        if (!host_.speech) return say("speech is not available in this client");
        // "#speech" alone passes no value and so asks for the state; with on or off it sets it.
        // Either way the reply tells what the host returned, not what was asked for.
        const bool on = host_.speech(value.empty() ? std::nullopt : std::optional<bool>(value == "on"));
        if (host_.row) host_.row("#speech", on ? "Speech is on." : "Speech is off.");
    } else {
        say("unknown command #" + shown(n, 40) + " (## sends a line beginning with #; help lists the # commands)");
    }
    (void)origin;
}

// Expects c.args to hold name and commands; runLocal has counted them and importRules builds them.
// The name must be a single word because expand compares it with the first word of a command, and
// a leading '#' would be taken for a local command before aliases are looked at.
void Engine::defineAlias(const LocalCommand& c) {
    const std::string& name = c.args[0];
    const auto [word, rest] = splitFirstWord(name);
    if (word.empty() || !rest.empty() || name.front() == '#') {
        say("an alias name is one word that does not begin with #");
        return;
    }
    std::string error;
    // The pieces are thrown away: this only tests the body, so that a faulty one is refused now
    // and not at its first use.
    splitCommands(c.args[1], &error);
    if (!error.empty()) {
        say("alias " + braced(name) + ": " + error);
        return;
    }
    std::shared_ptr<Rule> rule = find(RuleKind::Alias, name);
    if (!rule) {
        // The limit is for new rules; an existing alias can be redefined when the table is full,
        // and keeps its id and hit count.
        if (rules_.size() >= RULES_MAX) return say("at most " + std::to_string(RULES_MAX) + " rules");
        rule = add(RuleKind::Alias, name);
    }
    rule->body = c.args[1];
    rule->enabled = true;
    rule->lastError.clear();
    say("alias " + braced(name) + " = " + braced(c.args[1]));
    if (rule->script.empty()) changed();
}

// Shared by triggers, highlights and gags, whose name is the pattern text itself. Pattern, colour
// and commands are checked before the rule is looked up, so a refused command leaves an existing
// rule as it was.
void Engine::definePattern(RuleKind kind, const LocalCommand& c) {
    const std::string& text = c.args[0];
    std::string error;
    std::shared_ptr<Pattern> pattern = Pattern::compile(text, error);
    if (!pattern) {
        say(std::string(kindName(kind)) + " " + braced(text) + " refused: " + error);
        return;
    }
    uint32_t colour = 0;
    if (kind == RuleKind::Highlight) {
        const std::optional<uint32_t> parsed = parseColour(c.args[1]);
        if (!parsed) {
            say("highlight " + braced(text) + " refused: " + braced(c.args[1]) + " is no colour (a name such as red, or #RRGGBB)");
            return;
        }
        colour = *parsed;
    }
    if (kind == RuleKind::Trigger) {
        splitCommands(c.args[1], &error);
        if (!error.empty()) {
            say("trigger " + braced(text) + " refused: " + error);
            return;
        }
    }
    std::shared_ptr<Rule> rule = find(kind, text);
    if (!rule) {
        if (rules_.size() >= RULES_MAX) return say("at most " + std::to_string(RULES_MAX) + " rules");
        rule = add(kind, text);
    }
    rule->pattern = pattern;
    rule->colour = colour;
    if (kind == RuleKind::Trigger) rule->body = c.args[1];
    rule->enabled = true;
    // A redefined trigger starts without the rounds its former body ran up.
    rule->rounds = 0;
    rule->lastError.clear();
    say(std::string(kindName(kind)) + " " + braced(text) +
        (kind == RuleKind::Trigger     ? " runs " + braced(c.args[1])
         : kind == RuleKind::Highlight ? " drawn in " + colourText(colour)
                                       : " hidden from cmd.exe"));
    if (rule->script.empty()) changed();
}

void Engine::defineTimer(const LocalCommand& c) {
    const std::string& name = c.args[0];
    double seconds = 0;
    try {
        std::size_t used = 0;
        seconds = std::stod(c.args[1], &used);
        // std::stod stops at the first character it cannot use: for "5s" it reads 5 and reports
        // one character of two. The -1 then falls to the range check, as does text that makes
        // std::stod throw.
        if (used != c.args[1].size()) seconds = -1;
    } catch (const std::exception&) {
        seconds = -1;
    }
    // std::stod accepts "nan" and "inf". A NaN fails both comparisons and would slip through the
    // range test, hence isfinite. 86400 seconds are one day.
    if (!std::isfinite(seconds) || seconds < TIMER_MIN_SECONDS || seconds > 86400) {
        say("timer " + braced(name) + " refused: the seconds must be a number from 0.5 to 86400");
        return;
    }
    std::string error;
    splitCommands(c.args[2], &error);
    if (!error.empty()) return say("timer " + braced(name) + " refused: " + error);
    std::shared_ptr<Rule> rule = find(RuleKind::Timer, name);
    if (!rule) {
        if (rules_.size() >= RULES_MAX) return say("at most " + std::to_string(RULES_MAX) + " rules");
        rule = add(RuleKind::Timer, name);
    }
    rule->seconds = seconds;
    rule->body = c.args[2];
    // The first run comes one full interval from now: defined at 100 with 5 seconds, it is due at
    // 105. Redefining a timer restarts the wait as well.
    rule->nextDue = now() + seconds;
    rule->enabled = true;
    rule->lastError.clear();
    say("timer " + braced(name) + " runs " + braced(c.args[2]) + " every " + c.args[1] + " s while on the desktop");
    if (rule->script.empty()) changed();
}

void Engine::listRules() {
    if (rules_.empty()) {
        say(std::string("no rules") + (paused_ ? " (automation is paused)" : ""));
        return;
    }
    std::string text = paused_ ? "rules (automation is paused):" : "rules:";
    // Grouped by kind, and within a kind in the order the rules were made, which is also the order
    // in which they are tried.
    for (RuleKind kind : RULE_KINDS) {
        for (const auto& rule : rules_) {
            if (rule->kind != kind) continue;
            text += "\n#" + std::string(kindName(kind)) + " " + braced(rule->name);
            if (!rule->body.empty()) text += " " + braced(rule->body);
            if (kind == RuleKind::Highlight) text += " {" + colourText(rule->colour) + "}";
            // std::to_string writes six decimals, so five characters give "5.000" for 5 and
            // "86400" for the longest interval allowed.
            if (kind == RuleKind::Timer) text += " every " + std::to_string(rule->seconds).substr(0, 5) + " s";
            if (!rule->script.empty()) text += " (" + shown(rule->script, 60) + ")";
            text += " hits " + std::to_string(rule->hits);
            if (!rule->enabled) text += " (off)";
            if (!rule->lastError.empty()) text += " last error: " + shown(rule->lastError);
        }
    }
    say(text);
}

void Engine::setPaused(bool paused) {
    // A second #pause or #resume gives no message and, more to the point, does not restart the
    // timers.
    if (paused_ == paused) return;
    paused_ = paused;
    if (!paused) {
        const double t = now();
        // Runs missed during the pause are not made up; each timer begins a new interval.
        for (const auto& rule : rules_)
            if (rule->kind == RuleKind::Timer) rule->nextDue = t + rule->seconds;
    }
    say(paused ? "paused: no trigger, highlight, gag or timer runs until #resume" : "resumed");
}

// ---- server rows

namespace {

// A rule matched `row`: counted, with the row and the time automation.db shows.
void noteHit(Rule& rule, const std::string& row, std::time_t wall) {
    ++rule.hits;
    // Cut to 500 bytes because each rule that matches keeps its own copy.
    rule.lastRow = row.size() > 500 ? row.substr(0, 500) : row;
    rule.lastWhen = wall;
}

// A search that was cut short counts as no match: the rule keeps the message and the row goes on
// to the next rule.
void noteLimitHit(Rule& rule, std::size_t rowBytes) {
    rule.lastError = "the match limit stopped the search on a row of " + std::to_string(rowBytes) + " bytes";
}

}  // namespace

// Gags and highlights only: no trigger runs and the row is not remembered. The first match in each
// list ends that list, so later rules there get no hit. The two lists are independent, and a
// gagged row may still carry a colour.
RowStyle Engine::rowStyle(const std::string& text) {
    RowStyle style;
    if (paused_) return style;
    const std::time_t wall = std::time(nullptr);
    const auto note = [&](Rule& rule) { noteHit(rule, text, wall); };
    const auto limitHit = [&](Rule& rule) { noteLimitHit(rule, text.size()); };
    for (const auto& rule : gags_) {
        if (!rule->enabled) continue;
        const Pattern::Result r = rule->pattern->matchRow(text);
        if (r == Pattern::Result::LimitHit) limitHit(*rule);
        if (r != Pattern::Result::Match) continue;
        note(*rule);
        style.gagged = true;
        break;
    }
    for (const auto& rule : highlights_) {
        if (!rule->enabled) continue;
        const Pattern::Result r = rule->pattern->matchRow(text);
        if (r == Pattern::Result::LimitHit) limitHit(*rule);
        if (r != Pattern::Result::Match) continue;
        note(*rule);
        style.colour = rule->colour;
        break;
    }
    return style;
}

RowStyle Engine::serverRow(const std::string& text) {
    // Remembered before the pause is looked at, so rows that arrive while paused are kept too.
    recentRows_.push_back(text.size() > 2000 ? text.substr(0, 2000) : text);
    if (recentRows_.size() > RECENT_ROWS_MAX) recentRows_.pop_front();
    const RowStyle style = rowStyle(text);
    if (paused_) return style;
    const std::time_t wall = std::time(nullptr);
    const auto note = [&](Rule& rule) { noteHit(rule, text, wall); };
    const auto limitHit = [&](Rule& rule) { noteLimitHit(rule, text.size()); };
    struct Fire {
        std::shared_ptr<Rule> rule;
        std::vector<std::string> groups;
    };
    // Matches are gathered first and run afterwards, because a body may define or remove triggers
    // and so change triggers_ under the loop. Gagged rows are matched as well.
    std::vector<Fire> fires;
    for (std::size_t i = 0; i < triggers_.size(); ++i) {
        Rule& rule = *triggers_[i];
        if (!rule.enabled) continue;
        const Pattern::Result r = rule.pattern->matchRow(text, &groups_);
        if (r == Pattern::Result::LimitHit) limitHit(rule);
        if (r != Pattern::Result::Match) continue;
        note(rule);
        // groups_ is one buffer that the next match overwrites, so each fire takes a copy.
        fires.push_back(Fire{triggers_[i], groups_});
    }
    if (fires.empty()) return style;
    // Worked out once, before any body runs, as the sends of these bodies overwrite lastSender_.
    // Any trigger will do as the sender, so two triggers that set each other off are both counted.
    const bool caused = lastSender_ != nullptr && now() - lastSendTime_ <= LOOP_WINDOW_SECONDS;
    for (const Fire& fire : fires) {
        // A trigger that ran before it for the same row may have turned this one off or removed
        // it.
        if (!fire.rule->enabled || fire.rule->removed) continue;
        currentTrigger_ = fire.rule;
        fireCaused_ = caused;
        fireCounted_ = false;
        if (fire.rule->luaRef >= 0) {
            if (lua_) {
                const std::string previousScript = std::exchange(currentScript_, fire.rule->script);
                // A script that sends goes through run, which ends in settle; the raised depth
                // makes that settle wait, and it counts towards ALIAS_DEPTH_MAX.
                ++depth_;
                const LuaSandbox::Outcome outcome = lua_->callTrigger(fire.rule->luaRef, text, fire.groups);
                --depth_;
                currentScript_ = previousScript;
                if (!outcome.ok) ruleFailed(*fire.rule, outcome.error, outcome.overBudget);
            }
        } else {
            runBody(fire.rule->body, fire.groups, Origin::Trigger, "trigger " + braced(fire.rule->name));
        }
        // The fire got no command as far as the round count in sendCommand, so the chain is
        // broken.
        if (!fireCounted_) fire.rule->rounds = 0;
        // Left set, it would make later sends by a timer or the player's aliases look like this
        // trigger's.
        currentTrigger_.reset();
    }
    // Comes after the loop because a reload started here removes the rules of scripts.
    settle();
    return style;
}

// ---- timers

void Engine::setOnDesktop(bool onDesktop) {
    // Repeating the present state must not push the timers back; only a real return to the desktop
    // gives each of them a new full interval.
    if (onDesktop == onDesktop_) return;
    onDesktop_ = onDesktop;
    const double t = now();
    if (onDesktop)
        for (const auto& rule : rules_)
            if (rule->kind == RuleKind::Timer) rule->nextDue = t + rule->seconds;
}

// A time on the scale of now(), not a delay, and possibly one already past. Empty when paused, off
// the desktop or without an enabled timer, when tick would have nothing to run.
std::optional<double> Engine::nextDue() const {
    if (paused_ || !onDesktop_) return std::nullopt;
    std::optional<double> next;
    for (const auto& rule : rules_)
        if (rule->kind == RuleKind::Timer && rule->enabled && (!next || rule->nextDue < *next)) next = rule->nextDue;
    return next;
}

void Engine::tick() {
    if (paused_ || !onDesktop_) return;
    const double t = now();
    // Gathered first because a timer's commands may add or remove rules while rules_ is being
    // walked.
    std::vector<std::shared_ptr<Rule>> due;
    for (const auto& rule : rules_)
        if (rule->kind == RuleKind::Timer && rule->enabled && rule->nextDue <= t) due.push_back(rule);
    for (const auto& rule : due) {
        if (rule->removed || !rule->enabled) continue;  // stopped by a timer that ran before it
        // Counted from the time it was due, not from now, so small delays do not add up: 5
        // seconds, due at 100 and run at 101, gives 105. If tick comes only at 112, then 105 is
        // past as well and the next run is set to 117, so missed runs are dropped instead of
        // following in a burst.
        rule->nextDue += rule->seconds;
        if (rule->nextDue <= t) rule->nextDue = t + rule->seconds;
        ++rule->hits;
        rule->lastWhen = std::time(nullptr);
        if (rule->luaRef >= 0) {
            if (!lua_) continue;
            const std::string previousScript = std::exchange(currentScript_, rule->script);
            ++depth_;
            // scriptSend passes this origin on, so what the function sends is marked as coming
            // from a timer.
            const Origin previous = std::exchange(currentOrigin_, Origin::Timer);
            const LuaSandbox::Outcome outcome = lua_->callPlain(rule->luaRef);
            currentOrigin_ = previous;
            --depth_;
            currentScript_ = previousScript;
            if (!outcome.ok) ruleFailed(*rule, outcome.error, outcome.overBudget);
        } else {
            runBody(rule->body, aliasValues(""), Origin::Timer, "timer " + braced(rule->name));
        }
    }
    compact();
    settle();
}

// ---- Lua

void Engine::resetLua() {
    // The references these rules hold belong to the Lua state about to be closed, so the rules and
    // the event handlers go with it. Rules made by the player stay. Must not run during a Lua
    // call; loadScripts sees to that.
    for (const auto& rule : rules_)
        if (!rule->script.empty()) rule->removed = true;
    compact();
    events_.clear();
    lua_.reset();
    lua_ = std::make_unique<LuaSandbox>(*this);
    if (!lua_->usable()) {
        // A null lua_ is how the rest of the class knows that scripts are off, and it is tested
        // before each call into the sandbox.
        lua_.reset();
        say("Lua could not be started; scripts are off");
    }
}

// An ordinary error leaves the rule on, to try again at its next match or interval. One that used
// up its budget is turned off, since it would stall the client again each time.
void Engine::ruleFailed(Rule& rule, const std::string& error, bool overBudget) {
    rule.lastError = error;
    const std::string who = rule.script.empty() ? std::string() : shown(rule.script, 60) + ", ";
    if (overBudget) {
        rule.enabled = false;
        say(who + std::string(kindName(rule.kind)) + " " + braced(rule.name) + " stopped and turned off: " + shown(error, 300));
    } else {
        say(who + std::string(kindName(rule.kind)) + " " + braced(rule.name) + ": " + shown(error, 300));
    }
}

void Engine::runLua(const std::string& code) {
    if (!lua_) return say("Lua is not available");
    // The name is not empty, so rules made by typed Lua count as a script's: they are not written
    // to the file and they go at the next reload.
    const std::string previousScript = std::exchange(currentScript_, "#lua");
    ++depth_;
    const LuaSandbox::Outcome outcome = lua_->runChunk(code, "=#lua", "#lua");
    --depth_;
    currentScript_ = previousScript;
    if (!outcome.ok) say(std::string("#lua ") + (outcome.overBudget ? "stopped: " : "failed: ") + shown(outcome.error, 300));
}

void Engine::reloadScripts() {
    // A script that asked for a reload while loading would be loaded again by that reload and ask
    // once more, without end.
    if (loading_) {
        say("#reload is not run while the scripts load");
        return;
    }
    reloadPending_ = true;
    settle();
}

// A reload asked for while a run or a Lua call is under way waits for the outermost to end: the
// Lua state it replaces must not be closed under a running call, nor rules freed under a loop.
void Engine::settle() {
    // Trips go first, while the handlers of the present scripts still exist; the reload below
    // clears them.
    runPendingTrips();
    if (depth_ > 0 || (lua_ && lua_->running()) || !reloadPending_) return;
    reloadPending_ = false;
    loadScripts(scriptDir_);
}

void Engine::loadScripts(const std::filesystem::path& dir) {
    // The folder is kept for settle, which loads it when the run or Lua call has ended.
    if (depth_ > 0 || (lua_ && lua_->running())) {
        scriptDir_ = dir;
        reloadPending_ = true;
        return;
    }
    reloadPending_ = false;
    loading_ = true;
    loadScriptFiles(dir);
    loading_ = false;
    runPendingTrips();  // a trip a script started as it loaded may have ended at once
}

void Engine::loadScriptFiles(const std::filesystem::path& dir) {
    scriptDir_ = dir;
    scripts_.clear();
    resetLua();
    // Without a folder there are no scripts, but the new Lua state is ready for #lua.
    if (dir.empty()) return;
    std::vector<std::filesystem::path> files;
    std::error_code ec;
    // The error_code forms do not throw: a folder that is missing or cannot be read simply ends
    // the loop.
    for (std::filesystem::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        if (it->path().extension() == ".lua") files.push_back(it->path());
        if (files.size() > SCRIPTS_MAX) break;
    }
    // A directory lists its entries in no fixed order. Sorting makes the order of loading the same
    // each time; it goes by characters, so "10.lua" comes before "2.lua".
    std::sort(files.begin(), files.end());
    for (const auto& file : files) {
        ScriptInfo info;
        info.file = file.filename().string();
        std::string code;
        std::string error;
        // A script that fails is noted in its ScriptInfo and the others are still loaded.
        if (!readScript(file, code, error)) {
            info.error = "cannot read " + file.string() + ": " + error;
        } else if (!lua_) {
            info.error = "Lua is not available";
        } else {
            // The file name becomes the owner of the rules and handlers the script makes, by which
            // addScriptRule later finds the aliases to replace.
            const std::string previousScript = std::exchange(currentScript_, info.file);
            ++depth_;
            const LuaSandbox::Outcome outcome = lua_->runChunk(code, "@" + info.file, info.file);
            --depth_;
            currentScript_ = previousScript;
            info.loaded = outcome.ok;
            if (!outcome.ok) info.error = outcome.error;
        }
        if (!info.error.empty()) say("script " + shown(info.file, 60) + " not loaded: " + shown(info.error, 300));
        scripts_.push_back(std::move(info));
    }
}

void Engine::scriptEcho(const std::string& text) {
    if (host_.row) host_.row("Echo", text);
}

void Engine::scriptSpeak(const std::string& text) {
    if (host_.speak) host_.speak(text);
}

// A script called from an alias the player typed runs with Origin::Player. Passed on unchanged,
// that would exempt its commands from the limits in sendCommand, so it becomes Origin::Script; a
// timer or trigger origin is kept.
void Engine::scriptSend(const std::string& text) { run(text, currentOrigin_ == Origin::Player ? Origin::Script : currentOrigin_); }

// Returns the reason for a refusal, or nothing once the rule is made. From then on the rule holds
// ref, and removing it releases the reference; on a refusal ref is left untouched for the caller.
// detail is read only for highlights, as the colour.
std::optional<std::string> Engine::addScriptRule(RuleKind kind, const std::string& name, const std::string& detail, double seconds, int ref,
                                                 uint64_t* id) {
    if (rules_.size() >= RULES_MAX) return "at most " + std::to_string(RULES_MAX) + " rules";
    std::shared_ptr<Pattern> pattern;
    uint32_t colour = 0;
    if (kind == RuleKind::Trigger || kind == RuleKind::Highlight || kind == RuleKind::Gag) {
        std::string error;
        pattern = Pattern::compile(name, error);
        if (!pattern) return "pattern {" + shown(name) + "} refused: " + error;
    }
    if (kind == RuleKind::Highlight) {
        const std::optional<uint32_t> parsed = parseColour(detail);
        if (!parsed) return "{" + shown(detail) + "} is no colour (a name such as red, or #RRGGBB)";
        colour = *parsed;
    }
    if (kind == RuleKind::Timer && (!std::isfinite(seconds) || seconds < TIMER_MIN_SECONDS || seconds > 86400)) {
        return std::string("a timer's seconds must be from 0.5 to 86400");
    }
    if (kind == RuleKind::Alias) {
        const auto [word, rest] = splitFirstWord(name);
        if (word.empty() || !rest.empty() || name.front() == '#')
            return std::string("an alias name is one word that does not begin with #");
        // A script's alias replaces the same script's alias of that name.
        std::vector<uint64_t> replaced;
        // The ids are collected first, because removeRule compacts rules_ and would break this
        // loop. Aliases of the same name made by the player or by another script stay.
        for (const auto& rule : rules_)
            if (rule->kind == RuleKind::Alias && rule->name == name && rule->script == currentScript_) replaced.push_back(rule->id);
        for (uint64_t old : replaced) removeRule(old);
    }
    std::shared_ptr<Rule> rule = add(kind, name);
    rule->pattern = pattern;
    rule->colour = colour;
    rule->seconds = seconds;
    rule->nextDue = now() + seconds;
    rule->luaRef = ref;
    if (id) *id = rule->id;
    return std::nullopt;
}

void Engine::addEventHandler(const std::string& event, int ref) { events_[event].push_back({ref, currentScript_}); }

void Engine::fireEvent(const std::string& event, const std::string& value, const std::string& second) {
    const auto it = events_.find(event);
    if (it == events_.end() || !lua_ || depth_ >= ALIAS_DEPTH_MAX) return;
    // A handler may register another one for the same event, which can move the list in memory, so
    // the loop works on a copy. Handlers added this way are first called at the next event.
    const std::vector<EventHandler> handlers = it->second;
    for (const EventHandler& handler : handlers) {
        if (!lua_) break;
        const std::string previousScript = std::exchange(currentScript_, handler.script);
        ++depth_;
        const LuaSandbox::Outcome outcome = lua_->callEvent(handler.ref, value, second);
        --depth_;
        currentScript_ = previousScript;
        if (!outcome.ok)
            say("the " + event + " handler " + std::string(outcome.overBudget ? "was stopped: " : "failed: ") + shown(outcome.error, 300));
    }
}

void Engine::setPlayer(const PlayerState& player) {
    if (havePlayer_ && player == player_) return;
    // The old state is needed for the comparisons below, while player_ must already hold the new
    // one when the handlers run. A change made during a pause is stored too, but its event is not
    // sent later.
    const PlayerState before = player_;
    const bool had = havePlayer_;
    player_ = player;
    havePlayer_ = true;
    if (paused_) return;
    // The first state ever received counts as a change of both system and site.
    if (!had || before.system != player.system) fireEvent("system", player.system);
    if (!had || before.site != player.site) fireEvent("site", player.site);
    settle();
}

void Engine::tripEvent(const std::string& event, const std::string& system, const std::string& row) {
    // Trip events are dropped, not kept, while paused, and also when PENDING_TRIPS_MAX of them
    // already wait.
    if (paused_) return;
    // One that comes of automation's own run (a trigger's #stop) waits until that run has ended.
    if (pendingTrips_.size() < PENDING_TRIPS_MAX) pendingTrips_.push_back({event, system, row});
    settle();
}

void Engine::runPendingTrips() {
    while (!pendingTrips_.empty() && depth_ == 0 && !(lua_ && lua_->running())) {
        // Taken off the queue before it is handled: serverRow ends in settle, which comes back
        // here and must find the next trip, not this one again.
        const PendingTrip trip = std::move(pendingTrips_.front());
        pendingTrips_.pop_front();
        // A handler of the trip before may have paused the automation.
        if (paused_) continue;
        fireEvent(trip.event, trip.system, trip.row);
        // The trip's row is treated like one from the server, so triggers can match it.
        if (!trip.row.empty()) serverRow(trip.row);
    }
}

// Takes one send from the same allowance as sendCommand, so a caller that sends by another way
// shares its limits.
bool Engine::countSend(const std::string& text) { return rateAllows(text); }

void Engine::connected() {
    if (!paused_) fireEvent("connected", player_.name);
    settle();
}

void Engine::disconnected() {
    if (!paused_) fireEvent("disconnected", std::string());
    settle();
}

// ---- the file's rules

std::vector<RuleSpec> Engine::exportRules() const {
    std::vector<RuleSpec> specs;
    for (const auto& rule : rules_) {
        // Rules of scripts are made anew when the scripts load; in the file they would come back a
        // second time as the player's.
        if (!rule->script.empty() || rule->removed) continue;
        RuleSpec ruleSpec;
        ruleSpec.kind = rule->kind;
        ruleSpec.name = rule->name;
        ruleSpec.body = rule->body;
        if (rule->kind == RuleKind::Highlight) ruleSpec.colour = colourText(rule->colour);
        ruleSpec.seconds = rule->seconds;
        ruleSpec.enabled = rule->enabled;
        specs.push_back(std::move(ruleSpec));
    }
    return specs;
}

// Feeds each rule through the same define methods as a typed command, with the host's callbacks
// taken away so that nothing is shown or saved meanwhile. As those methods report only through
// say, the checks are made here first and passed to problem with the rule's index in specs. A
// refused rule is skipped and the rest go on.
void Engine::importRules(const std::vector<RuleSpec>& specs, const std::function<void(std::size_t, const std::string&)>& problem) {
    // Empty, so the rules belong to the player and find does not pick one made by a script.
    const std::string previousScript = std::exchange(currentScript_, std::string());
    const auto silent = std::exchange(host_.row, nullptr);
    const auto noSave = std::exchange(host_.rulesChanged, nullptr);
    for (std::size_t i = 0; i < specs.size(); ++i) {
        const RuleSpec& ruleSpec = specs[i];
        std::string error;
        if (ruleSpec.kind == RuleKind::Trigger || ruleSpec.kind == RuleKind::Highlight || ruleSpec.kind == RuleKind::Gag) {
            if (!Pattern::compile(ruleSpec.name, error)) {
                if (problem) problem(i, "the pattern does not compile: " + error);
                continue;
            }
        }
        if (ruleSpec.kind == RuleKind::Highlight && !parseColour(ruleSpec.colour)) {
            if (problem) problem(i, "no colour (a name such as red, or #RRGGBB)");
            continue;
        }
        if (ruleSpec.kind == RuleKind::Timer &&
            (!std::isfinite(ruleSpec.seconds) || ruleSpec.seconds < TIMER_MIN_SECONDS || ruleSpec.seconds > 86400)) {
            if (problem) problem(i, "the seconds must be from 0.5 to 86400");
            continue;
        }
        splitCommands(ruleSpec.body, &error);
        if (!error.empty()) {
            if (problem) problem(i, error);
            continue;
        }
        if (ruleSpec.kind == RuleKind::Alias) {
            const auto [word, rest] = splitFirstWord(ruleSpec.name);
            if (word.empty() || !rest.empty() || ruleSpec.name.front() == '#') {
                if (problem) problem(i, "an alias name is one word that does not begin with #");
                continue;
            }
        }
        LocalCommand c;
        c.args = {ruleSpec.name};
        switch (ruleSpec.kind) {
            case RuleKind::Alias:
                c.args.push_back(ruleSpec.body);
                defineAlias(c);
                break;
            case RuleKind::Trigger:
                c.args.push_back(ruleSpec.body);
                definePattern(ruleSpec.kind, c);
                break;
            case RuleKind::Highlight:
                c.args.push_back(ruleSpec.colour);
                definePattern(ruleSpec.kind, c);
                break;
            case RuleKind::Gag: definePattern(ruleSpec.kind, c); break;
            case RuleKind::Timer: {
                char seconds[32];
                // defineTimer takes the seconds as text; "%g" writes 5.0 as "5".
                std::snprintf(seconds, sizeof seconds, "%g", ruleSpec.seconds);
                c.args.push_back(seconds);
                c.args.push_back(ruleSpec.body);
                defineTimer(c);
                break;
            }
        }
        // The define methods turn a rule on, so one stored as off is switched off again
        // afterwards.
        if (!ruleSpec.enabled)
            if (auto rule = find(ruleSpec.kind, ruleSpec.name)) rule->enabled = false;
    }
    // Put back after the loop, which skips bad rules with continue and so always gets here; left
    // out, the engine would stay silent and stop saving.
    host_.row = silent;
    host_.rulesChanged = noSave;
    currentScript_ = previousScript;
}

}  // namespace ROZUdeduz::Automation
