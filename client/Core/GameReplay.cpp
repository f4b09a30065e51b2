// The Game's side of recording and replay: SessionRecorder and ReplaySession (client/Replay) do the
// work; here a replay is given the one entry point for its payloads, the rows, the world to forget
// and the sounds to hold.
#include <SDL3/SDL.h>

#include "Core/Game.h"

#ifndef ORBITRA_VERSION_TEXT
#define ORBITRA_VERSION_TEXT "dev"
#endif

namespace ROZUdeduz::Core {

void Game::sessionBegins() {
    replay_.end();
    recorder_.beginNow(recordThisRun_ || settings_.record_sessions, {ORBITRA_VERSION_TEXT, targetServerIp_, serverPort_, username, 0});
}

Replay::ReplaySession::Host Game::replayHost() {
    return {[this](std::string_view payload) -> std::optional<std::string> {
                receivePayload(payload);
                if (client_current_game_state_ != DISCONNECTED) return std::nullopt;
                transitionToState(IN_LOBBY);
                return disconnect_message;
            },
            [this](const std::string& who, const std::string& text) { commandLine_.addLogEntry(who, text); },
            [this] { forgetReplayedWorld(); },
            [this](bool catchingUp) {
                audioManager_.setHeld(catchingUp);
                if (catchingUp) return;
                stopSpeech();
                arrivalsAtUpdate_ = inboundArrivals_.load();
                wakeMainLoop();
            },
            [this] { inboundArrivals_.fetch_add(1); },
            [this](bool paused) { automation_.engine().setPaused(paused); },
            [this](const Replay::RecordingHeader& header) {
                // The map memory on disk is left alone: a replay keeps the visits for this run only.
                targetServerIp_ = header.host;
                serverPort_ = header.port;
                username = header.user;
            }};
}

void Game::startReplay(const std::string& file) {
    replayFile_ = file;
    transitionToState(IN_LOBBY);
    connection_status_message_ = "Replaying a recorded session.";
    replay_.start(file);
}

void Game::replayFrame() {
    replay_.frame(SDL_GetTicks());
    arrivalsAtUpdate_ = inboundArrivals_.load();
    runAutomationFrame();
}

void Game::forgetReplayedWorld() {
    systems.clear();
    site_entities.clear();
    current_system = {};
    current_site = {};
    myPlayer = PlayerInfo{};
    myPlayerId_ = -1;
    lobbyMaxPlayers_ = 0;
    dispatcher_.reset();
    commandLine_.clearRows();
    commandLine_.setSystems(systems);
    commandLine_.setSystemSites(current_system.sites);
    commandLine_.setSiteObjects(current_site.objects);
    chat_.log().clear();
    navigation_.setUniverse(systems);
    navigation_.forgetPlace();
    markViewsDirty(VIEW_ALL);
}

}  // namespace ROZUdeduz::Core
