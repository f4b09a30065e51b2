// Recording the sessions of a run and replaying a recording on the desktop. A recording is fed to
// receivePayload exactly as the connection's payloads are; what only a live session does (sending,
// the answer watch, the map memory on disk) stays out of a replay.
#include <SDL3/SDL.h>

#include <chrono>
#include <ctime>
#include <iostream>

#include "Console/LogEscape.h"
#include "Console/LogLine.h"
#include "Console/StateFiles.h"
#include "Core/Game.h"
#include "Replay/RecordingReader.h"

#ifndef ORBITRA_VERSION_TEXT
#define ORBITRA_VERSION_TEXT "dev"
#endif

namespace ROZUdeduz::Core {

using Console::escapeForLog;
using Console::logLine;

void Game::sessionBegins() {
    replay_.reset();
    replayProblem_.clear();
    const bool on = recordThisRun_ || settings_.record_sessions;
    const std::filesystem::path state = Console::stateDirectory();
    const auto now = std::chrono::system_clock::now();
    const Replay::RecordingHeader header{ORBITRA_VERSION_TEXT, targetServerIp_, serverPort_, username,
                                         std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count()};
    const std::filesystem::path file =
        recorder_.begin(on, state.empty() ? state : state / "recordings", header, std::chrono::system_clock::to_time_t(now));
    if (!file.empty()) logLine(std::cout, "Client: Recording this session to ", escapeForLog(file.string()));
}

void Game::startReplay(const std::string& file) {
    replayFile_ = file;
    Replay::RecordingRead read = Replay::readRecording(file);
    replayProblem_ = read.error;
    logLine(std::cout, "Client: Replaying ", escapeForLog(file), ": ", read.records.size(), " records, ",
            read.records.empty() ? 0 : read.records.back().timeMs / 1000, " s.");
    // The recording's server and user name the session; its map memory on disk is left alone (a
    // replay keeps the visits for this run only).
    if (read.headerValid) {
        targetServerIp_ = read.header.host;
        serverPort_ = read.header.port;
        username = read.header.user;
    }
    replay_ = std::make_unique<Replay::ReplayController>(
        std::move(read.records), [this](const Replay::Record& record, bool catchingUp) { applyRecord(record, catchingUp); },
        [this] { forgetReplayedWorld(); });
    replayLastTickMs_ = 0;
    transitionToState(IN_LOBBY);
    connection_status_message_ = "Replaying a recorded session.";
    if (!replayProblem_.empty()) {
        logLine(std::cerr, "Client Warning: ", replayProblem_);
        commandLine_.addLogEntry("Replay", replayProblem_ + "; the records before it are played.");
    }
    // Automation watches a replay only when the player turns it on (the replay bar or #resume).
    automation_.engine().setPaused(true);
    // What the session began with shows at once, and the replay plays on from there.
    catchUp([this] { replay_->seek(0); });
    replay_->play();
}

void Game::replayFrame() {
    const uint64_t now = SDL_GetTicks();
    const double elapsed = replayLastTickMs_ == 0 ? 0.0 : static_cast<double>(now - replayLastTickMs_);
    replayLastTickMs_ = now;
    replay_->advance(elapsed);
    arrivalsAtUpdate_ = inboundArrivals_.load();
    runAutomationFrame();
}

void Game::replaySeek(uint64_t timeMs) {
    if (!replay_) return;
    catchUp([&] { replay_->seek(timeMs); });
}

bool Game::replayStep() {
    if (!replay_) return false;
    bool stepped = false;
    catchUp([&] { stepped = replay_->stepToNextCommand(); });
    return stepped;
}

// Records applied to catch up make no sound and say nothing: only where the replay lands counts.
void Game::catchUp(const std::function<void()>& move) {
    audioManager_.setHeld(true);
    move();
    audioManager_.setHeld(false);
    stopSpeech();
    arrivalsAtUpdate_ = inboundArrivals_.load();
    wakeMainLoop();
}

void Game::applyRecord(const Replay::Record& record, bool /*catchingUp*/) {
    inboundArrivals_.fetch_add(1);
    if (record.kind == Replay::RecordKind::Inbound) {
        receivePayload(record.payload);
        // A kick in the recording ends the session there; the replay stays on the desktop.
        if (client_current_game_state_ == DISCONNECTED) {
            transitionToState(IN_LOBBY);
            commandLine_.addLogEntry("Replay", "The session ended here: " + disconnect_message);
        }
        return;
    }
    // A command the player sent: its row, as the live session showed it.
    if (const std::optional<std::string> shown = Replay::sentCommandText(record.payload))
        commandLine_.addLogEntry(">" + *shown, "Command sent.");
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

void Game::refuseReplaySend(const std::string& shown) { commandLine_.addLogEntry(">" + shown, "Not sent: this is a replay."); }

}  // namespace ROZUdeduz::Core
