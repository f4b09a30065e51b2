// Talk: chat lines and server rows go through the chat state (mentions, the chat log) on their way
// into the command log; a mention while the window has no focus asks for the player's attention.
#include <chrono>

#include "Core/Game.h"

namespace ROZUdeduz::Core {

void Game::addChatRow(const Network::ServerChatBroadcastMsg& msg) {
    const bool own = myPlayerId_ != -1 && msg.sender_player_id == myPlayerId_;
    const Chat::Arrival arrival =
        chat_.chatLine(msg.sender_name, msg.text, own, std::chrono::system_clock::now(), windowFocused(), SDL_GetTicks());
    rowStream_.push(
        Console::StreamRow{msg.sender_name, msg.text, Console::RowKind::Chat, true, true, arrival.mention, false, std::nullopt});
    if (arrival.attention) askForAttention();
}

void Game::addServerRow(const std::string& command, const std::string& output) {
    const Chat::Arrival arrival = chat_.serverRow(output, windowFocused(), SDL_GetTicks());
    rowStream_.push(Console::StreamRow{command, output, Console::RowKind::Other, true, true, arrival.mention, false, std::nullopt});
    if (arrival.attention) askForAttention();
}

bool Game::windowFocused() const {
    if (const std::optional<bool> focused = inputHandler_.windowFocused()) return *focused;
    return window_ && (SDL_GetWindowFlags(window_) & SDL_WINDOW_INPUT_FOCUS) != 0;
}

void Game::windowFocusChanged(bool focused) { chat_.focusChanged(focused); }

// The platform's own way: an urgency hint or a flashing task-bar entry until the window is focused.
void Game::askForAttention() {
    if (window_) SDL_FlashWindow(window_, SDL_FLASH_UNTIL_FOCUSED);
    audioManager_.playSoundEffect("alert", 0, -1);
}

void Game::applyChatSettings() {
    chat_.setWords(settings_.mention_words);
    chat_.setServerRowMentions(settings_.mention_server_rows);
    chat_.log().setOpenOnFirstRow(settings_.chat_open_on_chat);
}

}  // namespace ROZUdeduz::Core
