/*
 * Provides both ends of a connection for tests. A payload is one type byte followed by a record in
 * text archive form, and on the wire a four-byte big-endian length precedes it. The client side
 * pumps its own io_context on the calling thread, gathers received bytes in inbox_ and cuts
 * payloads out of them, while closed_ marks the end of the connection. The server side runs its
 * context on a second thread, and its log lines reach the test under a mutex and a condition
 * variable. A test starts the server first, hands its certificate and port to a client, and
 * connects before it sends or reads.
 */
#pragma once

// Helpers for the development server's tests: a temporary folder, payload decoding, a TLS client
// that speaks the frame protocol with timeouts, and an in-process server on its own thread whose
// log lines a test can wait for.
#include <unistd.h>

#include <boost/asio.hpp>
#include <boost/asio/ssl.hpp>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "GameWorld.h"
#include "Server.h"
#include "TlsIdentity.h"
#include "shared/NetworkMessages.h"
#include "shared/TextArchive.h"
#include "support/TempDir.h"

namespace devserver_test {

namespace asio = boost::asio;
using asio::ip::tcp;
using namespace std::chrono_literals;
using ROZUdeduz::Network::NetworkMsgType;

using orbitra_test::TempDir;

// Throws std::out_of_range on an empty payload. The step through uint8_t keeps a byte such as 0x80
// at 128 where char is signed.
inline NetworkMsgType typeOf(const std::string& payload) { return static_cast<NetworkMsgType>(static_cast<uint8_t>(payload.at(0))); }

// Does not look at the type byte, so the caller must already know that the payload holds a Record.
template <class Record>
Record decode(const std::string& payload) {
    Record record{};
    ROZUdeduz::Network::TextIArchive archive(std::string_view(payload).substr(1));
    archive >> record;
    return record;
}

// The length counts the payload only, not its own four bytes: 300 bytes of payload are preceded by
// 00 00 01 2C.
inline std::string frame(const std::string& payload) {
    const auto n = static_cast<uint32_t>(payload.size());
    std::string out = {static_cast<char>(n >> 24), static_cast<char>(n >> 16), static_cast<char>(n >> 8), static_cast<char>(n)};
    return out + payload;
}

inline std::string loginPayload(const std::string& name, const std::string& password = "") {
    return ROZUdeduz::Network::encodePayload(NetworkMsgType::C2S_LOGIN_REQUEST, ROZUdeduz::Network::ClientLoginRequestMsg{name, password});
}

inline std::string commandPayload(const std::string& name, const std::vector<std::string>& args = {}) {
    return ROZUdeduz::Network::encodePayload(NetworkMsgType::C2S_CLIENT_COMMAND, ROZUdeduz::Network::ClientCommandMsg{name, args, {}});
}

// A client of the frame protocol. Every operation runs the client's own io_context for at most
// its timeout, so a misbehaving server fails a test instead of hanging it.
class TestClient {
public:
    explicit TestClient(const std::string& trustedCertificatePem, int receiveBufferBytes = 0)
        : ssl_(asio::ssl::context::tlsv12_client), stream_(io_, ssl_), receiveBufferBytes_(receiveBufferBytes) {
        // A client context accepts any certificate unless told to verify. With this, the handshake
        // fails unless the server's certificate leads to the one added below.
        ssl_.set_verify_mode(asio::ssl::verify_peer);
        ssl_.add_certificate_authority(asio::buffer(trustedCertificatePem));
    }

