#pragma once

// One TLS connection with length-prefixed frames: a 4-byte big-endian payload length, then the
// payload. After its handshake (and only when the server's certificate was trusted) the session
// sends the login request it was given, exactly once and before anything else, then reads frames
// one after another and reports every payload, its own securing and its end through the reports of
// its Connection. It never looks inside a payload. Every operation on the stream runs on the
// network thread; write() and do_close() may be called from any thread and post their work there.
//
// Deadlines and bounds (ConnectionLimits.h): the session's one deadline timer covers, in turn, the
// TCP connect, the handshake and the wait for the first bytes of the server's answer; once the
// answer has begun, TCP keepalive and TCP_USER_TIMEOUT watch the socket. A payload longer than a
// frame carries is refused before it is queued, and a write queue that outgrows its bound ends the
// connection.
#include <atomic>
#include <boost/asio.hpp>
#include <boost/asio/ssl.hpp>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Net/ConnectionLimits.h"
#include "Settings/ReconnectPolicy.h"

namespace ROZUdeduz::Trust {
class ServerTrust;
}

namespace ROZUdeduz::Net {

using ssl_socket = boost::asio::ssl::stream<boost::asio::basic_stream_socket<boost::asio::ip::tcp, boost::asio::any_io_executor>>;

class AsioSession;

// What a session tells its owner, always on the network thread. Each report names the session, so
// that the owner can ignore a session it has already dropped.
struct SessionReports {
    std::function<void(const AsioSession*)> secured;  // handshake done, server trusted, login queued
    std::function<void(const AsioSession*, std::string&&)> payload;
    // `detail`: what exactly failed, for below the reason (none: the reason says it all).
    std::function<void(const AsioSession*, std::string message, Settings::EndReason reason, std::optional<std::string> detail)> ended;
};

class AsioSession : public std::enable_shared_from_this<AsioSession> {
public:
    enum ReadState { READING_LENGTH = 0, READING_PAYLOAD = 1 };

    // `reports` must outlive every handler of the session (the Connection owns both and its I/O
    // context). `login`: the first frame after the handshake (none: nothing is sent first).
    AsioSession(ssl_socket socket, const SessionReports& reports, std::shared_ptr<Trust::ServerTrust> trust,
                std::optional<std::string> login, const ConnectionLimits& limits = {});

    // Network thread, just before the TCP connect starts: the connect's deadline runs from here.
    // When it passes, the socket is closed (the connect completes with an error) and timedOut()
    // tells why.
    void startConnectDeadline();
    bool timedOut() const { return timedOut_; }
    std::chrono::milliseconds connectLimit() const { return limits_.connect; }
    // Network thread, once connected: the socket's silence settings, then the handshake.
    void start();
    // False (and a log line) when the payload is longer than a frame carries: nothing is queued.
    bool write(const std::string& full_message_data);
    void do_close();
    bool is_open() const { return open_.load(); }
    ssl_socket& get_ssl_socket() { return ssl_socket_; }
    // Called by the owner when it starts the TCP connect (the socket is in use from then on).
    void markOpen() { open_ = true; }
    void markClosed() { open_ = false; }

private:
    void do_read();
    void do_write();
    void process_raw_message(const char* data, std::size_t length);
    void handle_read_error(const boost::system::error_code& ec);
    void begin_close();
    void close_socket();
    // The deadline of the current stage; expiry closes the socket and, past the connect, reports
    // the end with `message` and `detail`.
    void armDeadline(std::chrono::milliseconds after, std::string message, Settings::EndReason reason, std::optional<std::string> detail);
    void cancelDeadline();
    void endForSilence(bool reading, const boost::system::error_code& ec);

    ReadState read_state_ = READING_LENGTH;
    uint32_t incoming_msg_payload_length_ = 0;
    std::vector<char> read_buffer_internal_;
    ssl_socket ssl_socket_;
    const SessionReports& reports_;
    std::shared_ptr<Trust::ServerTrust> trust_;  // the certificate check: nothing is sent unless it trusts
    std::deque<std::string> write_msgs_;

    // Read from any thread: set when the connect starts, cleared when the socket is closed.
    std::atomic<bool> open_{false};
    // Network thread only. Frames submitted before the handshake has completed wait in write_msgs_;
    // the login request goes out ahead of them.
    std::optional<std::string> login_;
    bool handshake_done_ = false;
    bool closing_ = false;
    bool write_failed_ = false;
    std::size_t queued_bytes_ = 0;              // frames in write_msgs_, the one being written included
    boost::asio::steady_timer shutdown_timer_;  // bounds the wait for the peer's close_notify

    const ConnectionLimits limits_;
    boost::asio::steady_timer deadline_;
    uint64_t deadline_generation_ = 0;  // a handler already queued when the deadline moved does nothing
    bool awaiting_answer_ = false;      // handshake done, no byte of the server's answer yet
    bool timedOut_ = false;             // a deadline passed: the end has been reported (or is the connect's)
};

}  // namespace ROZUdeduz::Net
