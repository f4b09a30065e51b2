/*
 * Accepts TLS clients, cuts their byte streams into frames for the GameWorld and sends back what
 * it answers. Server::accept makes a Connection for an admitted socket; its read loop passes whole
 * frames to handleFrame, which calls the world and gives its outbox to Server::deliver. That
 * encodes a message once and queues the shared bytes on the recipients, whose write loop frames
 * them. Connections end in finish, which calls Server::connectionEnded and may thereby deliver
 * more messages and end other connections within the same call. Handlers share this state without
 * a lock and refer to the Server directly, so it must outlive them.
 */
#include "Server.h"

#include <openssl/ssl.h>

#include <array>
#include <deque>
#include <iostream>
#include <string_view>

#include "Net/SocketLiveness.h"
#include "shared/TextArchive.h"

namespace ROZUdeduz::DevServer {

namespace asio = boost::asio;
using asio::ip::tcp;
using Network::NetworkMsgType;

namespace {

// The most one read takes; a longer frame builds up in inbox_ over several reads.
constexpr std::size_t READ_CHUNK = 16 * 1024;
// A target rather than a hard cap: write() sends a larger frame in a batch of its own.
constexpr std::size_t WRITE_BATCH = 64 * 1024;  // bytes gathered into one write

// Uses the error_code overload because the peer may already be gone when its socket is accepted;
// the throwing one would let that escape from the accept handler.
std::string endpointText(const tcp::socket& socket) {
    boost::system::error_code ec;
    const tcp::endpoint peer = socket.remote_endpoint(ec);
    if (ec) return "an unknown address";
    return peer.address().to_string() + ":" + std::to_string(peer.port());
}

// TCP keepalive and TCP_USER_TIMEOUT, as the client sets them: a peer whose network went silent
// ends with ETIMEDOUT after SILENCE_LIMIT_SECONDS. Empty, or the option that could not be set.
std::string keepAlive(tcp::socket& socket) {
    const Net::SilenceSettings settings{Network::KEEPALIVE_IDLE_SECONDS, Network::KEEPALIVE_INTERVAL_SECONDS, Network::KEEPALIVE_PROBES,
                                        Network::SILENCE_LIMIT_SECONDS};
    std::string error;
    Net::applySilenceSettings(socket.native_handle(), settings, error);
    return error;
}

std::string commandText(const Network::ClientCommandMsg& message) {
    std::string text = message.command_name;
    for (const std::string& arg : message.args) text += " " + arg;
    return printable(text, 80);
}

}  // namespace

// std::endl flushes after each line, so output redirected to a pipe or file shows up at once.
LogSink consoleLog() {
    return [](const std::string& line, bool error) {
        if (error) {
            std::cerr << line << std::endl;
        } else {
            std::cout << line << std::endl;
        }
    };
}

// ---- One client

class Connection : public std::enable_shared_from_this<Connection> {
public:
    // Starts nothing yet: shared_from_this needs a shared_ptr that already owns the object, so the
    // caller uses make_shared first and then calls start().
    Connection(Server& server, tcp::socket socket, int32_t id)
        : server_(server), stream_(std::move(socket), server.ssl_), deadline_(server.io_), id_(id) {}

    int32_t id() const { return id_; }
    bool loggedIn() const { return loggedIn_; }

    void start() {
        // Armed before the handshake and not renewed by arriving bytes, so one limit covers the
        // handshake and the login request together.
        armDeadline(server_.options_.loginTimeout, "no login within " + std::to_string(server_.options_.loginTimeout.count()) + " ms");
        stream_.async_handshake(asio::ssl::stream_base::server, [self = shared_from_this()](const boost::system::error_code& ec) {
            if (self->phase_ == Phase::Closed) return;
            if (ec) {
                self->finish("TLS handshake failed: " + ec.message());
                return;
            }
            self->phase_ = Phase::AwaitLogin;
            self->read();
        });
    }