    // TCP connect, then the TLS handshake unless `tls` is false.
    bool connect(uint16_t port, bool tls = true, std::chrono::milliseconds timeout = 10s) {
        auto& socket = stream_.lowest_layer();
        socket.open(tcp::v4());
        // Set between open and connect because TCP agrees its window scaling during the connection
        // set-up. Zero keeps the system's default size.
        if (receiveBufferBytes_ > 0) socket.set_option(asio::socket_base::receive_buffer_size(receiveBufferBytes_));
        boost::system::error_code result;
        bool done = false;
        socket.async_connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), port), [&](const boost::system::error_code& ec) {
            result = ec;
            done = true;
        });
        if (!runUntil(done, timeout) || result) return false;
        // From here on readSome chooses between the TLS stream and the bare socket by this flag.
        tls_ = tls;
        if (!tls) return true;
        done = false;
        stream_.async_handshake(asio::ssl::stream_base::client, [&](const boost::system::error_code& ec) {
            result = ec;
            done = true;
        });
        // The handshake gets the full timeout again, so a call with 10 s can take up to about 20
        // s.
        return runUntil(done, timeout) && !result;
    }

    // Takes bytes as they are, so a test can also send part of a frame or several frames at once.
    // True means that the bytes were written, not that the server accepted them. The buffer only
    // borrows `bytes`, which is sound because runUntil waits for the handler even after a timeout.
    bool sendRaw(const std::string& bytes, std::chrono::milliseconds timeout = 10s) {
        boost::system::error_code result;
        bool done = false;
        asio::async_write(stream_, asio::buffer(bytes), [&](const boost::system::error_code& ec, std::size_t) {
            result = ec;
            done = true;
        });
        return runUntil(done, timeout) && !result;
    }
    bool sendPayload(const std::string& payload) { return sendRaw(frame(payload)); }
    bool login(const std::string& name, const std::string& password = "") { return sendPayload(loginPayload(name, password)); }
    bool command(const std::string& name, const std::vector<std::string>& args = {}) { return sendPayload(commandPayload(name, args)); }

    // The next payload; nullopt on timeout or when the connection ends.
    std::optional<std::string> readPayload(std::chrono::milliseconds timeout = 10s) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        for (;;) {
            if (inbox_.size() >= 4) {
                const auto* b = reinterpret_cast<const unsigned char*>(inbox_.data());
                // The unsigned view above stops bytes over 127 from being sign-extended. 00 00 01
                // 2C gives n = 300, so the frame is complete once inbox_ holds 304 bytes.
                const std::size_t n = (std::size_t{b[0]} << 24) | (std::size_t{b[1]} << 16) | (std::size_t{b[2]} << 8) | b[3];
                if (inbox_.size() >= 4 + n) {
                    std::string payload = inbox_.substr(4, n);
                    // Bytes past this frame stay for the next call, since one read can bring
                    // several frames or the start of another.
                    inbox_.erase(0, 4 + n);
                    return payload;
                }
            }
            // Checked after the parsing, so complete frames that came in before the end are still
            // handed out.
            if (closed_) return std::nullopt;
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left <= 0ms || !readSome(left)) return std::nullopt;
        }
    }

    // Skips other messages until one of `type` arrives.
    template <class Record>
    std::optional<Record> read(NetworkMsgType type, std::chrono::milliseconds timeout = 10s) {
        // One deadline covers the whole search, so skipped messages do not restart the wait. They
        // are gone afterwards: a later read cannot find a message that this one passed over.
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        for (;;) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            auto payload = readPayload(std::max(left, 1ms));
            if (!payload) return std::nullopt;
            if (typeOf(*payload) == type) return decode<Record>(*payload);
        }
    }

    // Reads (and drops) until the server ends the connection; false after the timeout.
    bool waitClosed(std::chrono::milliseconds timeout = 10s) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (!closed_) {
            // Also throws away payloads that were never read, so read whatever is still needed
            // before calling waitClosed.
            inbox_.clear();
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left <= 0ms || !readSome(left)) break;
        }
        return closed_;
    }

    // Only a read can set this. It stays false after the server hangs up until readPayload, read
    // or waitClosed notices, and abort does not change it.
    bool closed() const { return closed_; }

    // Ends the connection without a TLS close.
    void abort() {
        boost::system::error_code ignored;
        stream_.lowest_layer().close(ignored);
    }

    // Sends the TLS close (without waiting for the server's) and closes.
    void closeTls() {
        bool done = false;
        stream_.async_shutdown([&](const boost::system::error_code&) { done = true; });
        // The shutdown operation also waits for the peer's TLS close, so the wait is capped at 2
        // s. Its outcome is ignored because the socket is closed next in either case.
        runUntil(done, 2s);
        abort();
    }

private:
    // One read; false on timeout. The end of the connection counts as a result.
    bool readSome(std::chrono::milliseconds timeout) {
        std::array<char, 16384> chunk;
        boost::system::error_code result;
        std::size_t n = 0;
        bool done = false;
        auto handler = [&](const boost::system::error_code& ec, std::size_t count) {
            result = ec;
            n = count;
            done = true;
        };
        if (tls_) {
            stream_.async_read_some(asio::buffer(chunk), handler);
        } else {
            // Without a handshake the TLS stream cannot read, so plain connections go to the
            // socket below it.
            stream_.next_layer().async_read_some(asio::buffer(chunk), handler);
        }
        if (!runUntil(done, timeout)) return false;
        // Bytes are kept even when an error comes with them. Any error then counts as the end of
        // the connection, but a timeout has already returned above and leaves closed_ alone.
        inbox_.append(chunk.data(), n);
        if (result) closed_ = true;
        return true;
    }

    // Runs the context until `done`; on timeout cancels the pending operation and returns false.
    bool runUntil(bool& done, std::chrono::milliseconds timeout) {
        // A context that ran out of work in the previous operation stays stopped, and run_for
        // would return at once without this.
        io_.restart();
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (!done && std::chrono::steady_clock::now() < deadline) {
            // Slices of at most 50 ms let the loop look at `done` again even if other work keeps
            // the context busy.
            io_.run_for(std::min<std::chrono::nanoseconds>(deadline - std::chrono::steady_clock::now(), 50ms));
            if (io_.stopped()) io_.restart();
        }
        if (done) return true;
        boost::system::error_code ignored;
        stream_.lowest_layer().cancel(ignored);
        io_.restart();
        // Cancelling only queues the handler. It holds references to the caller's locals, so it
        // must run before this function returns. The result is false even if the operation
        // finishes here.
        while (!done && io_.run_one() > 0) {
        }
        return false;
    }

    // The stream is built from io_ and ssl_, so both must be declared before it.
    asio::io_context io_;
    asio::ssl::context ssl_;
    asio::ssl::stream<tcp::socket> stream_;
    int receiveBufferBytes_;
    std::string inbox_;
    bool closed_ = false;
    bool tls_ = true;
};

