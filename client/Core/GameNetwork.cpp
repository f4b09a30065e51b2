// The Game's network thread and connection lifecycle.
#include <iostream>

#include "Core/Game.h"

namespace ROZUdeduz::Core {

void Game::transitionToState(ClientGameState newState) { client_current_game_state_ = newState; }

ClientGameState Game::getClientGameState() const { return client_current_game_state_; }

std::string Game::getConnectionStatusMessage() const { return connection_status_message_; }
void Game::setConnectionStatusMessage(std::string message) { connection_status_message_ = std::move(message); }
std::string Game::getDisconnectMessage() const { return disconnect_message; }

void Game::updateConnecting() {
    if (client_session_ && client_session_->is_open()) {
        client_process_incoming_messages();
        client_current_game_state_ = IN_LOBBY;
        std::cout << "Client: Transitioning to IN_LOBBY state." << std::endl;
    }
}

void Game::startAsioThread() {
    std::cout << "Client: Starting Asio I/O thread..." << std::endl;
    io_thread_should_run_ = true;
    if (io_context_.stopped()) io_context_.restart();
    work_guard_ = std::make_unique<boost::asio::executor_work_guard<boost::asio::io_context::executor_type>>(io_context_.get_executor());
    io_thread_ = std::thread([this] {
        std::cout << "Client: Asio I/O thread started. TID: " << std::this_thread::get_id() << std::endl;
        try {
            io_context_.run();
        } catch (const std::exception& e) {
            std::cerr << "Client: Asio I/O thread exception: " << e.what() << std::endl;
        }
        std::cout << "Client: io_context_.run() has returned. Asio I/O thread finishing. TID: " << std::this_thread::get_id() << std::endl;
        io_thread_should_run_ = false;
    });
}

void Game::stopAsioThread() {
    std::cout << "Client: Attempting to stop Asio I/O thread..." << std::endl;
    if (work_guard_) {
        std::cout << "Client: Resetting Asio work_guard." << std::endl;
        work_guard_->reset();
        work_guard_.reset();
    }
    if (!io_context_.stopped()) {
        std::cout << "Client: Posting stop to io_context." << std::endl;
        boost::asio::post(io_context_, [this] {
            if (!io_context_.stopped()) io_context_.stop();
        });
    } else {
        std::cout << "Client: io_context already stopped." << std::endl;
    }
    io_thread_should_run_ = false;
    if (io_thread_.joinable()) {
        std::cout << "Client: Joining Asio I/O thread..." << std::endl;
        io_thread_.join();
        std::cout << "Client: Asio I/O thread joined." << std::endl;
    } else {
        std::cout << "Client: Asio I/O thread was not joinable (already joined, never started, or exited due to error)." << std::endl;
    }
    if (io_context_.stopped()) {
        std::cout << "Client: Resetting (restarting) stopped io_context." << std::endl;
        io_context_.restart();
    }
}

// ---- The connection itself is built in the network layer's own change; these keep the spine linkable.
bool Game::initAsioNetworking() { return false; }
void Game::clientInitiateConnection(char*, char*) {}
void Game::client_connect(char*, char*) {}
void Game::handleDisconnection(std::string message) {
    disconnect_message = std::move(message);
    client_current_game_state_ = DISCONNECTED;
}
void Game::enqueue_client_message(std::string&& msg) {
    std::lock_guard<std::mutex> lock(client_msg_mutex_);
    client_received_messages_.push_back(std::move(msg));
}
void Game::client_send_to_server(const std::string&) { std::cerr << "Client: Not connected, cannot send message." << std::endl; }

AsioSession::AsioSession(ssl_socket socket, Game& game, bool is_client_session)
    : ssl_socket_(std::move(socket)), game_ref_(game), is_client_session_(is_client_session) {}
void AsioSession::start() {}
void AsioSession::write(const std::string&) {}
void AsioSession::do_close() {}
bool AsioSession::is_open() const { return false; }
ssl_socket& AsioSession::get_ssl_socket() { return ssl_socket_; }
void AsioSession::do_read() {}
void AsioSession::do_write() {}
void AsioSession::process_raw_message(const char*, std::size_t) {}
void AsioSession::handle_read_error(const boost::system::error_code&) {}

}  // namespace ROZUdeduz::Core
