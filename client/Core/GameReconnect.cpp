// Staying connected: the reconnect series after a lost connection (its rules are ReconnectPolicy's),
// the server the next login goes to, and the settings file (SettingsStore's).
#include <SDL3/SDL_timer.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <utility>

#include "Core/Game.h"
#include "Settings/LoginRules.h"
#include "UI/DesktopState.h"
#include "UI/SettingsWindow.h"

namespace ROZUdeduz::Core {

uint64_t Game::reconnectClockMs() const { return SDL_GetTicks() + reconnectClockOffsetMs_; }

Game::ReconnectStatus Game::reconnectStatus() const {
    ReconnectStatus status;
    status.canReconnect = Settings::offersReconnect(credentialsHeld_, lastEnd_);
    const Settings::ReconnectPolicy& policy = reconnector_.policy();
    status.active = policy.active();
    status.attempt = policy.attempt();
    status.maxAttempts = policy.maxAttempts();
    status.secondsLeft = policy.secondsLeft(reconnectClockMs());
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
    std::optional<uint64_t> in = reconnector_.nextChangeInMs(reconnectClockMs());
    if (const std::optional<uint64_t> timer = automation_.dueInMs()) in = in ? std::min(*in, *timer) : *timer;
    if (const std::optional<uint64_t> answer = answerWatch_.dueInMs(reconnectClockMs())) in = in ? std::min(*in, *answer) : *answer;
    if (replay_.active() && replay_.controller()->playing()) in = in ? std::min<uint64_t>(*in, 16) : 16;  // a replay plays on by itself
    if (!in) return std::nullopt;
    return SDL_GetTicks() + *in;
}

void Game::cancelReconnect() { reconnector_.cancel(); }

bool Game::trustPresentedCertificate() {
    if (!trustPrompt_.trustPresented()) return false;
    reconnectNow();
    return true;
}

void Game::setServer(const std::string& host, uint16_t port) {
    targetServerIp_ = host;
    serverPort_ = port;
}

// Runs once per frame on the main thread, after the state's update (which drains the inbound queue,
// so that a kick that came just before the connection closed is known here).
void Game::updateReconnect() {
    const std::optional<ConnectionEnd> end = std::exchange(pendingEnd_, std::nullopt);
    const bool reachedDesktop = sessionReachedDesktop_;
    const ClientGameState state = client_current_game_state_;
    const uint64_t now = reconnectClockMs();
    updateAnswerWatch();
    if (end) {
        lastEnd_ = Settings::LastEnd{end->reason, end->reachedDesktop};
        trustPrompt_.attemptEnded();
        reconnector_.connectionEnded(end->reason, end->reachedDesktop, now);
    }
    if (reachedDesktop && state == IN_LOBBY) {
        const Settings::ReconnectPolicy& policy = reconnector_.policy();
        if (policy.active()) {
            Console::ConnectionEvent back{Console::ConnectionEventKind::Reconnected, std::chrono::system_clock::now()};
            back.attempt = policy.attempt();
            back.maxAttempts = policy.maxAttempts();
            addConnectionRow(std::move(back));
        }
        reconnector_.tryReachedDesktop();
        // The server let the player in: now it belongs among the recent servers.
        const auto& recent = settings_.recent_servers.entries();
        if (recent.empty() ||
            Settings::serverKey(recent.front().host, recent.front().port) != Settings::serverKey(targetServerIp_, serverPort_)) {
            settings_.recent_servers.use(targetServerIp_, serverPort_);
            saveSettings();
        }
    }
    if (state == DISCONNECTED && reconnector_.startDueTry(now, targetServerIp_ + ":" + std::to_string(serverPort_))) {
        Console::ConnectionEvent attempt{Console::ConnectionEventKind::ReconnectTry, std::chrono::system_clock::now()};
        attempt.attempt = reconnector_.policy().attempt();
        attempt.maxAttempts = reconnector_.policy().maxAttempts();
        addConnectionRow(std::move(attempt));
        beginConnectionAttempt();
    }
}

// ---- The connection's events as rows

void Game::addConnectionRow(Console::ConnectionEvent event) {
    commandLine_.addLogEntry(Console::CONNECTION_ROW_COMMAND, Console::connectionRowText(event));
}

void Game::noteConnectionEnd(const std::string& message, Settings::EndReason reason, bool reachedDesktop) {
    if (auto row = connectionTimeline_.ended(message, reason, reachedDesktop, reconnector_.policy(), std::chrono::system_clock::now()))
        addConnectionRow(std::move(*row));
}

void Game::writeHeldEndRow() {
    const std::optional<HeldEndRow> held = std::exchange(endRowAfterInbound_, std::nullopt);
    // A kick read meanwhile has written its own row.
    if (held && disconnect_reason_ != Settings::EndReason::Kicked) noteConnectionEnd(held->message, held->reason, held->reachedDesktop);
}

void Game::updateAnswerWatch() {
    if (auto row = connectionTimeline_.watchAnswers(answerWatch_, reconnectClockMs(), std::chrono::system_clock::now()))
        addConnectionRow(std::move(*row));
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
    applyChatSettings();
    if (imguiInitialized_ && settings_.high_contrast) applyTheme(true);
    applySpeechSettings();
}

void Game::saveSettings() { settingsStore_.save(settings_); }

}  // namespace ROZUdeduz::Core
