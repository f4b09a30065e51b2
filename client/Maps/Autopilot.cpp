/*
 * Carries one trip as a cycle of planning, sending and waiting. go() plans and hands over to
 * advance(), which alone fills Output::send and records that command in inFlight_. answered() and
 * located() both pass through arrivedIfDone(), so whichever comes second clears inFlight_ and
 * calls advance() again while the trip is moving. Pausing and stopping change state_ but keep
 * inFlight_, target_ and plan_, which is what lets a later go() pick the trip up. Refusals, kicks
 * and lost connections drop inFlight_ instead.
 */
#include "Maps/Autopilot.h"

#include <algorithm>

namespace ROZUdeduz::Maps {

namespace {

// Runs of spaces yield no empty words, so "a  b " gives {"a", "b"}. For the last word find()
// returns npos, which min() cuts down to the text's length.
std::vector<std::string> words(const std::string& text) {
    std::vector<std::string> out;
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t begin = text.find_first_not_of(' ', at);
        if (begin == std::string::npos) break;
        const std::size_t end = std::min(text.find(' ', begin), text.size());
        out.push_back(text.substr(begin, end - begin));
        at = end;
    }
    return out;
}

std::string jumpsText(std::size_t n) { return std::to_string(n) + (n == 1 ? " jump" : " jumps"); }

std::string placeText(const Place& here) { return here.system.empty() ? std::string("an unknown place") : here.system; }

}  // namespace

// The sizes are compared first because std::equal is given no end for `b` and would otherwise read
// past a shorter one. Bytes outside A-Z must match exactly.
bool sameName(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
               return lower(x) == lower(y);
           });
}

std::string Autopilot::progress() const {
    if (state_ == State::Idle) return {};
    std::string text = std::to_string(jumpsDone_) + " of " + jumpsText(jumpsTotal_);
    if (!next_.empty()) text += ", next " + next_;
    if (state_ == State::Paused) text += " (paused)";
    return text;
}

// Gives an empty string both for a system that is not on the plan and for the plan's last one.
// Writing the bound as i + 1 < size keeps an empty plan from wrapping below zero.
std::string Autopilot::nextAfter(const std::string& system) const {
    for (std::size_t i = 0; i + 1 < plan_.size(); ++i) {
        if (sameName(plan_[i], system)) return plan_[i + 1];
    }
    return {};
}

// Replaces plan_ and jumpsTotal_ only once a route is found; on failure both keep their old
// values. The total counts from the start of the trip: with 2 jumps done and a new route of 3,
// progress() speaks of 5.
bool Autopilot::replan(const RouteGraph& graph, const Place& here) {
    const std::optional<uint32_t> from = graph.find(here.system);
    const std::optional<uint32_t> to = graph.find(target_);
    if (!from || !to) return false;
    RouteSearch::Options options;
    for (const auto& [a, b] : closed_) {
        // Refused lanes are kept by name and looked up in the graph given now, so a pair with a
        // name this graph lacks is left out.
        const std::optional<uint32_t> la = graph.find(a), lb = graph.find(b);
        if (la && lb) options.avoid.push_back({*la, *lb});
    }
    const Route route = search_.find(graph, *from, *to, options);
    if (!route.found()) return false;
    plan_.clear();
    for (const uint32_t system : route.systems) plan_.push_back(graph.name(system));
    jumpsTotal_ = jumpsDone_ + route.jumps();
    return true;
}

// Leaves target_, plan_ and inFlight_ alone. A caller that wants the trip forgotten must clear the
// target itself, after building its row.
void Autopilot::end(Output& out, std::string row, Event event) {
    state_ = State::Idle;
    next_.clear();
    out.rows.push_back(std::move(row));
    out.event = event;
}

