#include "Net/AsioSession.h"

#include <chrono>
#include <iostream>
#include <utility>

#include "Console/LogLine.h"
#include "Trust/ServerTrust.h"

namespace ROZUdeduz::Net {

using Console::logLine;
using Settings::EndReason;

namespace {

constexpr const char* LABEL = "Client";

// How long a closing session waits for the peer's close_notify before it closes the socket.
constexpr auto SHUTDOWN_TIME_LIMIT = std::chrono::seconds(3);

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

}  // namespace

AsioSession::AsioSession(ssl_socket socket, const SessionReports& reports, std::shared_ptr<Trust::ServerTrust> trust,
                         std::optional<std::string> login)
    : ssl_socket_(std::move(socket)),
      reports_(reports),
      trust_(std::move(trust)),
      login_(std::move(login)),
      shutdown_timer_(ssl_socket_.get_executor()) {}

void AsioSession::start() {
    auto self = shared_from_this();
    ssl_socket_.async_handshake(boost::asio::ssl::stream_base::client, [self](const boost::system::error_code& ec) {
        if (ec) {
            logLine(std::cerr, LABEL, ": SSL Handshake failed: ", ec.message());
            self->reports_.ended(self.get(), "SSL handshake failed.", EndReason::TlsFailure);
            return;
        }
        if (self->closing_) return;
        // The check decides inside the handshake; a handshake that completed without it (never
        // expected) sends nothing either.
        if (self->trust_ && !self->trust_->trusted()) {
            logLine(std::cerr, LABEL, ": SSL Handshake failed: the server's certificate was not checked");
            self->reports_.ended(self.get(), "SSL handshake failed.", EndReason::CertificateRejected);
            return;
        }
        self->handshake_done_ = true;
        // The login request first (once per session), then what was held during the handshake.
        if (auto login = std::exchange(self->login_, std::nullopt)) self->write_msgs_.push_front(makeFrame(*login));
        self->reports_.secured(self.get());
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
                    logLine(std::cerr, LABEL, ": Invalid incoming message length: ", n);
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

void AsioSession::process_raw_message(const char* data, std::size_t length) { reports_.payload(this, std::string(data, length)); }

void AsioSession::handle_read_error(const boost::system::error_code& ec) {
    EndReason reason = EndReason::ReadError;
    if (ec == boost::asio::error::eof || ec == boost::asio::ssl::error::stream_truncated) {
        logLine(std::cout, LABEL, ": Connection closed by peer.");
        reason = EndReason::PeerClosed;
    } else if (ec != boost::asio::error::operation_aborted) {
        logLine(std::cerr, LABEL, ": Read error: ", ec.message());
        if (ec == boost::asio::error::connection_reset) reason = EndReason::Reset;
    }
    reports_.ended(this, "Connection to server lost.", reason);
}

void AsioSession::write(const std::string& full_message_data) {
    auto self = shared_from_this();
    boost::asio::post(ssl_socket_.get_executor(), [self, payload = full_message_data] {
        // After the handshake a non-empty queue means a write in flight (or a failed one at the head).
        const bool write_in_progress = !self->write_msgs_.empty();
        self->write_msgs_.push_back(makeFrame(payload));
        if (!write_in_progress && self->handshake_done_ && !self->closing_ && !self->write_failed_) self->do_write();
    });
}

void AsioSession::do_write() {
    auto self = shared_from_this();
    boost::asio::async_write(ssl_socket_, boost::asio::buffer(write_msgs_.front()),
                             [self](const boost::system::error_code& ec, std::size_t) {
                                 if (ec) {
                                     // The failed frame stays at the head: this session sends nothing more, and the
                                     // connection ends as after a failed read.
                                     logLine(std::cerr, LABEL, ": Write error: ", ec.message());
                                     self->write_failed_ = true;
                                     self->reports_.ended(self.get(), "Connection to server lost.", EndReason::WriteError);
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

}  // namespace ROZUdeduz::Net
