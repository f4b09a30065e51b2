// The Game's side of the connection: it asks the Connection (client/Net) to connect, send and close,
// and once per frame takes what happened (pollConnection) into the client state and the two screens'
// texts. Everything here runs on the main thread.
#include <iostream>
#include <utility>

#include "Console/LogLine.h"
#include "Core/Game.h"

namespace ROZUdeduz::Core {

using Console::logLine;

void Game::transitionToState(ClientGameState newState) {
    if (client_current_game_state_ == newState) return;
    client_current_game_state_ = newState;
    wakeMainLoop();  // the new screen shows at once even while the loop waits
}

ClientGameState Game::getClientGameState() const { return client_current_game_state_; }

std::string Game::getConnectionStatusMessage() const { return connection_status_message_; }

void Game::setConnectionStatusMessage(std::string message) { connection_status_message_ = std::move(message); }

std::string Game::getDisconnectMessage() const { return disconnect_message; }

std::string Game::disconnectedScreenText() const {
    if (!disconnect_detail_ || disconnect_detail_->empty()) return disconnect_message;
    return disconnect_message + "\n" + *disconnect_detail_;
}

Settings::EndFacts Game::endFacts() const {
    return Settings::EndFacts{disconnect_reason_, disconnect_message, disconnect_detail_.value_or(""),
                              targetServerIp_,    serverPort_,        disconnect_reached_desktop_};
}

// The desktop shows once the connection is secured (handshake done, server trusted), never before.
void Game::updateConnecting() {
    pollConnection();
    if (!attemptSecured_ || client_current_game_state_ != CONNECTING) return;
    client_process_incoming_messages();
    // A payload drained above (a kick) may have ended this connection meanwhile: that outcome stands.
    if (client_current_game_state_ == DISCONNECTED) return;
    client_current_game_state_ = IN_LOBBY;
    wakeMainLoop();
    logLine(std::cout, "Client: Transitioning to IN_LOBBY state.");
}

void Game::pollConnection() {
    Net::ConnectionEvents events = connection_.poll();
    if (events.empty()) return;
    if (events.status) connection_status_message_ = std::move(*events.status);
    if (events.secured) {
        attemptSecured_ = true;
        attemptRunning_ = false;
    }
    for (std::string& payload : events.payloads) {
        recorder_.inbound(payload);
        inbound_.push_back(std::move(payload));
    }
    // Each frame decodes all of it; a queue that still grows past the connection's own bound means
    // the server floods faster than the frames take it in.
    if (!events.end && inbound_.size() > connection_.limits().maxUnreadPayloads) {
        handleDisconnection("The server sent more than the client could take in.", Settings::EndReason::ReadError);
        return;
    }
    if (events.end) applyEnd(std::move(events.end->message), events.end->reason, std::move(events.end->detail), events.end->reachedDesktop);
}

void Game::applyEnd(std::string message, Settings::EndReason reason, std::optional<std::string> detail, bool reachedDesktop) {
    // What exactly failed stays; otherwise a status the disconnected state already explains stays too.
    const bool keepStatus =
        client_current_game_state_ == DISCONNECTED && !connection_status_message_.empty() && connection_status_message_ != "Disconnected.";
    if (detail) {
        connection_status_message_ = *detail;
    } else if (!keepStatus) {
        connection_status_message_ = "Disconnected.";
    }
    // A late end of a connection already ended (a kick, then the socket's close, or the other way
    // round) is no new event; the connection still reached the desktop if it did.
    const bool lateEnd = client_current_game_state_ == DISCONNECTED;
    const bool reached = reachedDesktop || sessionReachedDesktop_ || (lateEnd && disconnect_reached_desktop_);
    if (!lateEnd && reason != Settings::EndReason::Kicked && !inbound_.empty()) {
        endRowAfterInbound_ = HeldEndRow{message, reason, reached};
    } else if (!lateEnd || reason == Settings::EndReason::Kicked) {
        noteConnectionEnd(message, reason, reached);
    }
    answerWatch_.reset();
    disconnect_message = std::move(message);
    disconnect_detail_ = std::move(detail);
    // The reconnect rules look at the last end only: a kick drained after a lost connection wins.
    pendingEnd_ = ConnectionEnd{reason, reached};
    disconnect_reason_ = reason;
    disconnect_reached_desktop_ = pendingEnd_->reachedDesktop;
    sessionReachedDesktop_ = false;
    attemptRunning_ = false;
    attemptSecured_ = false;
    client_current_game_state_ = DISCONNECTED;
    isInLobby_ = false;
    navigation_.ended(std::nullopt, place());
    wakeMainLoop();
}

// ---------------------------------------------------------------------------------------------
// Logging in, connecting, cancelling.

void Game::clientInitiateConnection(char* user, char* pass) {
    username = user ? user : "";
    password = pass ? pass : "";
    credentialsHeld_ = true;
    logLine(std::cout, "Client: User initiated connection.");
    reconnector_.manualLogin();
    commandLine_.openHistory(targetServerIp_, serverPort_, username);
    chat_.beginLogin(username);
    settings_.noteLoginAttempt(targetServerIp_, serverPort_, username);
    saveSettings();
    sessionBegins();
    beginConnectionAttempt();
}

// One connection attempt with the credentials held: a login, or a try of a reconnect series. The
// connecting screen shows until the connection is secured; nothing here waits for the network.
void Game::beginConnectionAttempt() {
    trustPrompt_.dismiss();
    transitionToState(CONNECTING);
    connection_status_message_ = "Initializing network...";
    // Payloads of an earlier connection (a kick that arrived just before the close) must not
    // reach this one.
    inbound_.clear();
    writeHeldEndRow();
    attemptSecured_ = false;
    sessionReachedDesktop_ = false;
    disconnect_detail_.reset();
    answerWatch_.reset();

    Net::ConnectRequest request;
    request.host = targetServerIp_;
    request.port = serverPort_;
    // The session sends its own copy of this login, once, right after its handshake.
    request.login = buildLoginRequest(username, password);
    request.trust = trustPrompt_.beginAttempt(targetServerIp_, serverPort_);
    request.trustAnchorsPath = trust_anchors_path_;
    attemptRunning_ = true;
    connection_.connect(std::move(request));
    pollConnection();  // the first status shows with the next frame
}

void Game::cancelConnecting() {
    if (client_current_game_state_ != CONNECTING) return;
    logLine(std::cout, "Client: Connection attempt cancelled.");
    reconnector_.cancel();  // a try of a reconnect series ends the series
    connection_.close();
    inbound_.clear();
    attemptRunning_ = false;
    attemptSecured_ = false;
    sessionReachedDesktop_ = false;
    connection_status_message_ = "Disconnected.";
    transitionToState(MAIN_MENU);
}

// ---------------------------------------------------------------------------------------------
// Disconnecting, sending.

void Game::handleDisconnection(std::string message, Settings::EndReason reason) {
    connection_.close();
    applyEnd(std::move(message), reason, std::nullopt, false);
}

void Game::client_send_to_server(const std::string& message) {
    recorder_.commandSent(message);
    connection_.send(message);
}

}  // namespace ROZUdeduz::Core