    // Queues one payload as a frame.
    void send(const std::shared_ptr<const std::string>& payload) {
        // Whatever is sent after closeAfterFlush is dropped, so a farewell message must be queued
        // before that call.
        if (phase_ == Phase::Closed || phase_ == Phase::Closing) return;
        queue_.push_back(payload);
        // The 4 is the length prefix that write() adds. Counting it here lets the write completion
        // subtract the whole writeBuffer_ size and arrive back at the right total.
        queuedBytes_ += 4 + payload->size();
        if (queuedBytes_ > server_.options_.maxQueuedBytes) {
            // This can end the connection in the middle of Server::deliver, so a caller must hold
            // its own shared_ptr and not assume the connection is still open afterwards.
            finish("not reading: more than " + std::to_string(server_.options_.maxQueuedBytes) + " bytes waiting to be sent");
            return;
        }
        // Everything this event produces goes out in one write, after the handler has finished.
        if (!writing_ && !flushScheduled_) {
            // Several sends during one event share this one posted flush. While a write is running
            // none is posted, because its completion picks up the queue.
            flushScheduled_ = true;
            asio::post(server_.io_, [self = shared_from_this()] {
                self->flushScheduled_ = false;
                if (self->phase_ == Phase::Closed || self->writing_) return;
                if (!self->queue_.empty()) {
                    self->write();
                } else if (self->phase_ == Phase::Closing) {
                    self->beginShutdown();
                }
            });
        }
    }

    // Sends what is queued, then closes the TLS session and the connection.
    void closeAfterFlush(std::string reason) {
        // The first call decides the reason; later calls change nothing.
        if (phase_ == Phase::Closed || phase_ == Phase::Closing) return;
        phase_ = Phase::Closing;
        closeReason_ = std::move(reason);
        // If output is still pending, the posted flush or the write completion calls beginShutdown
        // later.
        if (outputIdle()) beginShutdown();
    }

    // Closes at once and reports the end to the server (once).
    void finish(const std::string& reason) {
        if (phase_ == Phase::Closed) return;
        // connectionEnded erases the server's shared_ptr, which may be the last one; this copy
        // keeps the object alive until the method returns.
        auto self = shared_from_this();
        // Set before the calls below, because connectionEnded can deliver messages and lead back
        // into connections. It also makes a second finish return at once.
        phase_ = Phase::Closed;
        server_.log("Server: Connection #" + std::to_string(id_) + " closed: " + reason + ".");
        deadline_.cancel();
        boost::system::error_code ignored;
        // Pending operations now complete with an error. Their handlers still own the connection,
        // see Closed and return.
        stream_.lowest_layer().close(ignored);
        // Passes loggedIn_ because the phase is already Closed and no longer tells whether the
        // world has a player to remove.
        server_.connectionEnded(id_, loggedIn_);
    }

private:
    // Normal life runs from left to right. Closing means output may still go out but no further
    // frames are handled; finish can jump to Closed from the other phases.
    enum class Phase { Handshake, AwaitLogin, Playing, Closing, Closed };

    bool outputIdle() const { return !writing_ && !flushScheduled_ && queue_.empty(); }

    // One timer serves the login, frame, idle and close limits in turn, so arming it replaces the
    // earlier limit together with its text.
    void armDeadline(std::chrono::milliseconds after, std::string what) {
        deadlineWhat_ = std::move(what);
        // Moving the expiry cancels a wait in progress, whose handler then receives an error and
        // returns.
        deadline_.expires_after(after);
        deadline_.async_wait([self = shared_from_this()](const boost::system::error_code& ec) {
            if (ec || self->phase_ == Phase::Closed) return;
            // A handler already queued when the deadline moved must not act on the old one.
            if (self->deadline_.expiry() > asio::steady_timer::clock_type::now()) return;
            self->finish(self->deadlineWhat_);
        });
    }

