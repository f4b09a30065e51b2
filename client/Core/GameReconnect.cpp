// Staying connected: the reconnect series after a lost connection (its rules are ReconnectPolicy's),
// the server the next login goes to, and the settings file (SettingsStore's).
#include <SDL3/SDL_timer.h>

#include <iostream>
#include <utility>

#include "Core/Game.h"
#include "Core/LogLine.h"
#include "UI/DesktopState.h"
#include "UI/SettingsWindow.h"

namespace ROZUdeduz::Core {

uint64_t Game::reconnectClockMs() const { return SDL_GetTicks() + reconnectClockOffsetMs_; }

Game::ReconnectStatus Game::reconnectStatus() const {
    ReconnectStatus status;
    status.canReconnect = credentialsHeld_;
    status.active = reconnect_.active();
    status.attempt = reconnect_.attempt();
    status.maxAttempts = reconnect_.maxAttempts();
    status.secondsLeft = reconnect_.secondsLeft(reconnectClockMs());
    return status;
}

void Game::reconnectNow() {
    if (!credentialsHeld_) return;
    // Copies: the login stores the texts it is given into these very strings.
    std::string user = username;
    std::string pass = password;
    clientInitiateConnection(user.data(), pass.data());
}

// The reconnect countdown changes the disconnected screen once a second, and a try is due at its
// deadline.
std::optional<uint64_t> Game::nextTimedWakeMs() const {
    const std::optional<uint64_t> deadline = reconnect_.nextAttemptAtMs();
    if (!deadline) return std::nullopt;
    const uint64_t now = reconnectClockMs();
    if (*deadline <= now) return SDL_GetTicks();
    // The next whole second of the countdown, or the deadline itself, in SDL's milliseconds.
    const uint64_t toNextSecond = (*deadline - now) % 1000 == 0 ? 1000 : (*deadline - now) % 1000;
    return SDL_GetTicks() + toNextSecond;
}

void Game::cancelReconnect() {
    if (!reconnect_.active()) return;
    reconnect_.cancel();
    logLine(std::cout, "Client: Automatic reconnect cancelled.");
}

void Game::setServer(const std::string& host, uint16_t port) {
    targetServerIp_ = host;
    serverPort_ = port;
}

// Runs once per frame on the main thread, after the state's update (which drains the inbound queue,
// so that a kick that came just before the connection closed is known here).
void Game::updateReconnect() {
    std::optional<ConnectionEnd> end;
    bool reachedDesktop = false;
    ClientGameState state;
    {
        std::lock_guard<std::mutex> lock(connection_mutex_);
        end = std::exchange(pendingEnd_, std::nullopt);
        reachedDesktop = sessionReachedDesktop_;
        state = client_current_game_state_;
    }
    const uint64_t now = reconnectClockMs();
    if (end) noteTrustProblem();
    if (end) {
        using Phase = Settings::ReconnectPolicy::Phase;
        if (reconnect_.phase() == Phase::Connecting) {
            const int failed = reconnect_.attempt();
            if (const auto next = reconnect_.onAttemptFailed(end->reason, now)) {
                logLine(std::cout, "Client: Reconnect try ", failed, " of ", reconnect_.maxAttempts(), " failed; next try in ",
                        reconnect_.secondsLeft(now), " s.");
            } else if (reconnect_.exhausted()) {
                logLine(std::cout, "Client: Reconnect gave up after ", failed, " tries.");
            } else {
                logLine(std::cout, "Client: Automatic reconnect stopped: the server refused the connection for good.");
            }
        } else if (reconnect_.phase() == Phase::Waiting) {
            // A kick drained after the connection closed, a logout: the series must not go on.
            if (!Settings::ReconnectPolicy::retriesAfter(end->reason)) {
                reconnect_.cancel();
                logLine(std::cout, "Client: Automatic reconnect stopped: the connection was ended on purpose.");
            }
        } else if (reconnect_.onConnectionLost(end->reason, end->reachedDesktop, now)) {
            logLine(std::cout, "Client: Connection lost; reconnecting in ", reconnect_.secondsLeft(now), " s (try 1 of ",
                    reconnect_.maxAttempts(), ").");
        }
    }
    if (reconnect_.phase() == Settings::ReconnectPolicy::Phase::Connecting && reachedDesktop && state == IN_LOBBY) {
        logLine(std::cout, "Client: Connection re-established (try ", reconnect_.attempt(), " of ", reconnect_.maxAttempts(), ").");
        reconnect_.onConnected();
    }
    if (state == DISCONNECTED && reconnect_.due(now)) {
        const int attempt = reconnect_.startAttempt();
        logLine(std::cout, "Client: Reconnecting to ", targetServerIp_, ":", serverPort_, " (try ", attempt, " of ",
                reconnect_.maxAttempts(), ").");
        beginConnectionAttempt();
    }
}

// ---- Settings

void Game::loadSettings(bool serverGiven, bool portGiven) {
    settings_ = settingsStore_.load();
    // The command line wins for this run; otherwise the last server used.
    if (!settings_.recent_servers.empty()) {
        const Settings::ServerAddress& last = settings_.recent_servers.entries().front();
        if (!serverGiven) targetServerIp_ = last.host;
        if (!serverGiven && !portGiven) serverPort_ = last.port;
    }
}

// Once the audio and the command line exist (start-up), and whenever the "Settings" window changes them.
void Game::applySettings() {
    audioManager_.setMute(settings_.mute);
    audioManager_.setMasterVolumeSFX(settings_.master_volume);
    commandLine_.setHistoryEnabled(settings_.history_enabled);
    UI::show_names_scene = UI::show_names_system = UI::show_names_map = settings_.map_names;
    if (imguiInitialized_) UI::applyUiScale(settings_.ui_scale);
}

void Game::saveSettings() { settingsStore_.save(settings_); }

}  // namespace ROZUdeduz::Core
