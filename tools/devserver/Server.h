#pragma once

// The development server's network side: a TLS 1.2 listener on Boost.Asio that reads the
// clients' length-prefixed frames, hands logins and commands to the GameWorld and delivers what
// it answers. Everything runs on the threads of the io_context given to it; run it on one
// thread, since the GameWorld has no lock. Every accepted socket gets the client's TCP keepalive
// and TCP_USER_TIMEOUT (shared/FrameLimits.h), so that a player whose network went silent is
// dropped after the same silence limit rather than holding its name for the kernel's 15 minutes.
#include <boost/asio.hpp>
#include <boost/asio/ssl.hpp>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "GameWorld.h"
#include "TlsIdentity.h"
#include "shared/FrameLimits.h"

namespace ROZUdeduz::DevServer {

struct ServerOptions {
    std::string bindAddress = "127.0.0.1";
    uint16_t port = 12345;  // 0: any free port (see Server::port)
    // From accepting a connection to its login request (TLS handshake included).
    std::chrono::milliseconds loginTimeout{10'000};
    // From the first byte of a frame to its last.
    std::chrono::milliseconds frameTimeout{30'000};
    // Between frames of a logged-in player; zero waits for ever.
    std::chrono::milliseconds idleTimeout{0};
    // How long a closing connection waits for the peer's TLS close.
    std::chrono::milliseconds closeTimeout{2'000};
    std::chrono::milliseconds tickInterval{1'000};
    // Bytes queued for one client that does not read; beyond it the client is dropped.
    std::size_t maxQueuedBytes = 4 * 1024 * 1024;
    std::size_t maxConnections = 512;
};

// Frames carry 1 to MAX_FRAME_PAYLOAD bytes (the limit both ends hold to).
using Network::MAX_FRAME_PAYLOAD;

// One log line; `error` lines are the server's own failures (standard error), the others its
// events (standard output).
using LogSink = std::function<void(const std::string& line, bool error)>;
LogSink consoleLog();

class Connection;

class Server {
public:
    Server(boost::asio::io_context& io, GameWorld& world, ServerOptions options, LogSink log);
    ~Server();
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    // Binds and listens; false with `error` set when that fails. Call before running the context.
    bool start(const TlsIdentity& identity, std::string& error);
    // The port actually listened on.
    uint16_t port() const { return port_; }
    // Stops accepting, tells the players and closes every connection. Once they are closed the
    // context runs out of work. Safe from any thread.
    void stop();

private:
    friend class Connection;

    void accept();
    void scheduleTick();
    void deliver(std::vector<Outgoing> outbox);
    void log(const std::string& line) { log_(line, false); }
    // Called by a connection when it has ended, once.
    void connectionEnded(int32_t id, bool loggedIn);

    boost::asio::io_context& io_;
    GameWorld& world_;
    ServerOptions options_;
    LogSink log_;
    boost::asio::ssl::context ssl_;
    boost::asio::ip::tcp::acceptor acceptor_;
    boost::asio::steady_timer tickTimer_;
    boost::asio::steady_timer acceptRetryTimer_;
    uint16_t port_ = 0;
    bool stopping_ = false;
    std::unordered_map<int32_t, std::shared_ptr<Connection>> connections_;
};

}  // namespace ROZUdeduz::DevServer