    void read() {
        // Tells beginShutdown that a read is outstanding and has to be cancelled first.
        reading_ = true;
        stream_.async_read_some(asio::buffer(chunk_),
                                [self = shared_from_this()](const boost::system::error_code& ec, std::size_t n) { self->onRead(ec, n); });
    }

    // Unless the connection is closing or closed, a read ends by starting the next one. So one
    // read at most is pending, and chunk_ is not refilled before its bytes are copied to inbox_.
    void onRead(const boost::system::error_code& ec, std::size_t n) {
        reading_ = false;
        if (phase_ == Phase::Closed) return;
        if (phase_ == Phase::Closing) {  // the read was cancelled to close
            beginShutdown();
            return;
        }
        if (ec) {
            // takeFrames leaves no complete frame behind, so remaining bytes mean that the peer
            // stopped partway through one.
            const std::string where = inbox_.empty() ? "" : " in the middle of a frame";
            // eof stands for an orderly TLS close, stream_truncated for a TCP connection that
            // ended without one.
            if (ec == asio::error::eof) {
                finish("closed by the client" + where);
            } else if (ec == asio::ssl::error::stream_truncated) {
                finish("connection cut by the client" + where);
            } else {
                finish("read failed: " + ec.message());
            }
            return;
        }
        inbox_.append(chunk_.data(), n);
        // Handling a frame can close this very connection, directly or through Server::deliver, so
        // the phase is tested again before the timer is touched or another read starts.
        const std::size_t handled = takeFrames();
        if (phase_ == Phase::Closed) return;
        if (phase_ == Phase::Closing) {
            if (outputIdle()) beginShutdown();
            return;
        }
        // Before login this is skipped, so a login request that trickles in does not extend the
        // login deadline.
        if (phase_ == Phase::Playing) {
            const auto& options = server_.options_;
            // Example: a read completes frame A and brings 3 bytes of frame B. handled is 1, so B
            // gets the full frameTimeout. The next read adds more of B but completes nothing:
            // handled is 0 and partialFrame_ is true, so the deadline stays where it was.
            if (!inbox_.empty()) {
                // A frame has begun: it must be complete in time (each new frame gets the full time).
                if (!partialFrame_ || handled > 0) {
                    armDeadline(options.frameTimeout, "frame not completed within " + std::to_string(options.frameTimeout.count()) + " ms");
                }
                partialFrame_ = true;
            } else {
                partialFrame_ = false;
                if (options.idleTimeout.count() > 0) {
                    armDeadline(options.idleTimeout, "idle for " + std::to_string(options.idleTimeout.count()) + " ms");
                } else {
                    // After a successful login this also stops the login deadline, which would
                    // otherwise still be running.
                    deadline_.cancel();
                }
            }
        }
        read();
    }

    // Handles every complete frame in the inbox; returns how many.
    std::size_t takeFrames() {
        // pos walks over the frames and the consumed bytes are erased once, after the loop. The
        // payload views point into inbox_, so it must not change while a frame is being handled.
        std::size_t pos = 0;
        std::size_t handled = 0;
        // Tested again after each frame: once one of them closes the connection, those behind it
        // are left unhandled.
        while (phase_ == Phase::AwaitLogin || phase_ == Phase::Playing) {
            if (inbox_.size() - pos < 4) break;
            const auto* b = reinterpret_cast<const unsigned char*>(inbox_.data() + pos);
            // Big-endian, whatever the host's byte order: 00 00 01 02 gives 258, and the whole
            // frame then takes 262 bytes of the inbox. The unsigned char pointer keeps bytes above
            // 127 from becoming negative.
            const uint32_t length = (uint32_t{b[0]} << 24) | (uint32_t{b[1]} << 16) | (uint32_t{b[2]} << 8) | uint32_t{b[3]};
            // Checked before waiting for the body, so an oversized claim does not make inbox_
            // grow. Refusing zero also guarantees handleFrame its type byte.
            if (length == 0 || length > MAX_FRAME_PAYLOAD) {
                finish("invalid frame length " + std::to_string(length));
                return handled;
            }
            // The body is incomplete; pos still points at the prefix, so the frame is parsed again
            // from its start after the next read.
            if (inbox_.size() - pos - 4 < length) break;
            const std::string_view payload(inbox_.data() + pos + 4, length);
            pos += 4 + length;
            ++handled;
            handleFrame(payload);
        }
        if (phase_ == Phase::Closed) return handled;
        inbox_.erase(0, pos);
        // erase keeps the capacity, so memory that a large frame or burst needed is given back
        // here once little is left in the inbox.
        if (inbox_.capacity() > 256 * 1024 && inbox_.size() < 64 * 1024) inbox_.shrink_to_fit();
        return handled;
    }