// A server on its own thread, with a fresh identity, a small universe and short timeouts.
class RunningServer {
public:
    explicit RunningServer(ROZUdeduz::DevServer::ServerOptions options = testOptions(), ROZUdeduz::DevServer::WorldSettings settings = {},
                           uint32_t seed = 7)
        : world_(ROZUdeduz::DevServer::generateUniverse(seed, 12), std::move(settings)),
          server_(io_, world_, withFreePort(options), [this](const std::string& line, bool error) { record(line, error); }) {
        std::string error;
        auto identity = ROZUdeduz::DevServer::createIdentity(error);
        if (!identity) throw std::runtime_error(error);
        certificate_ = identity->certificatePem();
        // Starting before the thread exists turns a failure into an exception in the test, with no
        // thread left to join.
        if (!server_.start(*identity, error)) throw std::runtime_error(error);
        thread_ = std::thread([this] { io_.run(); });
    }
    // The thread uses the members below, and destroying a joinable std::thread ends the program,
    // so it is joined first.
    ~RunningServer() { stop(); }
    RunningServer(const RunningServer&) = delete;
    RunningServer& operator=(const RunningServer&) = delete;

    static ROZUdeduz::DevServer::ServerOptions testOptions() {
        ROZUdeduz::DevServer::ServerOptions options;
        // Short enough for a test to sit through a timeout well within the 10 s that the waiting
        // helpers allow by default.
        options.loginTimeout = 2s;
        options.frameTimeout = 2s;
        options.closeTimeout = 500ms;
        options.tickInterval = 200ms;
        return options;
    }

    uint16_t port() const { return server_.port(); }
    const std::string& certificate() const { return certificate_; }

    // Stops the server and waits for its thread (idempotent).
    void stop() {
        if (!thread_.joinable()) return;
        server_.stop();
        thread_.join();
    }

    // Waits until `count` log lines contain `text`.
    bool waitForLog(const std::string& text, std::chrono::milliseconds timeout = 10s, std::size_t count = 1) {
        std::unique_lock<std::mutex> lock(mutex_);
        // The condition is tested before the first wait and counts from the first line, so text
        // logged before the call is found too. Lines are never removed. To wait for a second
        // occurrence, pass a count of 2.
        return changed_.wait_for(lock, timeout, [&] {
            std::size_t found = 0;
            for (const auto& line : lines_) {
                if (line.find(text) != std::string::npos) ++found;
            }
            return found >= count;
        });
    }
    std::vector<std::string> lines() const {
        // Returns a copy because the server thread may append to lines_ at any time.
        std::lock_guard<std::mutex> lock(mutex_);
        return lines_;
    }
    std::string log() const {
        std::string all;
        for (const auto& line : lines()) all += line + "\n";
        return all;
    }

    // A client that has logged in and read the whole welcome (up to its own record).
    std::unique_ptr<TestClient> player(const std::string& name, const std::string& password = "") {
        auto client = std::make_unique<TestClient>(certificate_);
        if (!client->connect(port()) || !client->login(name, password)) return nullptr;
        // Everything before the player record is dropped here. A test that needs the earlier
        // welcome messages must use a TestClient directly.
        if (!client->read<ROZUdeduz::Network::PlayerNetInfo>(NetworkMsgType::S2C_PLAYER_INFO)) return nullptr;
        return client;
    }

private:
    static ROZUdeduz::DevServer::ServerOptions withFreePort(ROZUdeduz::DevServer::ServerOptions options) {
        // Port 0 makes the system pick a free one, whatever the caller set, so servers running
        // side by side do not collide. Ask port() for the result.
        options.port = 0;
        return options;
    }
    void record(const std::string& line, bool error) {
        (error ? std::cerr : std::cout) << line << std::endl;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            lines_.push_back(line);
        }
        // Notified after the lock is released, so a woken test does not block on the mutex
        // straight away.
        changed_.notify_all();
    }

    // The server is given the world and the context, so both are declared before it and outlive
    // it.
    ROZUdeduz::DevServer::GameWorld world_;
    asio::io_context io_;
    ROZUdeduz::DevServer::Server server_;
    std::string certificate_;
    std::thread thread_;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::string> lines_;
};

}  // namespace devserver_test
