#include "Net/AsioSession.h"

#include <chrono>
#include <iostream>
#include <utility>

#include "Console/LogLine.h"
#include "Net/SocketLiveness.h"
#include "Trust/ServerTrust.h"
#include "shared/FrameLimits.h"

namespace ROZUdeduz::Net {

using Console::logLine;
using Network::MAX_FRAME_PAYLOAD;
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

// What TCP reports once keepalive or TCP_USER_TIMEOUT has given up on a connection: the timeout
// itself, or the unreachable error an ICMP message left on the socket meanwhile (on an established
// connection such errors are held back until the timeout, never reported at once).
bool isSilence(const boost::system::error_code& ec) {
    return ec == boost::asio::error::timed_out || ec == boost::asio::error::host_unreachable ||
           ec == boost::asio::error::network_unreachable;
}

std::string noAnswerFor(long long seconds) { return "No answer from the server for " + std::to_string(seconds) + " s."; }

}  // namespace

AsioSession::AsioSession(ssl_socket socket, const SessionReports& reports, std::shared_ptr<Trust::ServerTrust> trust,
                         std::optional<std::string> login, const ConnectionLimits& limits)
    : ssl_socket_(std::move(socket)),
      reports_(reports),
      trust_(std::move(trust)),
      login_(std::move(login)),
      shutdown_timer_(ssl_socket_.get_executor()),
      limits_(limits),
      deadline_(ssl_socket_.get_executor()) {}

void AsioSession::armDeadline(std::chrono::milliseconds after, std::string message, EndReason reason, std::optional<std::string> detail) {
    const uint64_t generation = ++deadline_generation_;
    deadline_.expires_after(after);
    auto self = shared_from_this();
    deadline_.async_wait(
        [self, generation, message = std::move(message), reason, detail = std::move(detail)](const boost::system::error_code& ec) {
            if (ec || generation != self->deadline_generation_ || self->closing_ || self->timedOut_) return;
            self->timedOut_ = true;
            // The operation waiting on the socket completes with an error, which now means nothing more.
            self->close_socket();
            if (message.empty()) return;  // the connect: its completion reports the end
            logLine(std::cerr, LABEL, ": ", message, detail ? " " + *detail : std::string());
            self->reports_.ended(self.get(), message, reason, detail);
        });
}

void AsioSession::cancelDeadline() {
    ++deadline_generation_;
    deadline_.cancel();
}

void AsioSession::startConnectDeadline() { armDeadline(limits_.connect, "", EndReason::ConnectFailed, std::nullopt); }

