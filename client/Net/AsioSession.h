#pragma once

// One TLS connection with length-prefixed frames: a 4-byte big-endian payload length, then the
// payload. After its handshake (and only when the server's certificate was trusted) the session
// sends the login request it was given, exactly once and before anything else, then reads frames
// one after another and reports every payload, its own securing and its end through the reports of
// its Connection. It never looks inside a payload. Every operation on the stream runs on the
// network thread; write() and do_close() may be called from any thread and post their work there.
#include <atomic>
#include <boost/asio.hpp>
#include <boost/asio/ssl.hpp>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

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
    std::function<void(const AsioSession*, std::string message, Settings::EndReason reason)> ended;
};

class AsioSession : public std::enable_shared_from_this<AsioSession> {
public:
    enum ReadState { READING_LENGTH = 0, READING_PAYLOAD = 1 };
    static constexpr uint32_t MAX_ALLOWED_MSG_SIZE = 0x100000;

    // `reports` must outlive every handler of the session (the Connection owns both and its I/O
    // context). `login`: the first frame after the handshake (none: nothing is sent first).
    AsioSession(ssl_socket socket, const SessionReports& reports, std::shared_ptr<Trust::ServerTrust> trust,
                std::optional<std::string> login);

    void start();
    void write(const std::string& full_message_data);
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
    boost::asio::steady_timer shutdown_timer_;  // bounds the wait for the peer's close_notify
};

}  // namespace ROZUdeduz::Net
