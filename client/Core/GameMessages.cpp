// Requests to the server and the handling of every server message.
#include "Core/Game.h"

namespace ROZUdeduz::Core {

// Built in the protocol-handling change; these keep the spine linkable.
void Game::send_login_request() {}
void Game::client_package_and_send_command(const std::string&, const std::vector<std::string>&) {}
void Game::client_process_incoming_messages() {
    std::deque<std::string> current_batch;
    {
        std::lock_guard<std::mutex> lock(client_msg_mutex_);
        current_batch.swap(client_received_messages_);
    }
}

}  // namespace ROZUdeduz::Core
