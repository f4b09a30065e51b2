/*
 * Takes a typed line to its effect and keeps the log, history and completion names that go with
 * it. interpretCommand offers the line to the navigator, then to automation, and passes what is
 * left to runCommand, which handles local commands or sends the line to the server. Lines queued
 * by automation enter at runCommand directly. Output goes through addLogEntry, by way of the row
 * stream if there is one, and ends in appendRow, which writes the transcript and the visible log.
 * The setters near the end keep the names offered by Tab in step with the map.
 */
#include "UI/CommandLine.h"

#include <algorithm>
#include <cctype>
#include <ctime>
#include <sstream>

#include "Config.h"
#include "Console/StateFiles.h"
#include "Core/AutomationHost.h"
#include "Core/Game.h"
#include "Maps/PlaceNames.h"

namespace ROZUdeduz::UI {

namespace {

// Every name the client handles itself, as Tab offers them.
const std::vector<std::string> LOCAL_COMMANDS{"character.db", "clearlog", "cllg",    "go",  "help", "hlp",
                                              "route",        "s",        "savelog", "say", "stop"};

// The same characters that end a word for `>>` in parseFullCommand, so both agree on where the
// first word stops.
constexpr const char* WHITESPACE = " \t\r\n\f\v";

// What follows the first word of a typed line, without the white space around it.
std::string restAfterFirstWord(const std::string& line) {
    // For "  savelog  my file.txt " the position moves from 2 (the word) to 9 (the space after it)
    // to 11 (the rest), and the result is "my file.txt". White space inside the rest is kept.
    std::size_t pos = line.find_first_not_of(WHITESPACE);
    if (pos == std::string::npos) return {};
    pos = line.find_first_of(WHITESPACE, pos);
    if (pos == std::string::npos) return {};
    pos = line.find_first_not_of(WHITESPACE, pos);
    if (pos == std::string::npos) return {};
    const std::size_t end = line.find_last_not_of(WHITESPACE);
    return line.substr(pos, end - pos + 1);
}

std::string trimmed(const std::string& line) {
    const std::size_t begin = line.find_first_not_of(WHITESPACE);
    if (begin == std::string::npos) return {};
    // A character other than white space was found above, so find_last_not_of cannot fail here.
    return line.substr(begin, line.find_last_not_of(WHITESPACE) - begin + 1);
}

}  // namespace

CommandLine::CommandLine() {
    completer_.setNames(Console::NameSource::LocalCommands, LOCAL_COMMANDS);
    // The server's commands whose argument the client knows: a system one jump away, a site of the
    // current system; and the client's own trips, to any system.
    completer_.setArgumentSources("jump", {Console::NameSource::Connections});
    // Sites holds the current system's sites only; the sites of the whole map are kept apart as
    // MapSites.
    completer_.setArgumentSources("warp", {Console::NameSource::Sites});
    completer_.setArgumentSources("route", {Console::NameSource::Systems});
    completer_.setArgumentSources("go", {Console::NameSource::Systems});
}

// Only the name is lower-cased: "SAY Hello  World" gives "say" with "Hello" and "World". The
// spacing between words is lost, so commands that need the exact text work from the full line. A
// blank line puts no word into `command_name_out`, which is why callers pass an empty string.
std::vector<std::string> CommandLine::parseFullCommand(const std::string& input, std::string& command_name_out) {
    std::istringstream words(input);
    std::string word;
    std::vector<std::string> args;
    if (words >> word) command_name_out = word;
    // tolower is undefined for negative values, which a plain char can hold for non-ASCII bytes,
    // hence the cast to unsigned char.
    for (char& c : command_name_out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    while (words >> word) args.push_back(word);
    return args;
}

// The returned string is empty on every path; results reach the player as log rows.
std::string CommandLine::interpretCommand(const std::string& lower_command_name, const std::vector<std::string>& args,
                                          const std::string& full_command, Core::Game* game_instance) {
    // The map memory's '#' commands (#note, #mapexport, #mapimport) are the navigator's; other '#'
    // commands and aliases are automation's; "##..." goes on with one '#'.
    if (game_instance && lower_command_name.starts_with("#") && game_instance->navigationCommand(lower_command_name, args, full_command)) {
        return {};
    }
    std::string line = full_command;
    // True means that automation has dealt with the line. What it queued is run at once, so an
    // alias takes effect within the same call.
    if (automation_ && automation_->typed(line)) {
        runAutomationSends(game_instance);
        return {};
    }
    // Automation may rewrite a line without consuming it. The name and arguments passed in
    // describe the old text, so they are parsed again.
    if (line != full_command) {
        std::string name;
        const std::vector<std::string> words = parseFullCommand(line, name);
        runCommand(name, words, line, game_instance, true);
        return {};
    }
    runCommand(lower_command_name, args, full_command, game_instance, true);
    return {};
}

void CommandLine::runCommand(const std::string& lower_command_name, const std::vector<std::string>& args, const std::string& full_command,
                             Core::Game* game_instance, bool typed) {
    if (lower_command_name == "savelog" && !typed) return;
    if (lower_command_name == "clearlog" || lower_command_name == "cllg") {
        // Only the visible rows go. The transcript and the running row count stay, so savelog can
        // still write what was cleared.
        commandHistory_.clear();
    } else if (lower_command_name == "help" || lower_command_name == "hlp") {
        showHelp(full_command);
    } else if (lower_command_name == "savelog" || lower_command_name == "savelog!") {
        saveTranscript(full_command, lower_command_name == "savelog!");
    } else if (lower_command_name == "say" || lower_command_name == "s") {
        if (args.empty()) {
            addLogEntry(lower_command_name, "Usage: say <message> or s <message>");
        } else {
            // Joined from the parsed words, so runs of spaces shrink to one: "say  hi   all" sends
            // "hi all".
            std::string text = args.front();
            for (std::size_t i = 1; i < args.size(); ++i) text += ' ' + args[i];
            // The row that says it was sent shows the line as typed, not the message it became.
            if (game_instance) {
                if (typed) game_instance->navigationTyped();
                // An answer about it names it as typed ("say" or "s"), not by the name it is sent under.
                typedNames_.push_back({"chat_message", lower_command_name});
                // Entries leave this list when typedName is asked for them. The cap drops the
                // oldest, so messages that are never answered cannot make it grow without end.
                if (typedNames_.size() > TYPED_NAMES_KEPT) typedNames_.pop_front();
                game_instance->client_package_and_send_command("chat_message", {text}, trimmed(full_command));
            }
        }
    } else if (game_instance && game_instance->navigationCommand(lower_command_name, args, full_command)) {
        // route, go, stop: the navigator's
    } else if (game_instance) {
        if (typed) game_instance->navigationTyped();  // a command of the player's own pauses the autopilot
        game_instance->client_package_and_send_command(lower_command_name, args);
    }
}

// Each call uses up the oldest entry for the name, so it should be called once per answer. After
// "s hello" and "say bye", the first two calls for "chat_message" give "s" and "say", and a third
// falls back to "say".
std::string CommandLine::typedName(const std::string& sentName) {
    const auto it = std::find_if(typedNames_.begin(), typedNames_.end(), [&sentName](const auto& n) { return n.first == sentName; });
    if (it == typedNames_.end()) return sentName == "chat_message" ? std::string("say") : sentName;
    // Copied before the erase, which destroys the entry that `it` points to.
    std::string typed = it->second;
    typedNames_.erase(it);
    return typed;
}

void CommandLine::showHelp(const std::string& full_command) {
    addLogEntry(full_command, "Available commands:\n");
    addLogEntry("help",
                "clearlog (cllg) empties this window; help (hlp) shows this; say <message> (s) talks to every player; "
                "savelog [file] saves the session's transcript (savelog! file replaces an existing file); character.db shows or hides "
                "the character sheet. "
                "Trips: route [--known] <system> lists the route with the fewest jumps (and draws it); go <system> travels it (go "
                "alone continues, stop stops); #note <system> <text> keeps a note; #mapexport <file>, #mapimport <file> write and "
                "merge the map you remember. "
                "Automation: #alias {name} {commands}, #trigger {pattern} {commands}, #highlight {pattern} {colour}, #gag {pattern}, "
                "#timer {name} {seconds} {commands}; #unalias, #untrigger, #unhighlight, #ungag, #untimer remove; #rules lists; "
                "#pause / #resume (Ctrl-P in this field) stop and restart it all; #lua {code}; #reload loads the scripts again. "
                "Commands are separated by ';'; %0 is all arguments, %1..%9 words or captures; ## sends a line beginning with #.");
    addLogEntry("help",
                "Keys: Up/Down recall earlier lines (those beginning with what is typed); Ctrl-R searches them (Ctrl-R again: "
                "older, Enter sends, Escape or an arrow keeps the line for editing, Ctrl-G cancels); Tab completes commands and "
                "names (twice lists them); Escape empties the line; PageUp/PageDown, Ctrl-Home/Ctrl-End scroll the log. "
                "Speech: #speech on|off speaks rows aloud (or --speech, or Settings); #speak <text> says a text; F2 speech "
                "on/off, F3 stop speaking, F4 the last row again, F5 the rows before it, F6 your place and experience, F7 the "
                "system's sites. Ctrl-Tab cycles the windows; Escape gives the keyboard back to cmd.exe.");
    addLogEntry("help", "Every other command goes to the server, which has its own list of commands.");
}

void CommandLine::saveTranscript(const std::string& full_command, bool overwrite) {
    // A file the player names is written only into a folder that exists, and replaces a file only
    // when asked to (savelog!); the dated default file gets its folder made.
    std::filesystem::path file = restAfterFirstWord(full_command);
    const bool named = !file.empty();
    if (!named) file = Console::Transcript::defaultSavePath(Console::stateDirectory(), std::time(nullptr));
    Console::Transcript::SaveOptions options;
    // Plain "savelog" may create folders and overwrite, "savelog x" may do neither, and "savelog!
    // x" may only overwrite.
    options.createFolders = !named;
    options.overwrite = overwrite || !named;
    std::string error;
    // Counted before saving, because the message that reports the result is a log row itself.
    const std::size_t rows = transcript_.rows().size();
    if (transcript_.save(file, error, options)) {
        addLogEntry("savelog", "Transcript saved to " + file.string() + " (" + std::to_string(rows) + " rows).");
    } else {
        addLogEntry("savelog", "Cannot save the transcript: " + error);
    }
}

void CommandLine::addLogEntry(const std::string& command, const std::string& output) {
    addLogEntry(command, output, Console::RowKind::Other);
}

void CommandLine::addLogEntry(const std::string& command, const std::string& output, Console::RowKind kind, bool mention) {
    // With a stream attached the row is only queued here and nothing is appended yet. showRow is
    // the way from a stream row into the log, and it can also bring a colour or a gag, which this
    // signature has no room for.
    if (rowStream_) {
        Console::StreamRow row;
        row.command = command;
        row.output = output;
        row.kind = kind;
        row.mention = mention;
        rowStream_->push(std::move(row));
        return;
    }
    appendRow(command, output, kind, mention);
}

void CommandLine::showRow(const Console::StreamRow& row) {
    // A row not meant for the log is left out of the transcript as well.
    if (!row.logged) return;
    appendRow(row.command, row.output, row.kind, row.mention, row.colour, row.gagged);
}

// A gagged row goes into the transcript only (log.txt shows it marked), never into the log.
void CommandLine::appendRow(const std::string& command, const std::string& output, Console::RowKind kind, bool mention,
                            std::optional<uint32_t> colour, bool gagged) {
    // The transcript comes first: markLast works on its newest row, and the kind read back below
    // is that row's.
    transcript_.add(command, output, kind, mention);
    if (colour || gagged) transcript_.markLast(colour, gagged);
    if (gagged) return;
    commandHistory_.push_back(CommandLogEntry{"", command + ": " + output, mention, colour});
    // Counts on when rows are dropped or cleared, so this count minus the log's size is the
    // running number of the oldest row still kept.
    ++logRowsAdded_;
    if (commandHistory_.size() > COMMAND_LOG_MAX_ROWS) commandHistory_.pop_front();
    // The kind as the transcript settled it (an answer, a refusal, an error...).
    if (!transcript_.rows().empty()) commandHistory_.back().kind = transcript_.rows().back().kind;
}

// ---- automation

void CommandLine::runAutomationSends(Core::Game* game) {
    if (!automation_) return;
    // Commands may queue more (a local command's row is no trigger's row, so this ends); a runaway
    // chain stops after this many.
    constexpr std::size_t MAX_RUN = 1000;
    std::size_t run = 0;
    // Fetches again after each batch, so lines queued by the commands just run are handled in the
    // same call.
    for (std::vector<std::string> lines = automation_->takeSends(); !lines.empty() && run < MAX_RUN; lines = automation_->takeSends()) {
        for (const std::string& line : lines) {
            // Tested before counting, so exactly 1000 lines run. The next one ends this loop, and
            // the outer condition then ends the other.
            if (run++ >= MAX_RUN) break;
            std::string name;
            const std::vector<std::string> args = parseFullCommand(line, name);
            // Passed as not typed, so these lines do not pause the autopilot. They also skip
            // interpretCommand, so automation does not get to expand them again.
            runCommand(name, args, line, game, false);
        }
    }
    // Throws away what is still queued after a chain was cut off; otherwise it would start up
    // again on the next call.
    automation_->takeSends();
}

void CommandLine::handleTextInput(const char* text) {
    if (showCommandLine_ && text) commandBuffer_ += text;
}

void CommandLine::handleKeyDown(SDL_Keycode /*key*/, Core::Game& /*game*/) {}

// ---- history

void CommandLine::openHistory(const std::string& server, uint16_t port, const std::string& user) {
    // Closed before anything else, so that on the early returns below new lines are not appended
    // to the file of the previous server or user.
    historyStore_.reset();
    // Remembered even while the history is off, so setHistoryEnabled can open the right file
    // later.
    historyKey_ = HistoryKey{server, port, user};
    if (!historyEnabled_) {
        history_.replaceAll({});
        return;
    }
    const std::filesystem::path state = Console::stateDirectory();
    if (state.empty()) {
        Console::warn("no folder for the command history (neither XDG_STATE_HOME nor HOME is set); it is kept for this run only");
        return;
    }
    historyStore_.emplace(Console::HistoryStore::pathFor(state, server, port, user));
    std::vector<std::string> lines = historyStore_->load();
    for (const std::string& line : lines) {
        std::string name;
        parseFullCommand(line, name);
        // Commands from earlier sessions are offered by Tab too. This runs before the lines are
        // moved into the history below.
        if (!name.empty()) completer_.addName(Console::NameSource::SentCommands, name);
    }
    history_.replaceAll(std::move(lines));
}

void CommandLine::setHistoryEnabled(bool enabled) {
    // Without this test, setting the same value again would reload the file and replace the lines
    // in memory.
    if (enabled == historyEnabled_) return;
    historyEnabled_ = enabled;
    if (!enabled) {
        // Only the file is let go; lines already in memory can still be recalled.
        historyStore_.reset();
    } else if (historyKey_) {
        // A copy, because openHistory takes its strings by reference and assigns historyKey_ while
        // using them.
        const HistoryKey key = *historyKey_;
        openHistory(key.server, key.port, key.user);
    }
}

void CommandLine::recordSubmitted(const std::string& line) {
    // A line that the history does not accept is not written to the file either, so the two stay
    // in step.
    if (history_.add(line) && historyStore_) historyStore_->append(line);
    // Ends the walk through older lines even when the line was not added, so the next recall does
    // not go on from the old position.
    history_.endWalk();
    std::string name;
    parseFullCommand(line, name);
    if (!name.empty()) completer_.addName(Console::NameSource::SentCommands, name);
}

// ---- names for Tab

void CommandLine::setSystems(const std::vector<Core::SystemInformation>& systems) {
    std::vector<std::string> names;
    names.reserve(systems.size());
    std::vector<std::string> sites;
    for (const Core::SystemInformation& system : systems) {
        names.push_back(system.systemName);
        for (const Core::SiteInformation& site : system.sites) sites.push_back(site.siteName);
    }
    completer_.setNames(Console::NameSource::Systems, std::move(names));
    completer_.setNames(Console::NameSource::MapSites, std::move(sites));
    // Jump targets depend on both the map and the current system, so a new map means working them
    // out again.
    completer_.setNames(Console::NameSource::Connections, Maps::jumpTargets(systems, currentSystem_));
}

void CommandLine::setSystemSites(const std::vector<Network::SiteSystemData>& sites) {
    systemSites_.clear();
    systemSites_.reserve(sites.size());
    // The plain names are kept as well, because setCurrentSystem needs them to work out the warp
    // targets without a new site list.
    for (const Network::SiteSystemData& site : sites) systemSites_.push_back(site.name);
    completer_.setNames(Console::NameSource::Sites, Maps::warpTargets(currentSystem_, systemSites_));
}

void CommandLine::setCurrentSystem(const std::string& system, const std::vector<Core::SystemInformation>& systems) {
    // A new map for the same system does not need to pass this test, since setSystems refreshes
    // the connections itself.
    if (system == currentSystem_) return;
    currentSystem_ = system;
    completer_.setNames(Console::NameSource::Connections, Maps::jumpTargets(systems, currentSystem_));
    // This and setSystemSites may be called in either order: each combines its new value with the
    // stored other half, so the later call completes the list.
    completer_.setNames(Console::NameSource::Sites, Maps::warpTargets(currentSystem_, systemSites_));
}

void CommandLine::setSiteObjects(const std::vector<Network::SiteObjectData>& objects) {
    std::vector<std::string> names;
    names.reserve(objects.size());
    for (const Network::SiteObjectData& object : objects) names.push_back(object.name);
    completer_.setNames(Console::NameSource::Objects, std::move(names));
}

// Players become known one at a time, so names are added singly here, while systems, sites and
// objects are handed over as whole lists.
void CommandLine::addPlayerName(const std::string& name) { completer_.addName(Console::NameSource::Players, name); }

}  // namespace ROZUdeduz::UI
