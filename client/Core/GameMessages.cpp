// Requests to the server and the handling of every server message.
#include <algorithm>
#include <exception>
#include <iostream>
#include <sstream>
#include <string_view>
#include <utility>

#include "Console/LogEscape.h"
#include "Console/LogLine.h"
#include "Core/Game.h"
#include "shared/NetworkMessageTypes.h"
#include "shared/TextArchive.h"

namespace ROZUdeduz::Core {

using Console::escapeForLog;
using Console::logLine;

using Network::ArchiveError;
using Network::NetworkMsgType;
using Network::TextIArchive;

namespace {

// Commands that act on selected entities. The client keeps no selection, so they are refused here.
constexpr std::string_view UNIT_COMMANDS[] = {"move", "mov", "build", "bld", "attack", "atk", "halt", "hlt"};

constexpr std::size_t SNIPPET_LENGTH = 50;

bool isUnitCommand(const std::string& name) {
    return std::find(std::begin(UNIT_COMMANDS), std::end(UNIT_COMMANDS), name) != std::end(UNIT_COMMANDS);
}

}  // namespace

// A connection that has already ended (its last payloads are applied while disconnected) is not
// taken back to the lobby.
void Game::markInLobby(bool welcomed) {
    if (client_current_game_state_ == DISCONNECTED) return;
    isInLobby_ = true;
    if (welcomed) {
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

void Game::client_package_and_send_command(const std::string& command_name_lower, const std::vector<std::string>& original_args,
                                           const std::string& echo) {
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
    answerWatch_.commandSent(reconnectClockMs());

    std::string args_str_for_log;
    for (const auto& arg : original_args) args_str_for_log += arg + ' ';
    if (!args_str_for_log.empty()) args_str_for_log.pop_back();
    std::string logged_command = ">" + command_name_lower;
    if (!args_str_for_log.empty()) logged_command += " " + args_str_for_log;
    if (!echo.empty()) logged_command = ">" + echo;
    commandLine_.addLogEntry(logged_command, "Command sent.");
}

void Game::client_process_incoming_messages() {
    pollConnection();
    std::deque<std::string> current_batch;
    current_batch.swap(inbound_);

    for (const std::string& full_msg_content_from_asio : current_batch) {
        if (full_msg_content_from_asio.empty()) {
            logLine(std::cerr, "Client: Received message too short to contain a Type ID. Length: ", full_msg_content_from_asio.size());
            continue;
        }
        const auto msg_type_id = static_cast<uint8_t>(full_msg_content_from_asio[0]);
        const std::string_view serialized_payload_data = std::string_view(full_msg_content_from_asio).substr(1);
        const unsigned type_number = msg_type_id;

        try {
            TextIArchive ia(serialized_payload_data);
            // A record equal to the one applied just before changes nothing on screen (the server
            // repeats it while ships are about); any other message may change what it set.
            if (static_cast<NetworkMsgType>(msg_type_id) != NetworkMsgType::S2C_PLAYER_INFO) lastPlayerInfo_.reset();
            switch (static_cast<NetworkMsgType>(msg_type_id)) {
                case NetworkMsgType::S2C_ASSIGN_PLAYER_ID: {
                    Network::AssignPlayerIdMsg msg;
                    msg.playerId = -1;
                    ia >> msg;
                    myPlayerId_ = msg.playerId;
                    markViewsDirty(VIEW_CAMERA);
                    logLine(std::cout, "Client: Assigned Player ID (Boost.Archive): ", myPlayerId_);
                    markInLobby(false);
                    break;
                }
                case NetworkMsgType::S2C_LOBBY_WELCOME: {
                    Network::LobbyWelcomeMsg msg;
                    ia >> msg;
                    if (myPlayerId_ != -1 && myPlayerId_ != msg.your_id) {
                        logLine(std::cerr, "Client Warning: LOBBY_WELCOME 'yourId' (", msg.your_id, ") mismatches previously assigned ID (",
                                myPlayerId_, ").");
                    }
                    myPlayerId_ = msg.your_id;
                    markViewsDirty(VIEW_CAMERA);
                    lobbyMaxPlayers_ = msg.max_players;
                    const std::string& welcomeText = msg.welcome_message;
                    logLine(std::cout, "Client: LOBBY_WELCOME - My ID: ", myPlayerId_, ", Max Players: ", lobbyMaxPlayers_, ", Msg: [",
                            escapeForLog(welcomeText), "]");
                    addServerRow("Server", welcomeText);
                    markInLobby(true);
                    break;
                }
                case NetworkMsgType::S2C_COMMAND_ACK: {
                    Network::CommandAckMsg msg;
                    ia >> msg;
                    const std::string log_prefix = msg.success ? "[*]" : "[ ]";
                    const std::string full_log_message =
                        "[" + commandLine_.typedName(msg.original_command_name) + "]: " + msg.status_message;
                    logLine(std::cout, "Client: ", log_prefix, " for '", escapeForLog(msg.original_command_name),
                            "' - Success: ", (msg.success ? 1 : 0), ", Status: ", escapeForLog(msg.status_message));
                    answerWatch_.answerReceived(reconnectClockMs());
                    addServerRow(log_prefix, full_log_message);
                    audioManager_.playSoundEffect(msg.success ? "command_ack_positive" : "command_ack_negative", 0, -1);
                    navigation_.answered(msg.original_command_name, msg.success, msg.status_message, place());
                    break;
                }
                case NetworkMsgType::S2C_CHAT_BROADCAST: {
                    Network::ServerChatBroadcastMsg msg;
                    ia >> msg;
                    const std::string& display_name = msg.sender_name;
                    logLine(std::cout, "Client Chat RCV: [", escapeForLog(display_name), "]: ", escapeForLog(msg.text));
                    answerWatch_.answerReceived(reconnectClockMs());
                    addChatRow(msg);
                    commandLine_.addPlayerName(display_name);
                    break;
                }
                case NetworkMsgType::S2C_CLIENT_KICKED: {
                    Network::ClientKickedMsg msg;
                    ia >> msg;
                    logLine(std::cout, "Client: Kicked from server. Reason: ", escapeForLog(msg.message));
                    speechKicked_ = true;
                    commandLine_.addServerRow("Kicked", msg.message, Console::RowKind::Other, false);
                    navigation_.ended(msg.message, place());
                    handleDisconnection(msg.message, Settings::EndReason::Kicked);
                    break;
                }
                case NetworkMsgType::S2C_PLAYER_INFO: {
                    Network::PlayerNetInfo info;
                    ia >> info;
                    if (lastPlayerInfo_ == info) {
                        ++unchangedPayloads_;
                        break;
                    }
                    lastPlayerInfo_ = info;
                    if (info.you) {
                        myPlayer.name = std::move(info.name);
                        myPlayer.system = std::move(info.system);
                        myPlayer.proximity = std::move(info.proximity);
                        myPlayer.combat_xp = info.combat_xp;
                        myPlayer.explore_xp = info.explore_xp;
                        myPlayer.mining_xp = info.mining_xp;
                        myPlayer.processing_xp = info.processing_xp;
                        myPlayer.research_xp = info.research_xp;
                        myPlayer.archaeology_xp = info.archaeology_xp;
                        myPlayer.influence_xp = info.influence_xp;
                        myPlayer.diplomacy_xp = info.diplomacy_xp;
                        myPlayer.trade_xp = info.trade_xp;
                        myPlayer.illegal_trade_xp = info.trade_illegal_xp;
                        myPlayer.grid_location = {info.grid_x, info.grid_y};
                        myPlayer.site_location = {info.site_x, info.site_y};
                        commandLine_.addPlayerName(myPlayer.name);
                        chat_.setServerName(myPlayer.name);
                        navigationLocated();
                    }
                    site_entities = std::move(info.site_entities);
                    markViewsDirty(VIEW_CAMERA | VIEW_SYSTEM_MAP);
                    break;
                }
                case NetworkMsgType::S2C_MAP_DATA: {
                    Network::MapDataPayload map;
                    ia >> map;
                    logLine(std::cout, "Client: Received map data with ", map.systems.size(), " systems.");
                    systems = std::move(map.systems);
                    markViewsDirty(VIEW_UNIVERSE_MAP);
                    commandLine_.setSystems(systems);
                    navigation_.setUniverse(systems);
                    break;
                }
                case NetworkMsgType::S2C_SYSTEM_DATA: {
                    SystemDataPayload system;
                    ia >> system;
                    current_system.sites = std::move(system.sites);
                    current_system.x = system.x;
                    current_system.y = system.y;
                    markViewsDirty(VIEW_SYSTEM_MAP | VIEW_UNIVERSE_MAP);
                    commandLine_.setSystemSites(current_system.sites);
                    logLine(std::cout, "Client: Recieved system data with ", current_system.sites.size(), " sites.");
                    break;
                }
                case NetworkMsgType::S2C_SITE_DATA: {
                    SiteDataPayload site;
                    ia >> site;
                    const std::size_t received = site.objects.size();
                    current_site.objects = std::move(site.objects);
                    current_site.x = site.x;
                    current_site.y = site.y;
                    markViewsDirty(VIEW_CAMERA);
                    commandLine_.setSiteObjects(current_site.objects);
                    logLine(std::cout, "Client: Recieved site data with ", received, " objects.");
                    break;
                }
                default: logLine(std::cerr, "Client: Received unhandled Boost.Archive message type ID: ", type_number); break;
            }
        } catch (const ArchiveError& e) {
            logLine(std::cerr, "Client: Boost.Archive deserialization error for type ID ", type_number, ". Content snippet: '",
                    escapeForLog(serialized_payload_data.substr(0, SNIPPET_LENGTH)), "' Error: ", e.what());
        } catch (const std::exception& e) {
            logLine(std::cerr, "Client: General error processing message type ID ", type_number, ": ", e.what());
        }
    }
    // Automation's part of the frame: the login and player it follows, its timers and its sends.
    commandLine_.runAutomation(*this);
}

}  // namespace ROZUdeduz::Core