// Sends the command that moves the player on from `here`, or ends the trip there.
void Autopilot::advance(const RouteGraph& graph, const Place& here, Output& out) {
    // The row is built from target_ before it is cleared. With the target empty, a later go()
    // without a name reports that there is no trip to continue.
    if (sameName(here.system, target_)) {
        end(out, "arrived at " + target_ + " after " + jumpsText(jumpsDone_) + ".", Event::Arrived);
        target_.clear();
        plan_.clear();
        return;
    }
    std::string next = nextAfter(here.system);
    if (next.empty()) {  // off the planned route (moved while paused, a new map): plan again from here
        if (!replan(graph, here)) {
            end(out, "stopped at " + placeText(here) + ": no route leads to " + target_ + " from there.", Event::Stopped);
            return;
        }
        next = nextAfter(here.system);
    }
    next_ = next;
    const std::optional<uint32_t> at = graph.find(here.system);
    // Without a known gate there is nothing to warp to, so the jump is sent directly.
    const std::string gate = at ? graph.gate(*at) : std::string();
    if (!gate.empty() && !sameName(here.site, gate)) {
        // A warp stays in the same system, so its arrival is told by the site; a jump's arrival is
        // told by the system alone and its site stays empty.
        inFlight_ = InFlight{{"warp", words(gate)}, here.system, gate, false, false};
        state_ = State::Warping;
    } else {
        inFlight_ = InFlight{{"jump", words(next)}, next, {}, true, false};
        state_ = State::Jumping;
    }
    // Copied, not moved: answered() still compares the server's answer with the name kept in
    // inFlight_.
    out.send = inFlight_->command;
}

// An unknown target returns before anything changes, so a trip under way is untouched. An unknown
// position returns after target_ is set, so an empty go() can start that trip later.
Autopilot::Output Autopilot::go(const RouteGraph& graph, std::string_view target, const Place& here) {
    Output out;
    bool resuming = target.empty();
    if (resuming && target_.empty()) {
        out.rows.push_back("no trip to continue; go <system> travels to a system.");
        return out;
    }
    if (!resuming) {
        const std::optional<uint32_t> to = graph.find(target);
        if (!to) {
            out.rows.push_back("there is no system called '" + std::string(target) + "'.");
            return out;
        }
        // The same target again continues that trip; another one starts afresh.
        const bool same = sameName(graph.name(*to), target_);
        if (!same) {
            // Refused lanes, the single detour and the jump count belong to one trip. Naming the
            // same target again keeps all three.
            closed_.clear();
            replanned_ = false;
            jumpsDone_ = 0;
        }
        resuming = same;
        target_ = graph.name(*to);
    }
    if (!graph.find(here.system)) {
        out.rows.push_back("where you are is not known yet; try again once the map shows it.");
        return out;
    }
    if (sameName(here.system, target_)) {
        out.rows.push_back("you are already in " + target_ + ".");
        target_.clear();
        plan_.clear();
        state_ = State::Idle;
        return out;
    }
    // An answer that came while paused or stopped frees the way; one still outstanding is waited for.
    if (inFlight_ && inFlight_->answered) {
        // inFlight_ is dropped next, so arrivedIfDone() can no longer count this jump; it is
        // counted here if the player is already in the system it led to.
        if (inFlight_->jump && sameName(here.system, inFlight_->system)) ++jumpsDone_;
        inFlight_.reset();
    }
    // Unlike a stop, this forgets the target, so an empty go() has nothing to continue.
    if (!replan(graph, here)) {
        out.rows.push_back("no route leads to " + target_ + " from " + here.system + ".");
        target_.clear();
        state_ = State::Idle;
        return out;
    }
    // The plan begins with the current system: A, B, C is 2 jumps, listed as "B, C".
    const std::size_t left = plan_.size() - 1;
    out.rows.push_back(std::string(resuming ? "continuing to " : "engaged to ") + target_ + ", " + jumpsText(left) +
                       (resuming ? " left: " : ": ") +
                       [&] {
                           std::string stops;
                           for (std::size_t i = 1; i < plan_.size(); ++i) stops += (i > 1 ? ", " : "") + plan_[i];
                           return stops;
                       }() +
                       ".");
    // The command sent earlier is still unanswered, so nothing new is sent. Its kind restores the
    // waiting state that the pause or stop overwrote, and its arrival then drives advance(), which
    // plans again if the player ends up off the new plan.
    if (inFlight_) {
        state_ = inFlight_->jump ? State::Jumping : State::Warping;
        next_ = nextAfter(here.system);
        return out;
    }
    advance(graph, here, out);
    return out;
}

Autopilot::Output Autopilot::stop(const Place& here) {
    Output out;
    if (state_ == State::Idle) {
        out.rows.push_back("not engaged.");
        return out;
    }
    end(out, "stopped at " + placeText(here) + " on your stop; go continues to " + target_ + ".", Event::Stopped);
    return out;
}

// Does nothing when idle or already paused, so a series of typed commands gives one row.
Autopilot::Output Autopilot::typed(const Place& here) {
    Output out;
    if (state_ != State::Warping && state_ != State::Jumping) return out;
    state_ = State::Paused;
    out.rows.push_back("paused at " + placeText(here) + " for your command; go resumes the trip to " + target_ + ".");
    return out;
}