    // Malformed text shows up as an exception, which must not leave the io_context handler. On
    // false the connection has already been finished, so the caller just returns.
    template <class Record>
    bool decode(std::string_view body, Record& record, const char* what) {
        try {
            Network::TextIArchive archive(body);
            archive >> record;
            return true;
        } catch (const std::exception& e) {
            finish(std::string("broken ") + what + " (" + e.what() + ")");
            return false;
        }
    }

    void handleFrame(std::string_view payload) {
        // The first payload byte is the message type, the rest the archived record. body is empty
        // for a one-byte frame.
        const auto type = static_cast<uint8_t>(payload[0]);
        const std::string_view body = payload.substr(1);
        const std::string who = "Server: Connection #" + std::to_string(id_);
        if (phase_ == Phase::AwaitLogin) {
            if (type != static_cast<uint8_t>(NetworkMsgType::C2S_LOGIN_REQUEST)) {
                finish("message type " + std::to_string(type) + " before logging in");
                return;
            }
            Network::ClientLoginRequestMsg request;
            if (!decode(body, request, "login request")) return;
            const LoginResult result = server_.world_.login(id_, request);
            if (result.accepted) {
                // Set before the outbox is delivered, since that may already close the connection.
                // loggedIn_ stays true through the later phases, so that the player still leaves
                // the world at the end.
                phase_ = Phase::Playing;
                loggedIn_ = true;
                name_ = printable(request.username, 40);
                server_.log(who + " logged in as '" + name_ + "'.");
            } else {
                // The phase stays AwaitLogin and the login deadline keeps running. The connection
                // closes here only if a delivered message has closeAfter set.
                server_.log(who + " login refused: " + printable(result.reason));
            }
            // Comes after the log lines because it may close this connection and log that too.
            server_.deliver(server_.world_.takeOutbox());
            return;
        }
        if (type == static_cast<uint8_t>(NetworkMsgType::C2S_CLIENT_COMMAND)) {
            Network::ClientCommandMsg message;
            if (!decode(body, message, "command")) return;
            const CommandResult result = server_.world_.command(id_, message);
            const std::string player = "Server: Player #" + std::to_string(id_) + " '" + name_ + "'";
            if (message.command_name == "chat_message" && result.success) {
                server_.log(player + " says: " + printable(result.status, 200));
            } else {
                server_.log(player + " command '" + commandText(message) + "': " + (result.success ? "done" : "refused") + " - " +
                            printable(result.status));
            }
            server_.deliver(server_.world_.takeOutbox());
        } else if (type == static_cast<uint8_t>(NetworkMsgType::C2S_LOGIN_REQUEST)) {
            server_.log(who + " sent a second login request; ignored.");
        } else {
            finish("unexpected message type " + std::to_string(type));
        }
    }

