/*
 * Plays the server end of TLS connections for a test, with all socket work on one I/O thread. The
 * accept loop wraps each new socket in a connection object and queues it for the test; once its
 * handshake succeeds, a read loop cuts the incoming bytes into length-prefixed frames. Calls from
 * the test thread post their work to the I/O thread, and results come back through fields guarded
 * by a mutex and announced on a condition variable. Let one send finish before starting the next,
 * because two overlapping write chains on one stream would mix their bytes.
 */
#pragma once

// A raw TLS server for the client's network tests: it listens on 127.0.0.1 (port 0), runs its own
// I/O thread, and lets a test accept connections, write arbitrary bytes (in separate TLS records
// when asked, to split frames anywhere), read the client's frames, and close cleanly or abruptly.
// Every wait has a timeout.
#include <openssl/ssl.h>

#include <array>
#include <boost/asio.hpp>
#include <boost/asio/ssl.hpp>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace orbitra_test {

using namespace std::chrono_literals;

// Polls `pred` until it holds or the timeout passes (for state that has no notification).
inline bool waitUntil(const std::function<bool()>& pred, std::chrono::milliseconds timeout = 10s) {
    // The predicate runs on the calling thread and is tested before the clock, so even a zero
    // timeout checks it once.
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!pred()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

// The 4-byte big-endian length and the payload.
inline std::string frame(const std::string& payload) {
    // The length counts the payload alone, not these 4 bytes: 300 bytes give 00 00 01 2C. The
    // braces build the string from a list of chars, so zero bytes are kept instead of ending it.
    const auto n = static_cast<uint32_t>(payload.size());
    std::string out{static_cast<char>(n >> 24), static_cast<char>(n >> 16), static_cast<char>(n >> 8), static_cast<char>(n)};
    return out + payload;
}

// The header alone, so the announced length need not match the bytes that follow.
inline std::string lengthPrefix(uint32_t n) {
    return std::string{static_cast<char>(n >> 24), static_cast<char>(n >> 16), static_cast<char>(n >> 8), static_cast<char>(n)};
}

// Must be owned by a shared_ptr before use: each pending handler holds one to itself, which keeps
// the stream and buffers alive until it has run. The stream is driven, and rx_ and buffer_ are
// touched, on the I/O thread; what the test reads sits behind mutex_.
class PeerConnection : public std::enable_shared_from_this<PeerConnection> {
public:
    using Stream = boost::asio::ssl::stream<boost::asio::ip::tcp::socket>;

    PeerConnection(Stream stream, bool answerCloseNotify) : stream_(std::move(stream)), answerCloseNotify_(answerCloseNotify) {}

    // Runs the server side of the handshake (done at once unless the peer defers it).
    void startHandshake() {
        auto self = shared_from_this();
        boost::asio::post(stream_.get_executor(), [self] {
            self->stream_.async_handshake(boost::asio::ssl::stream_base::server, [self](const boost::system::error_code& ec) {
                std::string sni;
                int version = 0;
                if (!ec) {
                    // Null when the client sent no server name, which leaves sni empty. The text
                    // is copied because it belongs to the TLS session.
                    if (const char* name = SSL_get_servername(self->stream_.native_handle(), TLSEXT_NAMETYPE_host_name)) sni = name;
                    version = SSL_version(self->stream_.native_handle());
                }
                {
                    // Outcome, name and version are published under one lock, so a waiter that
                    // sees handshakeDone_ sees the rest as well.
                    std::lock_guard<std::mutex> lock(self->mutex_);
                    self->handshakeDone_ = true;
                    self->handshakeError_ = ec;
                    self->sni_ = sni;
                    self->tlsVersion_ = version;
                    // No read will follow a failed handshake, so this is what releases readFrame
                    // and waitClosed; closeReason_ stays unset.
                    if (ec) self->closed_ = true;
                }
                self->cv_.notify_all();
                if (ec) {
                    boost::system::error_code ignored;
                    self->stream_.lowest_layer().close(ignored);
                    return;
                }
                self->readSome();
            });
        });
    }

    // Waits for the handshake's end; true when it succeeded.
    bool waitHandshake(std::chrono::milliseconds timeout = 10s) {
        std::unique_lock<std::mutex> lock(mutex_);
        // The wait's result can be dropped: the next line gives false for a timeout and for a
        // failed handshake alike.
        cv_.wait_for(lock, timeout, [&] { return handshakeDone_; });
        return handshakeDone_ && !handshakeError_;
    }
    // Also true after a failed handshake, unlike waitHandshake.
    bool handshakeFinished() {
        std::lock_guard<std::mutex> lock(mutex_);
        return handshakeDone_;
    }
    std::string sni() {
        std::lock_guard<std::mutex> lock(mutex_);
        return sni_;
    }
    int tlsVersion() {
        std::lock_guard<std::mutex> lock(mutex_);
        return tlsVersion_;
    }

    // Writes each piece as its own TLS record (and, with TCP_NODELAY, its own segment), in
    // order; returns once all are written.
    bool send(std::vector<std::string> pieces, std::chrono::milliseconds timeout = 30s) {
        auto result = sendAsync(std::move(pieces));
        // get() is reached only when the future is ready, so it cannot block past the timeout. A
        // default error code means success, hence the negation. After a timeout the write still
        // goes on.
        return result.wait_for(timeout) == std::future_status::ready && !result.get();
    }
    // The same without waiting; the future gives the outcome.
    std::future<boost::system::error_code> sendAsync(std::vector<std::string> pieces) {
        auto done = std::make_shared<std::promise<boost::system::error_code>>();
        auto result = done->get_future();
        auto self = shared_from_this();
        // The pieces move to shared storage because Asio does not copy the buffers it writes; they
        // must live until the last write ends.
        boost::asio::post(stream_.get_executor(), [self, pieces = std::make_shared<std::vector<std::string>>(std::move(pieces)), done] {
            self->writePieces(pieces, 0, done);
        });
        return result;
    }
    bool send(const std::string& bytes) { return send(std::vector<std::string>{bytes}); }

    // The next frame the client sent (its payload), or nothing after the timeout or the end.
    std::optional<std::string> readFrame(std::chrono::milliseconds timeout = 10s) {
        std::unique_lock<std::mutex> lock(mutex_);
        cv_.wait_for(lock, timeout, [&] { return !frames_.empty() || closed_; });
        // Frames that came before the close are still handed out; once they are used up, a closed
        // connection returns nothing at once.
        if (frames_.empty()) return std::nullopt;
        std::string payload = std::move(frames_.front());
        frames_.pop_front();
        return payload;
    }

    // Waits until the client ended the connection (close_notify, TCP close or error).
    bool waitClosed(std::chrono::milliseconds timeout = 10s) {
        // Any failed read or handshake counts, so a local abort() releases this wait too.
        std::unique_lock<std::mutex> lock(mutex_);
        return cv_.wait_for(lock, timeout, [&] { return closed_; });
    }
    // Meaningful after waitClosed: eof for a close_notify, another error when the TCP connection
    // ended without one.
    boost::system::error_code closeReason() {
        std::lock_guard<std::mutex> lock(mutex_);
        return closeReason_;
    }

    // Clean close: close_notify, then the TCP close once the client has answered.
    void shutdown() {
        auto self = shared_from_this();
        boost::asio::post(stream_.get_executor(), [self] { self->beginShutdown(); });
    }

    // TCP close without close_notify.
    void abort() {
        auto self = shared_from_this();
        boost::asio::post(stream_.get_executor(), [self] {
            boost::system::error_code ignored;
            self->stream_.lowest_layer().close(ignored);
        });
    }

private:
    // Each completion starts the next piece, so two writes never overlap within a call. With two
    // pieces the index goes 0, 1, then 2, which equals the size and reports success; an empty list
    // succeeds at once. The first error ends the chain and the remaining pieces are not sent. A
    // piece above TLS's 16384-byte record limit takes several records.
    void writePieces(std::shared_ptr<std::vector<std::string>> pieces, std::size_t index,
                     std::shared_ptr<std::promise<boost::system::error_code>> done) {
        if (index == pieces->size()) {
            done->set_value({});
            return;
        }
        auto self = shared_from_this();
        boost::asio::async_write(stream_, boost::asio::buffer((*pieces)[index]),
                                 [self, pieces, index, done](const boost::system::error_code& ec, std::size_t) {
                                     if (ec) {
                                         done->set_value(ec);
                                         return;
                                     }
                                     self->writePieces(pieces, index + 1, done);
                                 });
    }

    void readSome() {
        auto self = shared_from_this();
        stream_.async_read_some(boost::asio::buffer(buffer_), [self](const boost::system::error_code& ec, std::size_t n) {
            if (ec) {
                {
                    std::lock_guard<std::mutex> lock(self->mutex_);
                    self->closed_ = true;
                    self->closeReason_ = ec;
                }
                self->cv_.notify_all();
                // eof means the client sent close_notify, so a reply completes the exchange.
                // Without the option the socket is left open and the client gets no answer.
                if (ec == boost::asio::error::eof && self->answerCloseNotify_) self->beginShutdown();
                return;
            }
            self->rx_.append(self->buffer_.data(), n);
            std::size_t pos = 0;
            std::deque<std::string> complete;
            // One read may hold several frames or part of one. With 00 00 00 02 'h' 'i' 00 00, the
            // first pass takes "hi" and moves pos to 6; the 2 bytes left are no full header, so
            // they stay in rx_ for the next read. A zero length yields an empty payload.
            while (self->rx_.size() - pos >= 4) {
                // Read as unsigned, since a plain char of 0x80 or more may be negative and would
                // spoil the length.
                const auto* b = reinterpret_cast<const unsigned char*>(self->rx_.data() + pos);
                const std::size_t len = (std::size_t{b[0]} << 24) | (std::size_t{b[1]} << 16) | (std::size_t{b[2]} << 8) | b[3];
                // Cannot wrap below zero, as the loop condition guarantees 4 bytes past pos.
                if (self->rx_.size() - pos - 4 < len) break;
                complete.push_back(self->rx_.substr(pos + 4, len));
                pos += 4 + len;
            }
            self->rx_.erase(0, pos);
            if (!complete.empty()) {
                {
                    std::lock_guard<std::mutex> lock(self->mutex_);
                    for (auto& f : complete) self->frames_.push_back(std::move(f));
                }
                self->cv_.notify_all();
            }
            // Started only after buffer_ has been copied out, because the next read overwrites it.
            self->readSome();
        });
    }

    void beginShutdown() {
        // Both the test and the answer to a close_notify can get here; a second async_shutdown
        // must not start on the same stream.
        if (shuttingDown_) return;
        shuttingDown_ = true;
        auto self = shared_from_this();
        stream_.async_shutdown([self](const boost::system::error_code&) {
            boost::system::error_code ignored;
            // Closed whatever the outcome, so a failed shutdown does not leave the socket open.
            self->stream_.lowest_layer().close(ignored);
        });
    }

    Stream stream_;
    const bool answerCloseNotify_;
    bool shuttingDown_ = false;  // peer thread only
    std::array<char, 65536> buffer_{};
    std::string rx_;

    std::mutex mutex_;
    std::condition_variable cv_;
    bool handshakeDone_ = false;
    boost::system::error_code handshakeError_;
    std::string sni_;
    int tlsVersion_ = 0;
    std::deque<std::string> frames_;
    // Set once and never cleared.
    bool closed_ = false;
    boost::system::error_code closeReason_;
};

// Listening when the constructor returns, so port() is valid and clients may connect at once.
// Release the connections it handed out before destroying it: their sockets run on its io_context.
class TlsTestPeer {
public:
    struct Options {
        std::string certPem;
        std::string keyPem;
        bool tls13Only = false;         // refuse TLS 1.2
        bool deferHandshake = false;    // accept TCP only; the test calls startHandshake
        bool answerCloseNotify = true;  // false: read the client's close_notify and never reply
    };

    explicit TlsTestPeer(const Options& options)
        : options_(options), ssl_(boost::asio::ssl::context::tls_server), acceptor_(io_), guard_(io_.get_executor()) {
        ssl_.use_certificate_chain(boost::asio::buffer(options.certPem));
        ssl_.use_private_key(boost::asio::buffer(options.keyPem), boost::asio::ssl::context::pem);
        if (options.tls13Only) SSL_CTX_set_min_proto_version(ssl_.native_handle(), TLS1_3_VERSION);
        // Port 0 lets the system pick a free port, read back below, so tests running side by side
        // do not collide.
        const boost::asio::ip::tcp::endpoint endpoint(boost::asio::ip::make_address("127.0.0.1"), 0);
        acceptor_.open(endpoint.protocol());
        acceptor_.set_option(boost::asio::ip::tcp::acceptor::reuse_address(true));
        acceptor_.bind(endpoint);
        acceptor_.listen();
        port_ = acceptor_.local_endpoint().port();
        doAccept();
        // Started last, when all that its handlers use has been built and the first accept is
        // queued.
        thread_ = std::thread([this] { io_.run(); });
    }

    ~TlsTestPeer() {
        boost::asio::post(io_, [this] {
            boost::system::error_code ignored;
            acceptor_.close(ignored);
        });
        guard_.reset();
        // Makes run() return even with reads or handshakes pending, so the join does not depend on
        // the client. The join must come before the members go, as handlers use them.
        io_.stop();
        thread_.join();
    }

    TlsTestPeer(const TlsTestPeer&) = delete;
    TlsTestPeer& operator=(const TlsTestPeer&) = delete;

    uint16_t port() const { return port_; }

    // The next connection the client opened (TCP accepted), or null after the timeout.
    std::shared_ptr<PeerConnection> accept(std::chrono::milliseconds timeout = 10s) {
        std::unique_lock<std::mutex> lock(mutex_);
        // A zero timeout still takes a connection that is already queued. The handshake may be
        // unfinished, so call waitHandshake before relying on TLS.
        if (!cv_.wait_for(lock, timeout, [&] { return !accepted_.empty(); })) return nullptr;
        auto conn = accepted_.front();
        accepted_.pop_front();
        return conn;
    }

    // Connections accepted so far (taken or not).
    std::size_t acceptedCount() {
        std::lock_guard<std::mutex> lock(mutex_);
        return acceptedTotal_;
    }

private:
    void doAccept() {
        acceptor_.async_accept([this](const boost::system::error_code& ec, boost::asio::ip::tcp::socket socket) {
            // Returning without another accept ends the loop.
            if (ec) return;  // closed
            boost::system::error_code ignored;
            // Otherwise the system may hold back small writes and merge them, undoing the splits a
            // test asked for.
            socket.set_option(boost::asio::ip::tcp::no_delay(true), ignored);
            auto conn = std::make_shared<PeerConnection>(PeerConnection::Stream(std::move(socket), ssl_), options_.answerCloseNotify);
            if (!options_.deferHandshake) conn->startHandshake();
            {
                std::lock_guard<std::mutex> lock(mutex_);
                accepted_.push_back(conn);
                // Keeps the connection alive until the peer goes, even when the test drops its own
                // pointer.
                all_.push_back(conn);
                ++acceptedTotal_;
            }
            cv_.notify_all();
            doAccept();
        });
    }

    Options options_;
    // Declared ahead of acceptor_ and guard_, which are built on it and so are destroyed first.
    boost::asio::io_context io_;
    boost::asio::ssl::context ssl_;
    boost::asio::ip::tcp::acceptor acceptor_;
    boost::asio::executor_work_guard<boost::asio::io_context::executor_type> guard_;
    uint16_t port_ = 0;
    std::thread thread_;

    std::mutex mutex_;
    std::condition_variable cv_;
    std::deque<std::shared_ptr<PeerConnection>> accepted_;
    std::vector<std::shared_ptr<PeerConnection>> all_;
    std::size_t acceptedTotal_ = 0;
};

}  // namespace orbitra_test
