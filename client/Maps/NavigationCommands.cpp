/*
 * Carries typed commands and the game's events to the navigator, the map memory and the route
 * search, and returns the results to the host as rows of text, commands to send and events. Each
 * Navigator output goes through apply(), the one place that sends. setUniverse() supplies the
 * systems that names are looked up in, and located() opens the character's memory, so commands
 * that need a map or a file depend on them. Callbacks the host leaves unset are skipped.
 */
#include "Maps/NavigationCommands.h"

namespace ROZUdeduz::Maps {

namespace {

std::string joined(const std::vector<std::string>& words, std::size_t from, std::size_t to) {
    std::string out;
    for (std::size_t i = from; i < to && i < words.size(); ++i) out += (i > from ? " " : "") + words[i];
    return out;
}

// What follows the first word of a typed line, without the spaces around it.
std::string restOfLine(const std::string& line) {
    // File names may hold spaces, so the name is cut from the raw line and inner runs of spaces
    // survive: "#mapexport  my  map " gives "my  map".
    const std::size_t start = line.find_first_not_of(' ');
    if (start == std::string::npos) return {};
    const std::size_t space = line.find(' ', start);
    if (space == std::string::npos) return {};
    const std::size_t begin = line.find_first_not_of(' ', space);
    if (begin == std::string::npos) return {};
    return line.substr(begin, line.find_last_not_of(' ') - begin + 1);
}

}  // namespace

NavigationCommands::NavigationCommands(Host host) : host_(std::move(host)) {
    // The callback captures this, so the object must stay at its address while navigator_ may call
    // it. It reads memory_ at each call and so sees lanes added later and a newly opened file.
    navigator_.setKnownLanes([this](const std::string& from, const std::string& to) { return memory_.travelled(from, to); });
}

void NavigationCommands::row(const std::string& who, const std::string& text) {
    if (host_.row) host_.row(who, text);
}

void NavigationCommands::changed() {
    if (host_.changed) host_.changed();
}

// Shows the rows first, then sends, then reports the event.
void NavigationCommands::apply(Navigator::Output out, const Place& here) {
    for (const Navigator::Row& r : out.rows) row(r.command, r.output);
    bool touched = !out.rows.empty();
    if (out.send) {
        touched = true;
        // If the host refuses the command, the navigator is told through notSent() and its answer
        // is applied instead. The return keeps the event of the refused step from going out.
        if (host_.send && !host_.send(out.send->name, out.send->args)) {
            std::string command = out.send->name;
            for (const std::string& arg : out.send->args) command += " " + arg;
            // The stop that follows has no command to send, so this ends.
            apply(navigator_.notSent("'" + command + "' was held back by the automation's send limit", here), here);
            return;
        }
    }
    // The event's text comes from the last row, so an output without rows raises no event.
    if (out.event != Autopilot::Event::None && host_.event && !out.rows.empty()) {
        const Navigator::Row& last = out.rows.back();
        host_.event(out.event == Autopilot::Event::Arrived ? "arrived" : "autopilot_stopped", here.system,
                    last.command + ": " + last.output);
    }
    if (touched) changed();
}

bool NavigationCommands::command(const std::string& name, const std::vector<std::string>& args, const std::string& line,
                                 const Place& here) {
    if (name == "#note") {
        noteCommand(args);
        return true;
    }
    if (name == "#bookmark" || name == "#unbookmark") {
        bookmarkCommand(name, args);
        return true;
    }
    if (name == "#mapexport" || name == "#mapimport") {
        fileCommand(name, line);
        return true;
    }
    // "#go" is "go" for the automation's lines and players who keep to '#' commands.
    std::optional<Navigator::Output> out = navigator_.command(name == "#go" ? "go" : name, args, here);
    if (!out) return false;
    apply(std::move(*out), here);
    // apply() gives notice only for rows or a send; this also covers a command that produced
    // neither.
    changed();
    return true;
}

void NavigationCommands::plot(const std::string& system, const Place& here) { apply(navigator_.plot(system, here), here); }

void NavigationCommands::engage(const std::string& system, const Place& here) {
    apply(navigator_.engage(system, here), here);
    changed();
}

void NavigationCommands::stop(const Place& here) { apply(navigator_.command("stop", {}, here).value_or(Navigator::Output{}), here); }

// Returns the spelling the graph or the memory holds, not the one typed. The memory is the
// fallback, so a bookmarked system that the present graph lacks can still be named. Empty when
// neither knows it.
std::string NavigationCommands::systemNamed(const std::string& name) const {
    if (const std::optional<uint32_t> at = navigator_.graph().find(name)) return navigator_.graph().name(*at);
    for (const auto& [known, entry] : memory_.systems()) {
        if (sameName(known, name)) return known;
    }
    return {};
}

void NavigationCommands::note(const std::string& system, const std::string& text) {
    if (system.empty() || text.empty()) return;
    // Empty arguments are ruled out above, so a refusal here can only mean that the list is full.
    if (memory_.addNote(system, text)) {
        row("#note", "Noted on " + system + ".");
        changed();
    } else {
        row("#note", system + " holds as many notes as it can.");
    }
}

// With args New, Sol, cheap, ore and a system "New Sol", four words are tried, then three, then
// two; words ends at 2 and "cheap ore" is the text. A system "New" would not take the note. Only
// systems of the graph count here, unlike in systemNamed().
void NavigationCommands::noteCommand(const std::vector<std::string>& args) {
    // "#note <system> <text>": the longest run of first words that names a system.
    std::size_t words = args.size();
    while (words > 0 && !navigator_.graph().find(joined(args, 0, words))) --words;
    if (words == 0) {
        row("#note", args.empty() ? "Usage: #note <system> <text>" : "There is no system called '" + args[0] + "'.");
        return;
    }
    const std::string system = navigator_.graph().name(*navigator_.graph().find(joined(args, 0, words)));
    const std::string text = joined(args, words, args.size());
    if (!text.empty()) return note(system, text);
    const MapMemory::SystemEntry* entry = memory_.system(system);
    if (!entry || entry->notes.empty()) {
        row("#note", "No notes on " + system + ".");
        return;
    }
    for (const std::string& n : entry->notes) row("Note on " + system, n);
}

void NavigationCommands::bookmark(const std::string& system, bool on) {
    if (system.empty()) return;
    const std::string who = on ? "#bookmark" : "#unbookmark";
    // system is not empty here, so false means the bookmark was already in the wanted state.
    if (!memory_.setBookmark(system, on)) {
        row(who, system + (on ? " is bookmarked already." : " is not bookmarked."));
        return;
    }
    row(who, on ? "Bookmarked " + system + "." : "Bookmark on " + system + " removed.");
    changed();
}

void NavigationCommands::bookmarkCommand(const std::string& name, const std::vector<std::string>& args) {
    const std::string target = joined(args, 0, args.size());
    if (target.empty() && name == "#unbookmark") {
        row(name, "Usage: #unbookmark <system>");
        return;
    }
    if (target.empty()) {
        std::string list;
        for (const auto& [system, entry] : memory_.systems()) {
            if (entry.bookmark) list += (list.empty() ? "" : ", ") + system;
        }
        row(name, list.empty() ? "No bookmarks; #bookmark <system> adds one." : "Bookmarks: " + list + ".");
        return;
    }
    const std::string system = systemNamed(target);
    if (system.empty()) {
        row(name, "There is no system called '" + target + "'.");
        return;
    }
    bookmark(system, name == "#bookmark");
}

void NavigationCommands::fileCommand(const std::string& name, const std::string& line) {
    const std::string file = restOfLine(line);
    if (file.empty()) {
        row(name, "Usage: " + name + " <file>");
        return;
    }
    std::string error;
    if (name == "#mapexport") {
        if (memory_.exportTo(file, false, error)) {
            row(name, "Map written to " + file + " (" + std::to_string(memory_.systemCount()) + " systems).");
        } else {
            row(name, "Cannot write the map: " + error);
        }
    } else if (const std::optional<MapMemory::Merged> merged = memory_.importFrom(file, error)) {
        row(name, "Merged " + file + ": " + std::to_string(merged->systems) + " systems, " + std::to_string(merged->sites) + " sites, " +
                      std::to_string(merged->lanes) + " lanes and " + std::to_string(merged->notes) + " notes new to this map.");
        changed();
    } else {
        row(name, "Cannot read " + file + ": " + error);
    }
}

std::optional<std::vector<std::string>> NavigationCommands::route(const std::string& to, const Place& here, std::string& error) {
    const RouteGraph& graph = navigator_.graph();
    const std::optional<uint32_t> target = graph.find(to);
    if (!target) {
        error = "there is no system called '" + to + "'";
        return std::nullopt;
    }
    const std::optional<uint32_t> from = graph.find(here.system);
    if (!from) {
        error = "where you are is not known yet";
        return std::nullopt;
    }
    const Route found = search_.find(graph, *from, *target);
    if (!found.found()) {
        error = "no lanes lead to " + graph.name(*target) + " from " + graph.name(*from);
        return std::nullopt;
    }
    std::vector<std::string> systems;
    // Starts at 1 to leave out the system the route sets out from: Sol, A, B gives A, B.
    for (std::size_t i = 1; i < found.systems.size(); ++i) systems.push_back(graph.name(found.systems[i]));
    return systems;
}

void NavigationCommands::setUniverse(const std::vector<Core::SystemInformation>& systems) { navigator_.setUniverse(systems); }

void NavigationCommands::located(const Place& here, const Character& who, const std::filesystem::path& dataDir, int64_t now) {
    // Another character has another file. lastPlace_ is cleared with it, so the new character's
    // first place counts as a move and no lane is noted from where the former one was.
    if (!character_ || !(*character_ == who)) {
        character_ = who;
        memory_.open(MapMemory::pathFor(dataDir, who.host, who.port, who.user));
        lastPlace_ = {};
        changed();
    }
    // Repeated reports of the same place skip this block, so the file is written only on a move.
    if (here.system != lastPlace_.system || here.site != lastPlace_.site) {
        // A change of system along a lane of the map is a lane travelled.
        const RouteGraph& graph = navigator_.graph();
        const std::optional<uint32_t> from = graph.find(lastPlace_.system);
        const std::optional<uint32_t> to = graph.find(here.system);
        // A jump from Sol to Nomous with a lane between them passes Sol as the origin. A move
        // between sites of one system, or a change of system without a lane, passes an empty
        // origin and adds no lane.
        const bool lane = from && to && *from != *to && graph.hasLane(*from, *to);
        memory_.visit(here.system, here.site, now, lane ? lastPlace_.system : std::string());
        lastPlace_ = here;
        changed();
    }
    // Runs after the visit is recorded, so the navigator finds the lane just travelled when it
    // asks the memory.
    apply(navigator_.located(here), here);
}

// Clearing lastPlace_ makes the next located() record a visit again and keeps a lane from being
// noted across the gap. A memory without a file is emptied as well; one with a file stays loaded,
// since located() reopens only for another character.
void NavigationCommands::forgetPlace() {
    lastPlace_ = {};
    if (character_ && memory_.file().empty()) {
        memory_.open({});
        changed();
    }
}

void NavigationCommands::answered(const std::string& command, bool success, const std::string& text, const Place& here) {
    apply(navigator_.answered(command, success, text, here), here);
}

void NavigationCommands::ended(const std::optional<std::string>& kickReason, const Place& here) {
    // The presence of a reason decides, so a kick with an empty reason still counts as a kick.
    apply(kickReason ? navigator_.kicked(*kickReason, here) : navigator_.disconnected(here), here);
}

void NavigationCommands::typed(const Place& here) { apply(navigator_.typed(here), here); }

}  // namespace ROZUdeduz::Maps