// Also runs while paused or idle: a late arrival is then counted and inFlight_ cleared, but no new
// command is sent.
Autopilot::Output Autopilot::arrivedIfDone(const RouteGraph& graph, const Place& here) {
    Output out;
    if (!inFlight_ || !inFlight_->answered) return out;
    if (!sameName(here.system, inFlight_->system)) return out;
    if (!inFlight_->jump && !sameName(here.site, inFlight_->site)) return out;
    const bool jumped = inFlight_->jump;
    inFlight_.reset();
    if (jumped) {
        ++jumpsDone_;
        // The target gets no progress row, since advance() writes the arrival row for a moving
        // trip.
        if (!sameName(here.system, target_)) {
            const std::string next = nextAfter(here.system);
            out.rows.push_back(std::to_string(jumpsDone_) + " of " + jumpsText(jumpsTotal_) + (next.empty() ? "" : ", next " + next));
        }
    }
    if (state_ == State::Warping || state_ == State::Jumping) advance(graph, here, out);
    return out;
}

Autopilot::Output Autopilot::answered(const RouteGraph& graph, std::string_view command, bool success, std::string_view text,
                                      const Place& here) {
    // Answers to other commands, and a second answer to the same one, are ignored.
    if (!inFlight_ || inFlight_->answered || !sameName(command, inFlight_->command.name)) return {};
    if (success) {
        inFlight_->answered = true;
        return arrivedIfDone(graph, here);
    }
    // Copied before the reset, because the rows and the closed lane below still need its names.
    const InFlight refused = *inFlight_;
    inFlight_.reset();
    Output out;
    if (state_ != State::Warping && state_ != State::Jumping) return out;  // paused or stopped: go plans again
    const std::string what = refused.jump ? "the jump to " + refused.system : "the warp to " + refused.site;
    // One detour per trip. If the jump from A to B is refused, the lane (A, B) is closed and the
    // new plan may be A, C, B, reported as "2 jumps: C, B". A later refused jump ends the trip, as
    // a refused warp does at once.
    if (refused.jump && !replanned_) {
        replanned_ = true;
        closed_.emplace_back(here.system, refused.system);
        if (replan(graph, here)) {
            std::string stops;
            for (std::size_t i = 1; i < plan_.size(); ++i) stops += (i > 1 ? ", " : "") + plan_[i];
            out.rows.push_back(what + " was refused (" + std::string(text) + "); new route, " + jumpsText(plan_.size() - 1) + ": " + stops +
                               ".");
            advance(graph, here, out);
            return out;
        }
        end(out,
            "stopped at " + placeText(here) + ": " + what + " was refused (" + std::string(text) + ") and no other route leads to " +
                target_ + ".",
            Event::Stopped);
        return out;
    }
    end(out, "stopped at " + placeText(here) + ": " + what + " was refused (" + std::string(text) + ").", Event::Stopped);
    return out;
}

Autopilot::Output Autopilot::located(const RouteGraph& graph, const Place& here) {
    Output out = arrivedIfDone(graph, here);
    // Set by a kick or a lost connection and cleared by the next record in any case, so the offer
    // appears at most once per cut-off.
    if (offerResume_ && state_ == State::Idle && !target_.empty()) {
        out.rows.push_back("the trip to " + target_ + " was cut off; go continues it.");
    }
    offerResume_ = false;
    return out;
}

Autopilot::Output Autopilot::kicked(const Place& here, std::string_view reason) {
    Output out;
    // Cleared even when idle: an unanswered command left here would make the next go() wait for it
    // instead of sending.
    inFlight_.reset();
    if (state_ == State::Idle) return out;
    end(out, "stopped at " + placeText(here) + ": kicked (" + std::string(reason) + ").", Event::Stopped);
    offerResume_ = true;
    return out;
}

Autopilot::Output Autopilot::notSent(const Place& here, std::string_view why) {
    Output out;
    inFlight_.reset();
    if (state_ == State::Idle) return out;
    end(out, "stopped at " + placeText(here) + ": " + std::string(why) + "; go continues to " + target_ + ".", Event::Stopped);
    return out;
}

Autopilot::Output Autopilot::disconnected(const Place& here) {
    Output out;
    inFlight_.reset();
    if (state_ == State::Idle) return out;
    end(out, "stopped at " + placeText(here) + ": the connection was lost; go continues to " + target_ + " once connected.",
        Event::Stopped);
    offerResume_ = true;
    return out;
}

}  // namespace ROZUdeduz::Maps
