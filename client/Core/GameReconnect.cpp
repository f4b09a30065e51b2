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
    if (replay_ && replay_->playing()) in = in ? std::min<uint64_t>(*in, 16) : 16;  // a replay plays on by itself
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

// Called for every end before it is applied: a deliberate exit says nothing, a logout and a kick on
// the desktop say so, a connection that had reached the desktop is lost, a try of the reconnect
// series failed; a login that never reached the desktop is the login or disconnected screen's to
// explain.
void Game::noteConnectionEnd(const std::string& message, Settings::EndReason reason, bool reachedDesktop) {
    using Kind = Console::ConnectionEventKind;
    const auto now = std::chrono::system_clock::now();
    const Settings::ReconnectPolicy& policy = reconnector_.policy();
    switch (reason) {
        case Settings::EndReason::ExitDialog: return;
        // A logout leaves the desktop; a kick before the welcome is the server refusing the login,
        // which the login screen explains.
        case Settings::EndReason::LoggedOut:
            if (reachedDesktop) addConnectionRow({Kind::LoggedOut, now});
            return;
        case Settings::EndReason::Kicked:
            if (reachedDesktop) addConnectionRow({Kind::Kicked, now, message});
            return;
        default: break;
    }
    if (reachedDesktop) {
        addConnectionRow({Kind::Lost, now, message});
    } else if (policy.active()) {
        Console::ConnectionEvent failed{Kind::TryFailed, now, message};
        failed.attempt = policy.attempt();
        failed.maxAttempts = policy.maxAttempts();
        addConnectionRow(std::move(failed));
    }
}

// Once per frame: a command unanswered for too long says so once (a row, and the menu bar while it
// lasts), and an answer after that says that the server answers again.
void Game::updateAnswerWatch() {
    const uint64_t now = reconnectClockMs();
    const uint64_t waited = answerWatch_.waitedMs(now);
    switch (answerWatch_.update(now)) {
        case Console::AnswerWatch::Change::Silent: {
            Console::ConnectionEvent silent{Console::ConnectionEventKind::NotAnswering, std::chrono::system_clock::now()};
            silent.seconds = waited / 1000;
            addConnectionRow(std::move(silent));
            break;
        }
        case Console::AnswerWatch::Change::Answering:
            addConnectionRow({Console::ConnectionEventKind::AnsweringAgain, std::chrono::system_clock::now()});
            break;
        case Console::AnswerWatch::Change::None: break;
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
    applyChatSettings();
    if (imguiInitialized_ && settings_.high_contrast) applyTheme(true);
    applySpeechSettings();
}

void Game::saveSettings() { settingsStore_.save(settings_); }

}  // namespace ROZUdeduz::Core