    // Moves queued payloads into one buffer and sends it. It must not run while another write is
    // pending: the buffer has to stay unchanged until completion, and a TLS stream takes one write
    // at a time. The flush tests writing_, and the completion handler clears it first.
    void write() {
        writing_ = true;
        writeBuffer_.clear();
        // The empty-buffer test lets a frame of any size through, or a large one would block the
        // queue for ever. Example: with two payloads of 40,000 bytes the first takes 40,004;
        // adding the second would make 80,008, above 65,536, so it waits for the next write.
        while (!queue_.empty() && (writeBuffer_.empty() || writeBuffer_.size() + 4 + queue_.front()->size() <= WRITE_BATCH)) {
            const std::string& payload = *queue_.front();
            const auto n = static_cast<uint32_t>(payload.size());
            // The same big-endian order that takeFrames reads: 258 becomes 00 00 01 02.
            const char prefix[4] = {static_cast<char>(n >> 24), static_cast<char>(n >> 16), static_cast<char>(n >> 8),
                                    static_cast<char>(n)};
            writeBuffer_.append(prefix, 4);
            writeBuffer_.append(payload);
            queue_.pop_front();
        }
        asio::async_write(stream_, asio::buffer(writeBuffer_),
                          [self = shared_from_this()](const boost::system::error_code& ec, std::size_t) {
                              self->writing_ = false;
                              if (self->phase_ == Phase::Closed) return;
                              if (ec) {
                                  self->finish("write failed: " + ec.message());
                                  return;
                              }
                              // Bytes count against maxQueuedBytes until the write has completed,
                              // not just until they leave the queue.
                              self->queuedBytes_ -= self->writeBuffer_.size();
                              // clear() would keep the capacity; swapping with an empty string
                              // releases what a very large frame needed.
                              if (self->writeBuffer_.capacity() > 4 * WRITE_BATCH) std::string().swap(self->writeBuffer_);
                              // Sends made during this write scheduled no flush, so their payloads
                              // have to be picked up here.
                              if (!self->queue_.empty()) {
                                  self->write();
                              } else if (self->phase_ == Phase::Closing) {
                                  self->beginShutdown();
                              }
                          });
    }

    // Sends the TLS close and waits (a bounded time) for the client's.
    void beginShutdown() {
        // Several paths lead here, but async_shutdown may be started only once.
        if (shuttingDown_ || phase_ == Phase::Closed) return;
        if (reading_) {  // the pending read completes with an error and comes back here
            boost::system::error_code ignored;
            stream_.lowest_layer().cancel(ignored);
            return;
        }
        shuttingDown_ = true;
        // Replaces any frame or idle deadline. Timer and shutdown handler both finish with
        // closeReason_, so the log reads the same whether or not the client answers.
        armDeadline(server_.options_.closeTimeout, closeReason_);
        stream_.async_shutdown([self = shared_from_this()](const boost::system::error_code&) { self->finish(self->closeReason_); });
    }

    Server& server_;
    // Built from the server's ssl_ context, which Server::start must have configured before a
    // connection is made.
    asio::ssl::stream<tcp::socket> stream_;
    asio::steady_timer deadline_;
    std::string deadlineWhat_;
    const int32_t id_;
    Phase phase_ = Phase::Handshake;
    bool loggedIn_ = false;
    std::string name_;
    std::string closeReason_;

    // A member rather than a local, because the buffer must stay valid until the asynchronous read
    // completes.
    std::array<char, READ_CHUNK> chunk_;
    std::string inbox_;  // bytes received and not yet handled: at most one incomplete frame
    bool reading_ = false;
    bool partialFrame_ = false;

