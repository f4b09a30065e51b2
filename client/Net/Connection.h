#pragma once

// The client's connection to its server, as one object the Game holds by value and asks: connect,
// send, close, and once per frame poll what happened since the last look. It owns everything the
// transport needs: the I/O context and the network thread that runs it, the TLS context, the
// current session, the name lookup in flight, and the inbound queue with its lock; none of it is
// visible here (Boost.Asio and OpenSSL stay in the library's sources).
//
// Threads: connect, send, close, poll, stop and quit are called on the main thread. The network
// thread runs the session's handlers and the connect; a name lookup runs on a detached thread of
// its own that is never waited for. Whatever those threads learn reaches the main thread only
// through poll(), and the wake-up callback tells the main loop that there is something to poll.
//
// Deadlines and bounds (ConnectionLimits.h): every step that waits on the server has a deadline,
// TCP notices a network gone silent, and what waits to be read or sent is bounded; each of them
// ends the attempt with a reason like any other end.
//
// One attempt at a time: each connect() replaces the previous attempt (its session is closed, its
// lookup abandoned, its unpolled events dropped); each close() ends the current one. Reports that
// arrive late from an attempt that was replaced or ended change nothing.
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "Net/ConnectionLimits.h"
#include "Net/NameLookup.h"
#include "Settings/ReconnectPolicy.h"

namespace ROZUdeduz::Trust {
class ServerTrust;
}

namespace ROZUdeduz::Net {

struct ConnectRequest {
    std::string host;
    uint16_t port = 0;
    // The first frame after the handshake (the login request), sent once; none: nothing is sent first.
    std::optional<std::string> login;
    // The certificate check of this attempt; null: the TLS context's own verification alone.
    std::shared_ptr<Trust::ServerTrust> trust;
    // The PEM trust anchors, read once, before the first handshake of the process.
    std::string trustAnchorsPath = "server.crt";
};

// How the current attempt ended, as the network thread saw it.
struct ConnectionEnd {
    std::string message;  // the reason for the disconnected screen
    Settings::EndReason reason = Settings::EndReason::ReadError;
    std::optional<std::string> detail;  // what exactly failed ("Connection Failed: ..."), if known
    bool reachedDesktop = false;        // desktopReached() had been called for this attempt
};

// What happened since the last poll, in this order: status changes (only the newest is kept), the
// attempt being secured, the payloads received (oldest first), the end.
struct ConnectionEvents {
    std::optional<std::string> status;
    bool secured = false;
    std::deque<std::string> payloads;
    std::optional<ConnectionEnd> end;
    bool empty() const { return !status && !secured && payloads.empty() && !end; }
};

class Connection {
public:
    Connection();
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // `wake` is called from any thread when there is something to poll (for the first of a batch).
    // `payloadQueued` is called on the network thread for every payload received.
    void setCallbacks(std::function<void()> wake, std::function<void()> payloadQueued);
    // Tests: another resolver (the system's getaddrinfo by default).
    void setLookup(LookupFunction lookup);
    // The deadlines and bounds of the attempts that start from now on (tests shorten them).
    void setLimits(const ConnectionLimits& limits);
    ConnectionLimits limits() const;

    // Starts an attempt: the network thread is (re)started, the name is looked up without blocking,
    // the TCP connect and the TLS handshake follow. Never blocks on the network.
    void connect(ConnectRequest request);
    // Sends one payload on the current session (from the handshake on; earlier ones wait for it).
    // Without a session, or when the payload is longer than a frame carries: a log line, the
    // payload is dropped, and false.
    bool send(const std::string& payload);
    // Ends the current attempt on the main thread's behalf (logout, kick, cancel): the session is
    // closed, a lookup in flight is abandoned, the disconnection is logged. Payloads already
    // received stay for the next poll; an end the network thread reported and nobody polled yet
    // does not (this end is the one that counts).
    void close();
    // What happened since the last poll.
    ConnectionEvents poll();
    // Any thread: queues a payload for the next poll as if the current session had received it
    // (the process's own payloads: not counted against the bound on what the server sent).
    void deliver(std::string payload);
    // The current attempt's server welcomed it: its end will say so.
    void desktopReached();

    // A session exists and its socket is open.
    bool isOpen() const;
    // Stops and joins the network thread (exit); safe when it never ran, and to call twice.
    void stop();
    // Makes the network thread's loop return (the exit dialog); stop() joins it later.
    void quit();

private:
    friend struct ConnectionTestAccess;
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace ROZUdeduz::Net