void AsioSession::start() {
    auto self = shared_from_this();
    cancelDeadline();
    // From here on TCP itself notices a network that has gone silent.
    std::string error;
    const SilenceSettings silence{limits_.keepaliveIdleSeconds, limits_.keepaliveIntervalSeconds, limits_.keepaliveProbes,
                                  limits_.silenceLimitSeconds};
    if (!applySilenceSettings(ssl_socket_.lowest_layer().native_handle(), silence, error))
        logLine(std::cerr, "Client Warning: A silent network may go unnoticed: ", error);
    // A handshake that has not completed in time fails like one the server refused, and is tried
    // again by a reconnect series like a connect that found nobody.
    armDeadline(limits_.handshake, noAnswerFor(wholeSeconds(limits_.handshake)), EndReason::ConnectFailed,
                "The secure connection (TLS handshake) was not completed.");
    ssl_socket_.async_handshake(boost::asio::ssl::stream_base::client, [self](const boost::system::error_code& ec) {
        if (self->timedOut_) return;  // reported when the deadline passed
        if (ec) {
            self->cancelDeadline();
            logLine(std::cerr, LABEL, ": SSL Handshake failed: ", ec.message());
            self->reports_.ended(self.get(), "SSL handshake failed.", EndReason::TlsFailure, std::nullopt);
            return;
        }
        if (self->closing_) return;
        // The check decides inside the handshake; a handshake that completed without it (never
        // expected) sends nothing either.
        if (self->trust_ && !self->trust_->trusted()) {
            self->cancelDeadline();
            logLine(std::cerr, LABEL, ": SSL Handshake failed: the server's certificate was not checked");
            self->reports_.ended(self.get(), "SSL handshake failed.", EndReason::CertificateRejected, std::nullopt);
            return;
        }
        self->handshake_done_ = true;
        // The server answers every login: its first bytes must come in time. A connection that
        // sends no login has nothing to wait for.
        if (self->login_) {
            self->awaiting_answer_ = true;
            self->armDeadline(self->limits_.answer, noAnswerFor(wholeSeconds(self->limits_.answer)), EndReason::ReadError,
                              "The login was not answered.");
        } else {
            self->cancelDeadline();
        }
        // The login request first (once per session), then what was held during the handshake.
        if (auto login = std::exchange(self->login_, std::nullopt)) {
            std::string frame = makeFrame(*login);
            self->queued_bytes_ += frame.size();
            self->write_msgs_.push_front(std::move(frame));
        }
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
                if (self->awaiting_answer_) {  // the server has answered
                    self->awaiting_answer_ = false;
                    self->cancelDeadline();
                }
                const auto* b = reinterpret_cast<const unsigned char*>(self->read_buffer_internal_.data());
                const uint32_t n = (uint32_t{b[0]} << 24) | (uint32_t{b[1]} << 16) | (uint32_t{b[2]} << 8) | uint32_t{b[3]};
                self->incoming_msg_payload_length_ = n;
                if (n == 0 || n > MAX_FRAME_PAYLOAD) {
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

// A network gone silent under an open connection: TCP has given up after the silence limit.
void AsioSession::endForSilence(bool reading, const boost::system::error_code& ec) {
    logLine(std::cerr, LABEL, reading ? ": Read error: " : ": Write error: ", ec.message());
    reports_.ended(this, noAnswerFor(limits_.silenceLimitSeconds), reading ? EndReason::ReadError : EndReason::WriteError, std::nullopt);
}

void AsioSession::handle_read_error(const boost::system::error_code& ec) {
    if (timedOut_) return;  // the deadline's end was reported when it passed
    if (isSilence(ec)) {
        endForSilence(true, ec);
        return;
    }
    EndReason reason = EndReason::ReadError;
    if (ec == boost::asio::error::eof || ec == boost::asio::ssl::error::stream_truncated) {
        logLine(std::cout, LABEL, ": Connection closed by peer.");
        reason = EndReason::PeerClosed;
    } else if (ec != boost::asio::error::operation_aborted) {
        logLine(std::cerr, LABEL, ": Read error: ", ec.message());
        if (ec == boost::asio::error::connection_reset) reason = EndReason::Reset;
    }
    reports_.ended(this, "Connection to server lost.", reason, std::nullopt);
}

bool AsioSession::write(const std::string& full_message_data) {
    if (full_message_data.size() > MAX_FRAME_PAYLOAD) {
        logLine(std::cerr, LABEL, ": Not sending a message of ", full_message_data.size(), " bytes: a frame carries at most ",
                MAX_FRAME_PAYLOAD, ".");
        return false;
    }
    auto self = shared_from_this();
    boost::asio::post(ssl_socket_.get_executor(), [self, payload = full_message_data] {
        // Nothing more goes out on a session that failed or is closing: nothing is kept for it.
        if (self->write_failed_ || self->closing_ || self->timedOut_) return;
        const std::size_t frameSize = payload.size() + 4;
        if (self->write_msgs_.size() >= self->limits_.maxQueuedFrames || self->queued_bytes_ + frameSize > self->limits_.maxQueuedBytes) {
            // The server takes nothing (or far less than is sent): the connection ends rather than
            // the queue growing.
            logLine(std::cerr, LABEL, ": Write queue full: ", self->write_msgs_.size(), " messages, ", self->queued_bytes_,
                    " bytes waiting to be sent.");
            self->write_failed_ = true;
            self->reports_.ended(self.get(), "The server is not taking what the client sends.", EndReason::WriteError,
                                 "More than " + std::to_string(self->limits_.maxQueuedFrames) + " messages or " +
                                     std::to_string(self->limits_.maxQueuedBytes >> 10) + " KiB waited to be sent.");
            return;
        }
        // After the handshake a non-empty queue means a write in flight.
        const bool write_in_progress = !self->write_msgs_.empty();
        self->write_msgs_.push_back(makeFrame(payload));
        self->queued_bytes_ += frameSize;
        if (!write_in_progress && self->handshake_done_) self->do_write();
    });
    return true;
}

void AsioSession::do_write() {
    auto self = shared_from_this();
    boost::asio::async_write(ssl_socket_, boost::asio::buffer(write_msgs_.front()),
                             [self](const boost::system::error_code& ec, std::size_t) {
                                 if (ec) {
                                     // The failed frame stays at the head: this session sends nothing more, and the
                                     // connection ends as after a failed read.
                                     self->write_failed_ = true;
                                     if (self->timedOut_) return;
                                     if (isSilence(ec)) {
                                         self->endForSilence(false, ec);
                                         return;
                                     }
                                     logLine(std::cerr, LABEL, ": Write error: ", ec.message());
                                     self->reports_.ended(self.get(), "Connection to server lost.", EndReason::WriteError, std::nullopt);
                                     return;
                                 }
                                 self->queued_bytes_ -= self->write_msgs_.front().size();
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
    cancelDeadline();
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
