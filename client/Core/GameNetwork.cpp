// The Game's network thread and connection lifecycle, and the framed TLS session.
#include <chrono>
#include <iostream>
#include <sstream>
#include <utility>

#include "Console/LogLine.h"
#include "Core/Game.h"
#include "Trust/TrustAnchors.h"

namespace ROZUdeduz::Core {

using Console::logLine;

namespace {

// How long a closing session waits for the peer's close_notify before it closes the socket.
constexpr auto SHUTDOWN_TIME_LIMIT = std::chrono::seconds(3);

// The session whose handshake has just completed, while its completion handler runs on this
// thread: the login request submitted from there goes out ahead of the frames held meanwhile.
thread_local const AsioSession* t_opening_session = nullptr;

struct OpeningScope {
    explicit OpeningScope(const AsioSession* session) { t_opening_session = session; }
    ~OpeningScope() { t_opening_session = nullptr; }
    OpeningScope(const OpeningScope&) = delete;
    OpeningScope& operator=(const OpeningScope&) = delete;
};

// The 4-byte big-endian length, then the payload, in one contiguous string.
std::string makeFrame(const std::string& payload) {
    const auto n = static_cast<uint32_t>(payload.size());
    const char msg_len_net_order[4] = {static_cast<char>(n >> 24), static_cast<char>(n >> 16), static_cast<char>(n >> 8),
                                       static_cast<char>(n)};
    std::string message_to_send_on_wire;
    message_to_send_on_wire.reserve(payload.size() + 4);
    message_to_send_on_wire.append(msg_len_net_order, 4);
    message_to_send_on_wire.append(payload);
    return message_to_send_on_wire;
}

bool isIpLiteral(const std::string& host) {
    boost::system::error_code ec;
    boost::asio::ip::make_address(host, ec);
    return !ec;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Connection state shared with the network thread.

void Game::transitionToState(ClientGameState newState) {
    {
        std::lock_guard<std::mutex> lock(connection_mutex_);
        if (client_current_game_state_ == newState) return;
        client_current_game_state_ = newState;
    }
    wakeMainLoop();  // the new screen shows at once even while the loop waits
}

ClientGameState Game::getClientGameState() const {
    std::lock_guard<std::mutex> lock(connection_mutex_);
    return client_current_game_state_;
}

std::string Game::getConnectionStatusMessage() const {
    std::lock_guard<std::mutex> lock(connection_mutex_);
    return connection_status_message_;
}

void Game::setConnectionStatusMessage(std::string message) {
    {
        std::lock_guard<std::mutex> lock(connection_mutex_);
        if (connection_status_message_ == message) return;
        connection_status_message_ = std::move(message);
    }
    wakeMainLoop();
}

std::string Game::getDisconnectMessage() const {
    std::lock_guard<std::mutex> lock(connection_mutex_);
    return disconnect_message;
}

void Game::updateConnecting() {
    const std::shared_ptr<AsioSession> session = currentSession();
    if (!session || !session->is_open()) return;
    client_process_incoming_messages();
    bool entered = false;
    {
        // A payload drained above (a kick) or the network thread may have ended this connection
        // meanwhile: that outcome stands.
        std::lock_guard<std::mutex> lock(connection_mutex_);
        if (client_session_ == session && client_current_game_state_ != DISCONNECTED) {
            client_current_game_state_ = IN_LOBBY;
            entered = true;
        }
    }
    if (entered) logLine(std::cout, "Client: Transitioning to IN_LOBBY state.");
}

// ---------------------------------------------------------------------------------------------
// TLS set-up, the network thread, connecting.

bool Game::initAsioNetworking() {
    tls_initialised_ = true;
    bool ok = true;
    // Peer verification is switched on before anything that can fail, so that a failed set-up
    // leaves a client that trusts nothing rather than one that verifies nothing.
    try {
        ssl_context_.set_verify_mode(boost::asio::ssl::verify_peer);
    } catch (const std::exception& e) {
        logLine(std::cerr, "Asio Networking Init Error: ", e.what());
        ok = false;
    }
    // Read by the client itself, so that a FIFO or a device in the file's place never blocks it.
    if (std::string error; !Trust::loadTrustAnchors(ssl_context_.native_handle(), trust_anchors_path_, error)) {
        logLine(std::cerr, "Asio Networking Init Error: ", error);
        ok = false;
    }
    return ok;
}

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
    beginConnectionAttempt();
}

// One connection attempt with the credentials held: a login, or a try of a reconnect series.
void Game::beginConnectionAttempt() {
    trustPrompt_.dismiss();
    transitionToState(CONNECTING);
    setConnectionStatusMessage("Initializing network...");
    if (!tls_initialised_) initAsioNetworking();

    // A running thread is replaced at every login; so is one that is finishing on its own.
    const bool restartThread = !io_thread_should_run_ || io_thread_.joinable();
    if (restartThread && io_thread_.joinable()) stopAsioThread();
    {
        // Payloads of an earlier connection (a kick that arrived just before the close) must not
        // reach this one. No network thread runs here.
        std::lock_guard<std::mutex> lock(client_msg_mutex_);
        client_received_messages_.clear();
    }
    if (restartThread) startAsioThread();
    client_connect(username.data(), password.data());
}

void Game::startAsioThread() {
    logLine(std::cout, "Client: Starting Asio I/O thread...");
    io_thread_should_run_ = true;
    if (io_context_.stopped()) io_context_.restart();
    ++loop_generation_;
    work_guard_ = std::make_unique<boost::asio::executor_work_guard<boost::asio::io_context::executor_type>>(io_context_.get_executor());
    io_thread_ = std::thread([this] {
        logLine(std::cout, "Client: Asio I/O thread started. TID: ", std::this_thread::get_id());
        try {
            io_context_.run();
        } catch (const std::exception& e) {
            logLine(std::cerr, "Client: Asio I/O thread exception: ", e.what());
        }
        logLine(std::cout, "Client: io_context_.run() has returned. Asio I/O thread finishing. TID: ", std::this_thread::get_id());
        io_thread_should_run_ = false;
    });
}

void Game::stopAsioThread() {
    logLine(std::cout, "Client: Attempting to stop Asio I/O thread...");
    if (work_guard_) {
        logLine(std::cout, "Client: Resetting Asio work_guard.");
        work_guard_->reset();
        work_guard_.reset();
    }
    if (!io_context_.stopped()) {
        logLine(std::cout, "Client: Posting stop to io_context.");
        // Only the loop it was meant for: if no thread runs the loop now, the request stays
        // queued and must not stop the next thread.
        boost::asio::post(io_context_, [this, generation = loop_generation_.load()] {
            if (generation == loop_generation_.load() && !io_context_.stopped()) io_context_.stop();
        });
    } else {
        logLine(std::cout, "Client: io_context already stopped.");
    }
    io_thread_should_run_ = false;
    if (io_thread_.joinable()) {
        logLine(std::cout, "Client: Joining Asio I/O thread...");
        io_thread_.join();
        logLine(std::cout, "Client: Asio I/O thread joined.");
    } else {
        logLine(std::cout, "Client: Asio I/O thread was not joinable (already joined, never started, or exited due to error).");
    }
    if (io_context_.stopped()) {
        logLine(std::cout, "Client: Resetting (restarting) stopped io_context.");
        io_context_.restart();
    }
}

void Game::client_connect(char* /*username*/, char* /*password*/) {
    if (io_context_.stopped()) {
        logLine(std::cout, "Client (client_connect): io_context was stopped, resetting.");
        io_context_.restart();
    }
    logLine(std::cout, "Client (client_connect): Attempting to resolve and connect to ", targetServerIp_, ":", serverPort_);
    setConnectionStatusMessage("Resolving host...");
    try {
        boost::asio::ip::tcp::resolver resolver(io_context_);
        const auto endpoints = resolver.resolve(targetServerIp_, std::to_string(serverPort_));

        ssl_socket stream(io_context_, ssl_context_);
        // The chain must lead to our trust anchors and name the host we asked for, or be the
        // certificate known_servers pins for this server (ServerTrust decides). Host names are
        // also sent as SNI (address literals are not allowed there).
        std::shared_ptr<Trust::ServerTrust> trust = trustPrompt_.beginAttempt(targetServerIp_, serverPort_);
        std::string trustError;
        if (!trust->install(stream.native_handle(), trustError)) throw std::runtime_error("certificate check: " + trustError);
        if (!isIpLiteral(targetServerIp_) && SSL_set_tlsext_host_name(stream.native_handle(), targetServerIp_.c_str()) != 1) {
            throw boost::system::system_error(
                boost::system::error_code(static_cast<int>(::ERR_get_error()), boost::asio::error::get_ssl_category()),
                "set SNI host name");
        }
        auto session = std::make_shared<AsioSession>(std::move(stream), *this, true);
        session->trust_ = std::move(trust);

        std::shared_ptr<AsioSession> previous;
        {
            std::lock_guard<std::mutex> lock(connection_mutex_);
            previous = std::exchange(client_session_, session);
            connection_status_message_ = "Connecting...";
            sessionReachedDesktop_ = false;
        }
        // A session replaced without a disconnection still holds its connection: close it.
        if (previous && previous->is_open()) previous->do_close();
        previous.reset();

        auto& socket_layer = session->get_ssl_socket().lowest_layer();
        session->open_ = true;
        boost::asio::async_connect(socket_layer, endpoints,
                                   [this, session](const boost::system::error_code& ec, const boost::asio::ip::tcp::endpoint&) {
                                       onConnectComplete(session, ec);
                                   });
    } catch (const std::exception& e) {
        logLine(std::cerr, "Client (client_connect): Exception during connect setup: ", e.what());
        setConnectionStatusMessage(std::string("Connection Error: ") + e.what());
        handleDisconnection("Failed to connect.", Settings::EndReason::ResolveFailed);
    }
}

void Game::onConnectComplete(const std::shared_ptr<AsioSession>& session, const boost::system::error_code& ec) {
    if (!ec) {
        {
            std::lock_guard<std::mutex> lock(connection_mutex_);
            if (client_session_ != session) return;  // dropped while connecting
            connection_status_message_ = "Connected! Waiting for server data...";
            isInLobby_ = false;
        }
        logLine(std::cout, "Client: Successfully connected/reconnected to server.");
        session->start();
        return;
    }
    session->open_ = false;
    {
        std::lock_guard<std::mutex> lock(connection_mutex_);
        if (client_session_ != session) return;
        connection_status_message_ = "Connection Failed: " + ec.message();
        client_session_.reset();
    }
    logLine(std::cerr, "Client: Connect/Reconnect attempt failed: ", ec.message());
    disconnectFrom(nullptr, "Could not connect to " + targetServerIp_ + ":" + std::to_string(serverPort_) + ": " + ec.message() + ".",
                   Settings::EndReason::ConnectFailed);
}

// ---------------------------------------------------------------------------------------------
// Disconnecting, receiving, sending.

void Game::handleDisconnection(std::string message, Settings::EndReason reason) { disconnectFrom(nullptr, std::move(message), reason); }

void Game::disconnectFrom(const AsioSession* origin, std::string message, Settings::EndReason reason) {
    std::shared_ptr<AsioSession> dropped;
    {
        std::lock_guard<std::mutex> lock(connection_mutex_);
        // A session that was already dropped (logout, kick, a newer login) reports its own end
        // late; the reason given when it was dropped stays.
        if (origin && client_session_.get() != origin) return;
        const bool keepStatus = client_current_game_state_ == DISCONNECTED && !connection_status_message_.empty() &&
                                connection_status_message_ != "Disconnected.";
        if (!keepStatus) connection_status_message_ = "Disconnected.";
        dropped = std::move(client_session_);
        client_session_.reset();
        disconnect_message = std::move(message);
        // The reconnect rules look at the last end only: a kick drained after a lost connection wins.
        pendingEnd_ = ConnectionEnd{reason, sessionReachedDesktop_};
        sessionReachedDesktop_ = false;
        client_current_game_state_ = DISCONNECTED;
        isInLobby_ = false;
        gameStarted_ = false;
    }
    logLine(std::cout, "Client: handleDisconnection called.");
    if (dropped) {
        if (dropped->is_open()) dropped->do_close();
        logLine(std::cout, "Client: resetting asio session.");
        dropped.reset();
    }
    logLine(std::cout, "Client: Disconnected");
    wakeMainLoop();
}

void Game::enqueue_client_message(std::string&& msg) {
    bool wasEmpty = false;
    {
        std::lock_guard<std::mutex> lock(client_msg_mutex_);
        wasEmpty = client_received_messages_.empty();
        client_received_messages_.push_back(std::move(msg));
    }
    presentTrace_.payloadQueued();
    inboundArrivals_.fetch_add(1);
    // The waiting main loop wakes for the first payload of a batch; it drains the whole queue.
    if (wasEmpty) wakeMainLoop();
}

void Game::deliverFrom(const AsioSession* origin, std::string&& payload) {
    {
        std::lock_guard<std::mutex> lock(connection_mutex_);
        if (client_session_.get() != origin) return;  // a closed connection's last frames
    }
    enqueue_client_message(std::move(payload));
}

// A write that failed ends the connection as a failed read does: the reason, the close, the
// wake-up, and the reconnect rules of a lost connection.
void Game::writeFailedOn(const AsioSession* origin) {
    disconnectFrom(origin, "Connection to server lost.", Settings::EndReason::WriteError);
}

void Game::client_send_to_server(const std::string& message) {
    if (const std::shared_ptr<AsioSession> session = currentSession()) {
        session->write(message);
    } else {
        logLine(std::cerr, "Client: Not connected, cannot send message.");
    }
}

// ---------------------------------------------------------------------------------------------
// AsioSession: one TLS connection; every operation on the stream runs on the network thread.

AsioSession::AsioSession(ssl_socket socket, Game& game, bool is_client_session)
    : ssl_socket_(std::move(socket)), game_ref_(game), is_client_session_(is_client_session), shutdown_timer_(ssl_socket_.get_executor()) {}

void AsioSession::start() {
    auto self = shared_from_this();
    ssl_socket_.async_handshake(
        is_client_session_ ? boost::asio::ssl::stream_base::client : boost::asio::ssl::stream_base::server,
        [self](const boost::system::error_code& ec) {
            if (ec) {
                logLine(std::cerr, self->label(), ": SSL Handshake failed: ", ec.message());
                self->game_ref_.disconnectFrom(self.get(), "SSL handshake failed.", Settings::EndReason::TlsFailure);
                return;
            }
            if (self->closing_) return;
            // The check decides inside the handshake; a handshake that completed
            // without it (never expected) sends nothing either.
            if (self->trust_ && !self->trust_->trusted()) {
                logLine(std::cerr, self->label(), ": SSL Handshake failed: the server's certificate was not checked");
                self->game_ref_.disconnectFrom(self.get(), "SSL handshake failed.", Settings::EndReason::CertificateRejected);
                return;
            }
            {
                const OpeningScope opening(self.get());
                self->game_ref_.send_login_request();
            }
            self->handshake_done_ = true;
            self->opening_frames_ = 0;
            // The login request first, then what was held during the handshake.
            if (!self->write_msgs_.empty()) self->do_write();
            self->do_read();
        });
}

void AsioSession::do_read() {
    auto self = shared_from_this();
    if (read_state_ == READING_LENGTH) {
        read_buffer_internal_.assign(4, 0);
        boost::asio::async_read(
            ssl_socket_, boost::asio::buffer(read_buffer_internal_), [self](const boost::system::error_code& ec, std::size_t length_read) {
                if (ec || length_read != 4) {
                    self->handle_read_error(ec);
                    return;
                }
                const auto* b = reinterpret_cast<const unsigned char*>(self->read_buffer_internal_.data());
                const uint32_t n = (uint32_t{b[0]} << 24) | (uint32_t{b[1]} << 16) | (uint32_t{b[2]} << 8) | uint32_t{b[3]};
                self->incoming_msg_payload_length_ = n;
                if (n == 0 || n >= MAX_ALLOWED_MSG_SIZE) {
                    logLine(std::cerr, self->label(), ": Invalid incoming message length: ", n);
                    self->handle_read_error(boost::asio::error::invalid_argument);
                    return;
                }
                self->read_state_ = READING_PAYLOAD;
                self->read_buffer_internal_.assign(n, 0);
                self->do_read();
            });
    } else {
        boost::asio::async_read(ssl_socket_, boost::asio::buffer(read_buffer_internal_.data(), incoming_msg_payload_length_),
                                [self](const boost::system::error_code& ec, std::size_t length_read) {
                                    if (ec || length_read != self->incoming_msg_payload_length_) {
                                        self->handle_read_error(ec);
                                        return;
                                    }
                                    self->process_raw_message(self->read_buffer_internal_.data(), length_read);
                                    self->read_state_ = READING_LENGTH;
                                    self->incoming_msg_payload_length_ = 0;
                                    self->read_buffer_internal_.clear();
                                    self->do_read();
                                });
    }
}

void AsioSession::process_raw_message(const char* data, std::size_t length) { game_ref_.deliverFrom(this, std::string(data, length)); }

void AsioSession::handle_read_error(const boost::system::error_code& ec) {
    Settings::EndReason reason = Settings::EndReason::ReadError;
    if (ec == boost::asio::error::eof || ec == boost::asio::ssl::error::stream_truncated) {
        logLine(std::cout, label(), ": Connection closed by peer.");
        reason = Settings::EndReason::PeerClosed;
    } else if (ec != boost::asio::error::operation_aborted) {
        logLine(std::cerr, label(), ": Read error: ", ec.message());
        if (ec == boost::asio::error::connection_reset) reason = Settings::EndReason::Reset;
    }
    game_ref_.disconnectFrom(this, "Connection to server lost.", reason);
}

void AsioSession::write(const std::string& full_message_data) {
    if (t_opening_session == this) {
        // Called from this session's handshake completion (the login request), on the network
        // thread, before any write has started: queued at once, ahead of the held frames.
        write_msgs_.insert(write_msgs_.begin() + static_cast<std::ptrdiff_t>(opening_frames_++), makeFrame(full_message_data));
        return;
    }
    auto self = shared_from_this();
    boost::asio::post(ssl_socket_.get_executor(), [self, payload = full_message_data] {
        // After the handshake a non-empty queue means a write in flight (or a failed one at the head).
        const bool write_in_progress = !self->write_msgs_.empty();
        self->write_msgs_.push_back(makeFrame(payload));
        if (!write_in_progress && self->handshake_done_ && !self->closing_) self->do_write();
    });
}

void AsioSession::do_write() {
    auto self = shared_from_this();
    boost::asio::async_write(ssl_socket_, boost::asio::buffer(write_msgs_.front()),
                             [self](const boost::system::error_code& ec, std::size_t) {
                                 if (ec) {
                                     // The failed frame stays at the head: this session sends nothing more.
                                     logLine(std::cerr, self->label(), ": Write error: ", ec.message());
                                     self->game_ref_.writeFailedOn(self.get());
                                     return;
                                 }
                                 self->write_msgs_.pop_front();
                                 if (!self->write_msgs_.empty() && !self->closing_) self->do_write();
                             });
}

void AsioSession::do_close() {
    auto self = shared_from_this();
    boost::asio::post(ssl_socket_.get_executor(), [self] { self->begin_close(); });
}

void AsioSession::begin_close() {
    if (closing_) return;
    closing_ = true;
    auto self = shared_from_this();
    shutdown_timer_.expires_after(SHUTDOWN_TIME_LIMIT);
    shutdown_timer_.async_wait([self](const boost::system::error_code& ec) {
        if (ec != boost::asio::error::operation_aborted) self->close_socket();  // no close_notify came back
    });
    ssl_socket_.async_shutdown([self](const boost::system::error_code&) {
        self->shutdown_timer_.cancel();
        self->close_socket();
    });
}

void AsioSession::close_socket() {
    boost::system::error_code close_ec;
    ssl_socket_.lowest_layer().close(close_ec);
    open_ = false;
}

bool AsioSession::is_open() const { return open_.load(); }

ssl_socket& AsioSession::get_ssl_socket() { return ssl_socket_; }

}  // namespace ROZUdeduz::Core
