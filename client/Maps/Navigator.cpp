/*
 * Turns the route, go and stop commands, the maps' menus and the server's records into rows,
 * commands to send and events for the caller. Plotting searches the lane graph directly, while
 * everything about travelling is handed to the autopilot, whose output passes through wrap on its
 * way out. Both paths share plotted_, the route to draw, which is kept as names and turned back
 * into indexes when asked for. setUniverse replaces the graph that all later lookups use.
 */
#include "Maps/Navigator.h"

namespace ROZUdeduz::Maps {

namespace {

// Puts a name that was split into words back together with single spaces; a `from` at or past the
// end gives an empty string.
std::string joined(const std::vector<std::string>& words, std::size_t from) {
    std::string out;
    for (std::size_t i = from; i < words.size(); ++i) {
        if (i > from) out += ' ';
        out += words[i];
    }
    return out;
}

}  // namespace

void Navigator::setUniverse(const std::vector<Core::SystemInformation>& systems) { graph_ = RouteGraph(systems); }

Navigator::Output Navigator::wrap(Autopilot::Output out) {
    Output result;
    for (std::string& row : out.rows) result.rows.push_back({"Autopilot", std::move(row)});
    result.send = std::move(out.send);
    result.event = out.event;
    // Arrival is the only event that drops the drawn route here; after a stop it stays on the map.
    if (out.event == Autopilot::Event::Arrived) plotted_.clear();
    return result;
}

std::optional<Navigator::Output> Navigator::command(const std::string& name, const std::vector<std::string>& args, const Place& here) {
    if (name == "route") {
        const bool known = !args.empty() && args.front() == "--known";
        // The flag counts only as the first word: "--known Alpha Beta" looks for "Alpha Beta" from
        // index 1.
        const std::string target = joined(args, known ? 1 : 0);
        if (target.empty()) return Output{{{"route", "Usage: route [--known] <system>"}}, std::nullopt, Autopilot::Event::None};
        return plot(target, here, known);
    }
    if (name == "go") return engage(joined(args, 0), here);
    if (name == "stop") return wrap(autopilot_.stop(here));
    return std::nullopt;
}

Navigator::Output Navigator::plot(const std::string& target, const Place& here, bool knownLanes) {
    Output out;
    const std::optional<uint32_t> to = graph_.find(target);
    if (!to) {
        // A mistyped target leaves the route drawn before untouched, as does an unknown position
        // below; being there already or finding no route clears it.
        out.rows.push_back({"route", "There is no system called '" + target + "'."});
        return out;
    }
    const std::string title = "Route to " + graph_.name(*to);
    const std::optional<uint32_t> from = graph_.find(here.system);
    if (!from) {
        out.rows.push_back({title, "where you are is not known yet."});
        return out;
    }
    if (*from == *to) {
        out.rows.push_back({title, "you are there."});
        plotted_.clear();
        return out;
    }
    RouteSearch::Options options;
    // Without a travelled-lanes callback the search falls back to the plain fewest-jumps route,
    // which reports no unknown lanes, so the note about them is not added.
    if (knownLanes && known_) {
        options.known = [this](uint32_t a, uint32_t b) { return known_(graph_.name(a), graph_.name(b)); };
    }
    const Route route = search_.find(graph_, *from, *to, options);
    if (!route.found()) {
        out.rows.push_back({title, "unreachable: no lanes lead there from " + graph_.name(*from) + "."});
        plotted_.clear();
        return out;
    }
    plotted_.clear();
    for (const uint32_t system : route.systems) plotted_.push_back(graph_.name(system));
    std::string text = std::to_string(route.jumps()) + (route.jumps() == 1 ? " jump: " : " jumps: ") + routeStops(graph_, route);
    if (knownLanes && route.unknownLanes > 0) {
        text += " (" + std::to_string(route.unknownLanes) + (route.unknownLanes == 1 ? " lane" : " lanes") + " never travelled)";
    }
    out.rows.push_back({title, text});
    return out;
}

Navigator::Output Navigator::engage(const std::string& target, const Place& here) {
    Output out = wrap(autopilot_.go(graph_, target, here));
    // The drawn route follows the autopilot's plan only while it is engaged; otherwise plotted_
    // stays as wrap left it.
    if (autopilot_.engaged()) plotted_ = autopilot_.plan();
    return out;
}

Navigator::Output Navigator::answered(const std::string& command, bool success, const std::string& text, const Place& here) {
    Output out = wrap(autopilot_.answered(graph_, command, success, text, here));
    // Copied again after each answer, so that the drawn route matches the plan the autopilot holds
    // once it has dealt with that answer.
    if (autopilot_.engaged()) plotted_ = autopilot_.plan();
    return out;
}

Navigator::Output Navigator::located(const Place& here) { return wrap(autopilot_.located(graph_, here)); }
Navigator::Output Navigator::kicked(const std::string& reason, const Place& here) { return wrap(autopilot_.kicked(here, reason)); }
Navigator::Output Navigator::disconnected(const Place& here) { return wrap(autopilot_.disconnected(here)); }
Navigator::Output Navigator::notSent(const std::string& why, const Place& here) { return wrap(autopilot_.notSent(here, why)); }
Navigator::Output Navigator::typed(const Place& here) { return wrap(autopilot_.typed(here)); }

std::vector<uint32_t> Navigator::plotted() const {
    std::vector<uint32_t> out;
    for (const std::string& name : plotted_) {
        const std::optional<uint32_t> at = graph_.find(name);
        // One name missing from the current map hides the whole route, since a partial list would
        // draw a jump between systems that are not neighbours.
        if (!at) return {};
        out.push_back(*at);
    }
    return out;
}

std::string Navigator::status() const {
    const std::string progress = autopilot_.progress();
    return progress.empty() ? std::string() : "Autopilot: " + progress;
}

}  // namespace ROZUdeduz::Maps