    std::deque<std::shared_ptr<const std::string>> queue_;  // payloads waiting to be framed
    std::string writeBuffer_;                               // frames being written
    std::size_t queuedBytes_ = 0;                           // frames queued or being written
    bool writing_ = false;
    bool flushScheduled_ = false;
    bool shuttingDown_ = false;
};

// ---- The listener

Server::Server(asio::io_context& io, GameWorld& world, ServerOptions options, LogSink log)
    : io_(io),
      world_(world),
      options_(std::move(options)),
      log_(std::move(log)),
      ssl_(asio::ssl::context::tlsv12_server),
      acceptor_(io),
      tickTimer_(io),
      acceptRetryTimer_(io) {}

Server::~Server() = default;

// Sets up TLS first, so a bad key or certificate is reported before a port is opened. Nothing is
// accepted until the io_context runs; accept and scheduleTick only queue the first operations.
bool Server::start(const TlsIdentity& identity, std::string& error) {
    try {
        ssl_.set_options(asio::ssl::context::default_workarounds | asio::ssl::context::no_compression | asio::ssl::context::no_sslv2 |
                         asio::ssl::context::no_sslv3 | asio::ssl::context::no_tlsv1 | asio::ssl::context::no_tlsv1_1 |
                         asio::ssl::context::no_tlsv1_3 | asio::ssl::context::single_dh_use);
        // Pins both floor and ceiling, so a client that offers only a newer version fails the
        // handshake.
        SSL_CTX_set_min_proto_version(ssl_.native_handle(), TLS1_2_VERSION);
        SSL_CTX_set_max_proto_version(ssl_.native_handle(), TLS1_2_VERSION);
        ssl_.use_certificate_chain(asio::buffer(identity.certificatePem()));
        ssl_.use_private_key(asio::buffer(identity.privateKeyPem()), asio::ssl::context::pem);
    } catch (const boost::system::system_error& e) {
        error = std::string("TLS set-up failed: ") + e.what();
        return false;
    }
    boost::system::error_code ec;
    const asio::ip::address address = asio::ip::make_address(options_.bindAddress, ec);
    if (ec) {
        error = "bad bind address '" + options_.bindAddress + "': " + ec.message();
        return false;
    }
    const tcp::endpoint endpoint(address, options_.port);
    acceptor_.open(endpoint.protocol(), ec);
    // Lets a restarted server bind again while old connections on the port are still in TIME_WAIT.
    if (!ec) acceptor_.set_option(tcp::acceptor::reuse_address(true), ec);
    if (!ec) acceptor_.bind(endpoint, ec);
    if (!ec) acceptor_.listen(asio::socket_base::max_listen_connections, ec);
    if (ec) {
        error = "cannot listen on " + options_.bindAddress + ":" + std::to_string(options_.port) + ": " + ec.message();
        // Closed after the message is built, because this call overwrites ec.
        acceptor_.close(ec);
        return false;
    }
    // With port 0 the system picks the port, so it has to be asked for here.
    port_ = acceptor_.local_endpoint(ec).port();
    accept();
    scheduleTick();
    return true;
}

// Handles one connection and then arms itself again. A path that returns without calling accept,
// or arranging it through the retry timer, ends the listening.
void Server::accept() {
    acceptor_.async_accept([this](const boost::system::error_code& ec, tcp::socket socket) {
        if (ec == asio::error::operation_aborted || stopping_) return;
        if (ec) {
            // Out of descriptors, for example: try again shortly rather than spin.
            log_("Server Error: Accepting a connection failed: " + ec.message(), true);
            acceptRetryTimer_.expires_after(std::chrono::milliseconds(100));
            acceptRetryTimer_.async_wait([this](const boost::system::error_code& waitEc) {
                if (!waitEc && !stopping_) accept();
            });
            return;
        }
        const std::string peer = endpointText(socket);
        // No id is asked for at the connection limit, and the world may also have none to give.
        // Both cases are refused before any TLS work.
        const std::optional<int32_t> id = connections_.size() < options_.maxConnections ? world_.newConnectionId() : std::nullopt;
        if (!id) {
            log("Server: Connection from " + peer + " refused: too many connections.");
            boost::system::error_code ignored;
            socket.close(ignored);
        } else {
            boost::system::error_code ignored;
            socket.set_option(tcp::no_delay(true), ignored);  // frames are gathered into whole writes already
            // A failure is only reported; the client is served all the same.
            if (const std::string failed = keepAlive(socket); !failed.empty())
                log_("Server Warning: A silent client may go unnoticed: " + failed, true);
            auto connection = std::make_shared<Connection>(*this, std::move(socket), *id);
            // Registered before start() so that deliver and connectionEnded can find it by its id.
            connections_.emplace(*id, connection);
            log("Server: Connection #" + std::to_string(*id) + " from " + peer + ".");
            connection->start();
        }
        accept();
    });
}

void Server::scheduleTick() {
    // Counted from the end of the previous tick, so a slow tick delays the next one rather than
    // letting ticks pile up.
    tickTimer_.expires_after(options_.tickInterval);
    tickTimer_.async_wait([this](const boost::system::error_code& ec) {
        if (ec || stopping_) return;
        world_.tick();
        deliver(world_.takeOutbox());
        scheduleTick();
    });
}

// Takes the outbox by value because it can be re-entered: a send may end a connection, and
// connectionEnded then delivers a batch of its own.
void Server::deliver(std::vector<Outgoing> outbox) {
    for (Outgoing& out : outbox) {
        std::shared_ptr<const std::string> payload;
        try {
            // Encoded once however many recipients there are; their queues share this one
            // immutable string.
            payload = std::make_shared<const std::string>(encodeMessage(out.message));
        } catch (const std::exception& e) {
            log_("Server Error: Cannot encode a message of type " + std::to_string(static_cast<int>(messageType(out.message))) + ": " +
                     e.what(),
                 true);
            continue;
        }
        if (payload->size() > MAX_FRAME_PAYLOAD) {
            // No frame carries it: the client would drop the connection at its length.
            log_("Server Error: Not sending a message of type " + std::to_string(static_cast<int>(messageType(out.message))) + ": " +
                     std::to_string(payload->size()) + " bytes, a frame carries at most " + std::to_string(MAX_FRAME_PAYLOAD) + ".",
                 true);
            continue;
        }
        std::string reason;
        if (out.closeAfter) {
            const auto* kick = std::get_if<Network::ClientKickedMsg>(&out.message);
            reason = kick ? "kicked (" + printable(kick->message) + ")" : "closed by the server";
        }
        for (int32_t to : out.recipients) {
            // Looked up afresh for each recipient, since an earlier send may have erased entries
            // and a recipient may have gone since the message was made.
            const auto it = connections_.find(to);
            if (it == connections_.end()) continue;
            const std::shared_ptr<Connection> connection = it->second;  // may end while it is used
            connection->send(payload);
            if (out.closeAfter) connection->closeAfterFlush(reason);
        }
    }
}

// Erases the connection before the world is told, so that messages caused by the departure no
// longer find it. A client that never logged in has no player to remove.
void Server::connectionEnded(int32_t id, bool loggedIn) {
    connections_.erase(id);
    if (loggedIn) {
        world_.leave(id);
        deliver(world_.takeOutbox());
    }
}

void Server::stop() {
    // Posted so that the work runs on the io_context's thread, where the connections may be
    // touched without a lock.
    asio::post(io_, [this] {
        if (stopping_) return;
        // Set first, so that accept, retry and tick handlers already queued return instead of
        // starting new work.
        stopping_ = true;
        log("Server: Shutting down.");
        boost::system::error_code ignored;
        acceptor_.close(ignored);
        tickTimer_.cancel();
        acceptRetryTimer_.cancel();
        // A copy, because ending a connection erases it from connections_, which would invalidate
        // the loop's iterator.
        std::vector<std::shared_ptr<Connection>> open;
        for (const auto& entry : connections_) open.push_back(entry.second);
        for (const auto& connection : open) {
            if (connection->loggedIn()) {
                try {
                    connection->send(std::make_shared<const std::string>(
                        encodeMessage(Network::ClientKickedMsg{connection->id(), "The server is shutting down."})));
                } catch (const std::exception&) {
                    // Closed without the notice.
                }
                connection->closeAfterFlush("server shutting down");
            } else {
                // Nobody has logged in here, so the socket closes at once, without a notice or a
                // TLS close.
                connection->finish("server shutting down");
            }
        }
    });
}

}  // namespace ROZUdeduz::DevServer
