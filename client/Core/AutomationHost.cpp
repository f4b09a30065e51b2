/*
 * Stands between the client and the automation engine. What the engine sends is queued in sends_
 * until takeSends() collects it, while its rows and speech go straight out through the hooks, and
 * a change of rules is saved through store_. desktop() drives the life cycle: it loads rules and
 * scripts on arrival and tells the engine when the connection is gone. Player records that come
 * earlier wait in latest_ and are applied on arrival.
 */
#include "Core/AutomationHost.h"

#include <utility>

#include "Console/StateFiles.h"

namespace ROZUdeduz::Core {

AutomationHost::AutomationHost(Hooks hooks, Automation::Engine::Clock clock) : hooks_(std::move(hooks)) {
    // The callbacks capture this, so the host must stay at one address. They look up hooks_ at
    // each call, which lets setHooks() replace the hooks later.
    engine_ = std::make_unique<Automation::Engine>(
        Automation::Engine::Host{[this](const std::string& text) { sends_.push_back(text); },
                                 [this](const std::string& who, const std::string& text) {
                                     if (hooks_.row) hooks_.row(who, text);
                                 },
                                 [this] {
                                     // Until the desktop is first reached there is no store, and a
                                     // save request does nothing.
                                     if (!store_) return;
                                     std::string reason;
                                     store_->save(engine_->exportRules(), reason);
                                 },
                                 [this](const std::string& text) {
                                     if (hooks_.speak) hooks_.speak(text);
                                 },
                                 [this](std::optional<bool> on) { return hooks_.speech && hooks_.speech(on); }},
        std::move(clock));
    // A default record with every counter key, so there is something to apply if the desktop is
    // reached before a player() call.
    latest_ = playerState(PlayerInfo{});
}

void AutomationHost::desktop(bool onDesktop) {
    if (onDesktop && !onDesktop_) {
        // Once per host: later logins keep the rules the engine already holds.
        if (!store_) {
            store_.emplace();
            store_->loadInto(*engine_);
        }
        const std::filesystem::path config = Console::configDirectory();
        // An empty folder is passed on as it is; appending to it would give the relative path
        // "scripts", found in the working directory.
        engine_->loadScripts(config.empty() ? config : config / "scripts");
        engine_->connected();
        onDesktop_ = true;
        engine_->setOnDesktop(true);
        // Needs onDesktop_ already true, or the record would only be stored again.
        applyPlayer(latest_);
        return;
    } else if (!onDesktop && onDesktop_) {
        engine_->disconnected();
    }
    onDesktop_ = onDesktop;
    engine_->setOnDesktop(onDesktop);
}

Automation::PlayerState AutomationHost::playerState(const PlayerInfo& player) {
    Automation::PlayerState state{player.name, player.system, player.proximity, {}};
    state.counters.reserve(EXPERIENCE_COUNTERS.size());
    for (const ExperienceCounter& counter : EXPERIENCE_COUNTERS) state.counters.emplace_back(counter.key, player.*counter.field);
    return state;
}

void AutomationHost::player(const PlayerInfo& record) { applyPlayer(playerState(record)); }

// Scripts follow the player only on the desktop (they are loaded there); the newest record waits.
void AutomationHost::applyPlayer(const Automation::PlayerState& state) {
    // desktop() passes latest_ itself, which needs no copy.
    if (&state != &latest_) latest_ = state;
    if (onDesktop_ && !(latest_ == engine_->player())) engine_->setPlayer(latest_);
}

void AutomationHost::row(Console::StreamRow& row) {
    const Automation::RowStyle style = row.fromServer ? engine_->serverRow(row.text()) : engine_->rowStyle(row.text());
    row.gagged = style.gagged;
    row.colour = style.colour;
}

bool AutomationHost::typed(std::string& line) { return engine_->typed(line); }

void AutomationHost::tick() {
    if (onDesktop_) engine_->tick();
}

// Leaves the queue empty, so sends caused by running these lines wait for the next call.
std::vector<std::string> AutomationHost::takeSends() { return std::exchange(sends_, {}); }

std::optional<uint64_t> AutomationHost::dueInMs() const {
    const std::optional<double> due = engine_->nextDue();
    if (!due) return std::nullopt;
    const double in = (*due - engine_->now()) * 1000.0;
    // Rounds up so that a caller sleeping this long does not wake before the timer is due: 12.5 ms
    // gives 13, and an overdue timer gives 0.
    return in <= 0 ? 0 : static_cast<uint64_t>(in) + 1;
}

}  // namespace ROZUdeduz::Core
