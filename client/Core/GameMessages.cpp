// Requests to the server, and the glue that carries out what each server record did (the records
// themselves are decoded and applied by the InboundDispatcher).
#include <algorithm>
#include <exception>
#include <iostream>
#include <string_view>
#include <utility>
#include <variant>

#include "Console/LogLine.h"
#include "Core/Game.h"
#include "shared/NetworkMessageTypes.h"
#include "shared/TextArchive.h"

namespace ROZUdeduz::Core {

using Console::logLine;

using Network::NetworkMsgType;

namespace {

// Commands that act on selected entities. The client keeps no selection, so they are refused here.
constexpr std::string_view UNIT_COMMANDS[] = {"move", "mov", "build", "bld", "attack", "atk", "halt", "hlt"};

// Matches whole names with exact case, so "mov" is found but "Mov" is not; callers pass the name
// already in lower case.
bool isUnitCommand(const std::string& name) {
    return std::find(std::begin(UNIT_COMMANDS), std::end(UNIT_COMMANDS), name) != std::end(UNIT_COMMANDS);
}

}  // namespace

// A connection that has already ended (its last payloads are applied while disconnected) is not
// taken back to the lobby.
void Game::markInLobby(bool welcomed) {
    if (client_current_game_state_ == DISCONNECTED) return;
    // Both callers set this flag, but only a welcome goes on to change the screen; a player
    // assignment alone leaves the current state as it is.
    isInLobby_ = true;
    if (welcomed) {
        // updateReconnect reads this flag to end a reconnect series and to list the server as
        // recent, and applyEnd reads it to tell a lost session from a failed login.
        sessionReachedDesktop_ = true;
        connection_.desktopReached();
        transitionToState(IN_LOBBY);
        connection_status_message_ = "Connected to lobby!";
    }
}

// Built when the connection attempt starts, from the credentials of that login; the session keeps
// its own copy and sends it once, right after its handshake.
std::optional<std::string> Game::buildLoginRequest(const std::string& user, const std::string& pass) {
    Network::ClientLoginRequestMsg login_request;
    login_request.username = user;
    login_request.password = pass;
    try {
        return Network::encodePayload(NetworkMsgType::C2S_LOGIN_REQUEST, login_request);
    } catch (const std::exception& e) {
        logLine(std::cerr, "Client Error: Failed to serialize ClientLoginRequest: ", e.what());
        commandLine_.addLogEntry("Error", "Failed to send login request (serialization).");
        return std::nullopt;
    }
}

// Checks run from the outside in (replay, connection, empty name, unit command), and each refusal
// returns before anything is encoded or sent. `echo` changes only the text shown to the player,
// never the message that goes out.
void Game::client_package_and_send_command(const std::string& command_name_lower, const std::vector<std::string>& original_args,
                                           const std::string& echo) {
    // This comes before the connection check, so during a replay the player gets the replay's
    // refusal and not "Not connected". Without an echo, "chat" with the arguments "a" and "b" is
    // shown as "chat a b".
    if (replaying()) {
        std::string shown = command_name_lower;
        for (const std::string& arg : original_args) shown += ' ' + arg;
        replay_.refuse(echo.empty() ? shown : echo);
        return;
    }
    if (!connection_.isOpen()) {
        commandLine_.addLogEntry("Error", "Not connected to server. Cannot send command.");
        return;
    }
    if (command_name_lower.empty()) {
        commandLine_.addLogEntry("Error", "Cannot send empty command.");
        return;
    }

    Network::ClientCommandMsg cmd_to_send;
    cmd_to_send.command_name = command_name_lower;
    cmd_to_send.args = original_args;
    // Nothing above fills selected_entity_ids, so every name in UNIT_COMMANDS ends here with a log
    // row.
    if (isUnitCommand(command_name_lower) && cmd_to_send.selected_entity_ids.empty()) {
        commandLine_.addLogEntry("Client", "No units selected for command: " + command_name_lower);
        return;
    }

    std::string full_message_to_send;
    try {
        full_message_to_send = Network::encodePayload(NetworkMsgType::C2S_CLIENT_COMMAND, cmd_to_send);
    } catch (const std::exception& e) {
        logLine(std::cerr, "Client Error: Failed to serialize ClientCommandMsg: ", e.what());
        commandLine_.addLogEntry("Error", "Failed to send command (serialization).");
        return;
    }
    client_send_to_server(full_message_to_send);
    // The watch must be given the same clock here, in answerReceived and in dueInMs:
    // reconnectClockMs adds an offset to SDL's ticks, so a raw tick count would not compare with
    // it.
    answerWatch_.commandSent(reconnectClockMs());

    std::string args_str_for_log;
    for (const auto& arg : original_args) args_str_for_log += arg + ' ';
    // Removes the space left after the last argument: "3 4 " becomes "3 4". The check is needed
    // because pop_back on an empty string is undefined.
    if (!args_str_for_log.empty()) args_str_for_log.pop_back();
    std::string logged_command = ">" + command_name_lower;
    if (!args_str_for_log.empty()) logged_command += " " + args_str_for_log;
    if (!echo.empty()) logged_command = ">" + echo;
    commandLine_.addLogEntry(logged_command, "Command sent.");
}

// Takes in what the connection has, applies it in arrival order, and only then writes a held end
// row, so that the row about the lost connection follows the rows of its last payloads.
void Game::client_process_incoming_messages() {
    pollConnection();
    std::deque<std::string> current_batch;
    // The batch is taken out first because applying a payload can reach code that reads inbound_:
    // a kick runs applyEnd, which would hold back an end row if the queue still had entries. The
    // strings also stay alive while receivePayload views them.
    current_batch.swap(inbound_);
    for (const std::string& payload : current_batch) receivePayload(payload);
    writeHeldEndRow();
    runAutomationFrame();
}

void Game::runAutomationFrame() {
    const ClientGameState state = client_current_game_state_;
    // Told before tick, so the tick already works with this frame's state, including a
    // disconnection that the payloads just caused.
    automation_.desktop(state == IN_LOBBY || state == LOADING_MAP || state == IN_GAME);
    automation_.tick();
    commandLine_.runAutomationSends(this);
}

// The dispatcher finishes the whole payload before the first event is applied, so handlers that
// read members such as myPlayer or systems see them as the full payload left them.
void Game::receivePayload(std::string_view payload) {
    std::vector<InboundEvent> events;
    dispatcher_.dispatch(payload, events);
    for (InboundEvent& event : events) applyInboundEvent(event);
}

// What each change means for the rest of the client: rows, sounds, the views to redraw, the
// navigator, the names Tab offers, the lobby state.
void Game::applyInboundEvent(InboundEvent& event) {
    // std::visit needs a call operator for each kind of event, which is why LocationChanged has an
    // empty one. A new kind needs its own here or the visit does not compile.
    struct Apply {
        Game& g;
        void operator()(const Inbound::PlayerAssigned&) {
            g.markViewsDirty(VIEW_CAMERA);
            g.markInLobby(false);
        }
        void operator()(const Inbound::Welcomed&) {
            g.markViewsDirty(VIEW_CAMERA);
            g.markInLobby(true);
        }
        void operator()(const Inbound::Row& row) { g.addServerRow(row.command, row.output); }
        void operator()(const Inbound::Answer& answer) {
            g.answerWatch_.answerReceived(g.reconnectClockMs());
            g.audioManager_.playSoundEffect(answer.ack.success ? "command_ack_positive" : "command_ack_negative", 0, -1);
            g.navigation_.answered(answer.ack.original_command_name, answer.ack.success, answer.ack.status_message, g.place());
        }
        void operator()(const Inbound::Chat& chat) {
            // Any chat line counts as an answer for the watch, whoever sent it, just as a command
            // acknowledgement does.
            g.answerWatch_.answerReceived(g.reconnectClockMs());
            g.addChatRow(chat.line);
            g.commandLine_.addPlayerName(chat.line.sender_name);
        }
        void operator()(const Inbound::Kick& kick) {
            g.speechKicked_ = true;
            // Offered to automation only: the disconnected screen shows the reason.
            g.rowStream_.push(Console::StreamRow{"Kicked", kick.reason, Console::RowKind::Other, true, false, false, false, std::nullopt});
            // Must come before handleDisconnection, which calls ended again through applyEnd, but
            // without a reason.
            g.navigation_.ended(kick.reason, g.place());
            // The Kicked reason makes applyEnd write a row even if the connection had already
            // ended, and makes writeHeldEndRow drop the row it held.
            g.handleDisconnection(kick.reason, Settings::EndReason::Kicked);
        }
        void operator()(const Inbound::PlayerRecord& record) {
            // Only the player's own record updates names, navigation and automation; another
            // player's record just has the views redrawn.
            if (record.you) {
                g.commandLine_.addPlayerName(g.myPlayer.name);
                g.chat_.setServerName(g.myPlayer.name);
                g.navigationLocated();
                g.automation_.player(g.myPlayer);
            }
            g.markViewsDirty(VIEW_CAMERA | VIEW_SYSTEM_MAP);
        }
        void operator()(const Inbound::LocationChanged&) {}
        void operator()(const Inbound::MapData&) {
            g.markViewsDirty(VIEW_UNIVERSE_MAP);
            g.commandLine_.setSystems(g.systems);
            g.navigation_.setUniverse(g.systems);
        }
        void operator()(const Inbound::SystemData&) {
            g.markViewsDirty(VIEW_SYSTEM_MAP | VIEW_UNIVERSE_MAP);
            g.commandLine_.setSystemSites(g.current_system.sites);
        }
        void operator()(const Inbound::SiteData&) {
            g.markViewsDirty(VIEW_CAMERA);
            g.commandLine_.setSiteObjects(g.current_site.objects);
        }
    };
    std::visit(Apply{*this}, event);
}

}  // namespace ROZUdeduz::Core
