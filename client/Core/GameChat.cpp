// Talk: chat lines and server rows enter the row stream, whose styler has the chat state mark the
// mentions (and keep the chat log); a mention while the window has no focus asks for the player's
// attention.
#include <chrono>

#include "Core/Game.h"

namespace ROZUdeduz::Core {

void Game::addChatRow(const Network::ServerChatBroadcastMsg& msg) {
    const bool own = myPlayerId_ != -1 && msg.sender_player_id == myPlayerId_;
    rowStream_.push(Console::StreamRow{msg.sender_name, msg.text, Console::RowKind::Chat, true, true, false, false, std::nullopt, own});
}

void Game::addServerRow(const std::string& command, const std::string& output) {
    rowStream_.push(Console::StreamRow{command, output, Console::RowKind::Other, true, true, false, false, std::nullopt});
}

// The row stream's styler: chat marks mentions (and keeps chat.log) as each row is handed out.
void Game::markMention(Console::StreamRow& row) {
    if (chat_.markRow(row, std::chrono::system_clock::now(), windowFocused(), SDL_GetTicks()).attention) askForAttention();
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
