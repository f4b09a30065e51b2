/*
 * Runs one client connection at a time on its own network thread, and lets the main thread steer
 * it by short calls. connect() numbers an attempt and hands the lookup result to the network
 * thread, where onLookedUp() creates a session, onConnected() starts its handshake, and the
 * session's reports come back through onSecured(), onPayload() and endAttempt(). What happens is
 * gathered in a mailbox, which poll() takes away whole. One mutex guards the mailbox, the session
 * pointer, the attempt state and the limits; callbacks and calls into a session are made after it
 * is released. A late handler is recognised by its attempt number or its session pointer and
 * changes nothing.
 */
#include "Net/Connection.h"

#include <netinet/in.h>
#include <openssl/err.h>

#include <algorithm>
#include <iostream>
#include <utility>

#include "Console/LogLine.h"
#include "Net/ConnectionImpl.h"
#include "Trust/ServerTrust.h"
#include "Trust/TrustAnchors.h"

namespace ROZUdeduz::Net {

using Console::logLine;
using Settings::EndReason;

namespace {

// The overload with an error code does not throw on a host name, so an ordinary name is simply a
// false here. connect() uses the answer to skip the lookup, onLookedUp() to leave out SNI.
bool isIpLiteral(const std::string& host) {
    boost::system::error_code ec;
    boost::asio::ip::make_address(host, ec);
    return !ec;
}

boost::asio::ip::tcp::endpoint toEndpoint(const Address& address) {
    if (address.family == AF_INET6 && address.bytes.size() == 16) {
        boost::asio::ip::address_v6::bytes_type bytes;
        std::copy(address.bytes.begin(), address.bytes.end(), bytes.begin());
        return {boost::asio::ip::address_v6(bytes), address.port};
    }
    boost::asio::ip::address_v4::bytes_type bytes{};
    if (address.bytes.size() == 4) std::copy(address.bytes.begin(), address.bytes.end(), bytes.begin());
    return {boost::asio::ip::address_v4(bytes), address.port};
}

// An address literal needs no name server: its one address, at once.
LookupResult literalLookup(const std::string& host, uint16_t port) {
    // This overload throws on anything but a literal, so the caller must have asked isIpLiteral()
    // first, as connect() does.
    const boost::asio::ip::address ip = boost::asio::ip::make_address(host);
    Address address;
    address.port = port;
    if (ip.is_v6()) {
        const auto bytes = ip.to_v6().to_bytes();
        address.family = AF_INET6;
        address.bytes.assign(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    } else {
        const auto bytes = ip.to_v4().to_bytes();
        address.family = AF_INET;
        address.bytes.assign(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    }
    // The second member is the error text; onLookedUp() takes an empty one as success.
    return LookupResult{{address}, {}};
}

std::string serverText(const std::string& host, uint16_t port) { return host + ":" + std::to_string(port); }

}  // namespace

// ---------------------------------------------------------------------------------------------
// The network thread, TLS set-up.

Connection::Impl::Impl() {
    // The session keeps a reference to these reports and the lambdas hold a bare `this`, so this
    // object must not move or go away while a session handler can still run.
    reports.secured = [this](const AsioSession* origin) { onSecured(origin); };
    reports.payload = [this](const AsioSession* origin, std::string&& payload) { onPayload(origin, std::move(payload)); };
    reports.ended = [this](const AsioSession* origin, std::string message, EndReason reason, std::optional<std::string> detail) {
        // The attempt number does not matter when a session is given: endAttempt() then compares
        // the session pointer, so 0 merely fills the place.
        endAttempt(0, origin, std::move(message), reason, std::move(detail));
    };
}

// Stops the loop at once and joins, so a handler that is already running is waited for, while
// queued ones, a polite TLS shutdown among them, no longer run on this thread. It must not happen
// on the network thread, which cannot join itself.
Connection::Impl::~Impl() {
    abandonLookup();
    if (guard) guard->reset();
    if (thread.joinable()) {
        io.stop();
        thread.join();
    }
}

bool Connection::Impl::initTls(const std::string& trustAnchorsPath) {
    // Set before the work and whatever its outcome: connect() looks at this flag alone, so the
    // set-up is not repeated and the path given with a later request is not read.
    tlsInitialised = true;
    bool ok = true;
    // Peer verification is switched on before anything that can fail, so that a failed set-up
    // leaves a client that trusts nothing rather than one that verifies nothing.
    try {
        ssl.set_verify_mode(boost::asio::ssl::verify_peer);
    } catch (const std::exception& e) {
        logLine(std::cerr, "Asio Networking Init Error: ", e.what());
        ok = false;
    }
    // Read by the client itself, so that a FIFO or a device in the file's place never blocks it.
    if (std::string error; !Trust::loadTrustAnchors(ssl.native_handle(), trustAnchorsPath, error)) {
        logLine(std::cerr, "Asio Networking Init Error: ", error);
        ok = false;
    }
    return ok;
}

void Connection::Impl::startThread() {
    logLine(std::cout, "Client: Starting Asio I/O thread...");
    shouldRun = true;
    // run() returns at once on a context that is still marked stopped, so the mark has to go
    // before the thread starts.
    if (io.stopped()) io.restart();
    // Raised before the new thread runs, so that a stop request left over from the previous loop
    // no longer matches.
    ++loopGeneration;
    // Without this guard run() would return as soon as no operation is pending, for instance while
    // a name lookup is still under way outside the loop.
    guard = std::make_unique<boost::asio::executor_work_guard<boost::asio::io_context::executor_type>>(io.get_executor());
    thread = std::thread([this] {
        logLine(std::cout, "Client: Asio I/O thread started. TID: ", std::this_thread::get_id());
        // An exception leaving a handler comes out of run(). Uncaught, it would end the whole
        // process; caught, it ends this thread only, and the next connect() joins it and starts
        // another.
        try {
            io.run();
        } catch (const std::exception& e) {
            logLine(std::cerr, "Client: Asio I/O thread exception: ", e.what());
        }
        logLine(std::cout, "Client: io_context_.run() has returned. Asio I/O thread finishing. TID: ", std::this_thread::get_id());
        shouldRun = false;
    });
}

// Blocks until the network thread has finished. The caller must not hold the mutex, because a
// handler waiting for it would keep the join from ever returning, and must not be on the network
// thread itself.
void Connection::Impl::stopThread() {
    logLine(std::cout, "Client: Attempting to stop Asio I/O thread...");
    if (guard) {
        logLine(std::cout, "Client: Resetting Asio work_guard.");
        guard->reset();
        guard.reset();
    }
    if (!io.stopped()) {
        logLine(std::cout, "Client: Posting stop to io_context.");
        // Only the loop it was meant for: if no thread runs the loop now, the request stays
        // queued and must not stop the next thread.
        boost::asio::post(io, [this, generation = loopGeneration.load()] {
            // Say generation 3 died from an exception: the request stays queued with 3,
            // startThread() raises the counter to 4, and the new thread finds 3 != 4 and keeps
            // running.
            if (generation == loopGeneration.load() && !io.stopped()) io.stop();
        });
    } else {
        logLine(std::cout, "Client: io_context already stopped.");
    }
    shouldRun = false;
    if (thread.joinable()) {
        logLine(std::cout, "Client: Joining Asio I/O thread...");
        thread.join();
        logLine(std::cout, "Client: Asio I/O thread joined.");
    } else {
        logLine(std::cout, "Client: Asio I/O thread was not joinable (already joined, never started, or exited due to error).");
    }
    if (io.stopped()) {
        logLine(std::cout, "Client: Resetting (restarting) stopped io_context.");
        io.restart();
    }
}

// The lookup handle has no lock of its own: it is touched from the calls the main thread makes and
// from the destructor, not from the handlers on the network thread.
void Connection::Impl::abandonLookup() {
    if (lookupInFlight) lookupInFlight->abandon();
    lookupInFlight.reset();
}

// Wakes the reader only when the mailbox goes from empty to filled: of three payloads between two
// polls, the first wakes and the other two do not. Call it after releasing the mutex, since `wake`
// may lead straight into poll(), which locks it again.
void Connection::Impl::notify(bool wasEmpty) const {
    if (wasEmpty && wake) wake();
}

// The caller holds the mutex. The byte count must fall together with the payloads, or onPayload()
// would count bytes nobody has waiting.
void Connection::Impl::emptyMailbox() {
    mailbox = ConnectionEvents{};
    mailboxBytes = 0;
}

// Raising the number makes a lookup result still on its way count as stale, and clearing the
// session does the same for its reports. The session is returned rather than closed here, so that
// the caller closes it outside the lock.
std::shared_ptr<AsioSession> Connection::Impl::dropAttempt() {
    std::lock_guard<std::mutex> lock(mutex);
    ++attempt;
    attemptActive = false;
    reachedDesktop = false;
    return std::exchange(session, nullptr);
}

// ---------------------------------------------------------------------------------------------
// The steps of an attempt on the network thread.

void Connection::Impl::onLookedUp(uint64_t attemptNo, const std::shared_ptr<ConnectRequest>& request, LookupResult result) {
    ConnectionLimits attemptLimits;
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (attemptNo != attempt || !attemptActive) return;  // abandoned meanwhile
        // Copied under the lock because setLimits() may change them from another thread; the
        // session keeps this copy for its whole life.
        attemptLimits = limits;
    }
    std::string failure;
    std::shared_ptr<AsioSession> created;
    std::vector<boost::asio::ip::tcp::endpoint> endpoints;
    if (!result.error.empty()) {
        failure = "resolve: " + result.error;
    } else {
        try {
            for (const Address& address : result.addresses) endpoints.push_back(toEndpoint(address));
            ssl_socket stream(io, ssl);
            // The chain must lead to our trust anchors and name the host we asked for, or be the
            // certificate known_servers pins for this server (ServerTrust decides). Host names are
            // also sent as SNI (address literals are not allowed there).
            if (request->trust) {
                std::string trustError;
                if (!request->trust->install(stream.native_handle(), trustError))
                    throw std::runtime_error("certificate check: " + trustError);
            }
            if (!isIpLiteral(request->host) && SSL_set_tlsext_host_name(stream.native_handle(), request->host.c_str()) != 1) {
                throw boost::system::system_error(
                    boost::system::error_code(static_cast<int>(::ERR_get_error()), boost::asio::error::get_ssl_category()),
                    "set SNI host name");
            }
            // The login is moved out of the request, so a request serves one session only; host
            // and port are still read from it below.
            created = std::make_shared<AsioSession>(std::move(stream), reports, request->trust, std::move(request->login), attemptLimits);
        } catch (const std::exception& e) {
            failure = e.what();
        }
    }
    // A failed lookup and a failed stream set-up both arrive here. No session has been published
    // yet, so endAttempt() gets no origin and judges by the attempt number.
    if (!created) {
        logLine(std::cerr, "Client (client_connect): Exception during connect setup: ", failure);
        endAttempt(attemptNo, nullptr, "Failed to connect.", EndReason::ResolveFailed, "Connection Error: " + failure);
        return;
    }
    bool wasEmpty = false;
    {
        std::lock_guard<std::mutex> lock(mutex);
        // Asked a second time because the stream was set up without the lock, and close() or a
        // newer connect() may have come in between. The unpublished session is then simply
        // destroyed.
        if (attemptNo != attempt || !attemptActive) return;
        session = created;
        wasEmpty = mailbox.empty();
        mailbox.status = "Connecting to " + serverText(request->host, request->port) + "\u2026";
    }
    notify(wasEmpty);
    // From here isOpen() answers true, although the TCP connect is only about to begin.
    created->markOpen();
    created->startConnectDeadline();
    // The addresses are tried in order until one connects. An empty list completes with an error
    // too, and so ends in onConnected() like a failed connect.
    boost::asio::async_connect(
        created->get_ssl_socket().lowest_layer(), endpoints,
        // The deadline covers every address: none is tried once it has passed.
        [created](const boost::system::error_code&, const boost::asio::ip::tcp::endpoint&) { return !created->timedOut(); },
        [this, attemptNo, created, target = serverText(request->host, request->port)](
            const boost::system::error_code& ec, const boost::asio::ip::tcp::endpoint&) { onConnected(attemptNo, created, target, ec); });
}

void Connection::Impl::onConnected(uint64_t attemptNo, const std::shared_ptr<AsioSession>& connected, const std::string& target,
                                   const boost::system::error_code& ec) {
    // The deadline closed the socket: whatever the completion says, the connect took too long.
    const bool timedOut = connected->timedOut();
    if (!ec && !timedOut) {
        bool wasEmpty = false;
        {
            std::lock_guard<std::mutex> lock(mutex);
            if (session != connected) return;  // dropped while connecting
            wasEmpty = mailbox.empty();
            mailbox.status = "Securing the connection\u2026";
        }
        notify(wasEmpty);
        logLine(std::cout, "Client: Successfully connected/reconnected to server.");
        connected->start();
        return;
    }
    // Marked closed first, so that endAttempt() does not ask for a TLS shutdown on a connection
    // that never came about.
    connected->markClosed();
    {
        std::lock_guard<std::mutex> lock(mutex);
        // endAttempt() would turn a dropped session away as well; leaving here also keeps its
        // failure out of the log.
        if (session != connected) return;
    }
    // After a timeout the error code only tells that the socket was closed under the connect, so
    // the limit is named instead.
    const std::string why = timedOut ? "no answer within " + std::to_string(wholeSeconds(connected->connectLimit())) + " s" : ec.message();
    logLine(std::cerr, "Client: Connect/Reconnect attempt failed: ", why);
    // The reason is in the message itself: nothing more to show below it.
    endAttempt(attemptNo, connected.get(), "Could not connect to " + target + ": " + why + ".", EndReason::ConnectFailed, std::nullopt,
               true);
}

void Connection::Impl::onSecured(const AsioSession* origin) {
    bool wasEmpty = false;
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (session.get() != origin) return;
        wasEmpty = mailbox.empty();
        mailbox.secured = true;
        mailbox.status = "Connected! Waiting for server data...";
    }
    notify(wasEmpty);
}

// Queues a payload for poll(), or ends the connection when the unread ones reach their bound.
// Payloads queued before an overflow stay in the mailbox, so the reader still gets them along with
// the end.
void Connection::Impl::onPayload(const AsioSession* origin, std::string&& payload) {
    bool wasEmpty = false;
    bool overflow = true;
    std::size_t waiting = 0;
    std::size_t waitingBytes = 0;
    ConnectionLimits bound;
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (session.get() != origin) return;  // a closed connection's last frames
        waiting = mailbox.payloads.size();
        waitingBytes = mailboxBytes;
        bound = limits;
        // Both bounds must hold, and the byte bound may be filled exactly: with a limit of 100
        // bytes and 90 waiting, a payload of 10 is taken and one of 11 ends the connection.
        if (waiting < bound.maxUnreadPayloads && waitingBytes + payload.size() <= bound.maxUnreadBytes) {
            wasEmpty = mailbox.empty();
            mailboxBytes += payload.size();
            mailbox.payloads.push_back(std::move(payload));
            overflow = false;
        }
    }
    if (overflow) {
        // The server sends faster than the client reads: the connection ends, the queue stays bounded.
        logLine(std::cerr, "Client: The server sends faster than the client reads: ", waiting, " messages (", waitingBytes,
                " bytes) waiting.");
        // Called after the block above because endAttempt() locks the same mutex. The shift turns
        // bytes into whole MiB: 67108864 >> 20 is 64.
        endAttempt(0, origin, "The server sent more than the client could take in.", EndReason::ReadError,
                   "More than " + std::to_string(bound.maxUnreadPayloads) + " messages or " + std::to_string(bound.maxUnreadBytes >> 20) +
                       " MiB waited to be read.");
        return;
    }
    // Called for each payload taken, whereas `wake` follows only the first one after a poll. Both
    // run on the network thread here.
    if (payloadQueued) payloadQueued();
    notify(wasEmpty);
}

// Records the end of the current attempt exactly once: the first report clears the session and the
// active flag, so a second one, such as a write error after a read error, fails the check and is
// ignored.
void Connection::Impl::endAttempt(uint64_t attemptNo, const AsioSession* origin, std::string message, EndReason reason,
                                  std::optional<std::string> detail, bool quiet) {
    std::shared_ptr<AsioSession> dropped;
    bool wasEmpty = false;
    {
        std::lock_guard<std::mutex> lock(mutex);
        // A session that was already dropped (logout, kick, a newer login) reports its own end
        // late; the end given when it was dropped stays.
        if (origin ? session.get() != origin : (attemptNo != attempt || !attemptActive)) return;
        dropped = std::exchange(session, nullptr);
        attemptActive = false;
        wasEmpty = mailbox.empty();
        // Whether the desktop was reached travels with the end, and the flag is then cleared for
        // the next attempt.
        mailbox.end = ConnectionEnd{std::move(message), reason, std::move(detail), reachedDesktop};
        reachedDesktop = false;
    }
    logLine(std::cout, "Client: handleDisconnection called.");
    if (dropped) {
        // do_close() only posts the shutdown. The session's own handlers keep it alive until that
        // is done, so giving up this reference does not cut it short.
        if (dropped->is_open()) dropped->do_close();
        if (!quiet) logLine(std::cout, "Client: resetting asio session.");
        dropped.reset();
    }
    logLine(std::cout, "Client: Disconnected");
    notify(wasEmpty);
}

// ---------------------------------------------------------------------------------------------
// Connection: what the main thread asks.

Connection::Connection() : impl_(std::make_unique<Impl>()) {}

// Destroying the Impl joins the network thread, so this must not be called from a callback that
// runs on that thread.
Connection::~Connection() = default;

// Stored without the lock, while the network thread reads them without it too: set both before the
// first connect().
void Connection::setCallbacks(std::function<void()> wake, std::function<void()> payloadQueued) {
    impl_->wake = std::move(wake);
    impl_->payloadQueued = std::move(payloadQueued);
}

void Connection::setLookup(LookupFunction lookup) { impl_->lookup = std::move(lookup); }

// A session that already exists keeps the limits it was created with, but onPayload() reads these
// afresh, so new bounds for unread payloads apply at once.
void Connection::setLimits(const ConnectionLimits& limits) {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    impl_->limits = limits;
}

ConnectionLimits Connection::limits() const {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    return impl_->limits;
}

// Starts a new attempt in place of any earlier one and returns without waiting for the outcome,
// which arrives through poll(). It may still block for a while, as it joins the previous network
// thread.
void Connection::connect(ConnectRequest request) {
    Impl& c = *impl_;
    c.abandonLookup();
    if (!c.tlsInitialised) c.initTls(request.trustAnchorsPath);

    // A running thread is replaced at every login; so is one that is finishing on its own.
    const bool restartThread = !c.shouldRun || c.thread.joinable();
    // Done before the mutex is taken: a handler of the old loop may need it to finish, and the
    // join would wait for that handler forever.
    if (restartThread && c.thread.joinable()) c.stopThread();
    std::shared_ptr<AsioSession> previous;
    uint64_t attemptNo = 0;
    {
        // Events of an earlier attempt (a kick that arrived just before the close) must not reach
        // this one.
        std::lock_guard<std::mutex> lock(c.mutex);
        // Session, number and mailbox change under one lock, so a late handler sees either the old
        // attempt entirely or the new one, and cannot put an old event into the fresh mailbox.
        previous = std::exchange(c.session, nullptr);
        attemptNo = ++c.attempt;
        c.attemptActive = true;
        c.reachedDesktop = false;
        c.emptyMailbox();
        c.mailbox.status = isIpLiteral(request.host) ? "Connecting to " + serverText(request.host, request.port) + "\u2026"
                                                     : "Looking up " + request.host + "\u2026";
    }
    if (restartThread) c.startThread();
    // A session replaced without a disconnection still holds its connection: close it.
    if (previous && previous->is_open()) previous->do_close();
    previous.reset();

    if (c.io.stopped()) {
        logLine(std::cout, "Client (client_connect): io_context was stopped, resetting.");
        c.io.restart();
    }
    logLine(std::cout, "Client (client_connect): Attempting to resolve and connect to ", request.host, ":", request.port);
    // The mailbox was emptied and given a status above, so the reader is woken without asking
    // whether it was empty.
    c.notify(true);

    // Shared because the request has to outlive this call and is held by the delivery function as
    // well as by the handler it posts.
    auto shared = std::make_shared<ConnectRequest>(std::move(request));
    // Posting brings onLookedUp() onto the network thread whichever thread the lookup finishes on.
    // A literal takes the same way, so both kinds of host go through the same checks.
    auto deliver = [&c, attemptNo, shared](LookupResult result) {
        boost::asio::post(
            c.io, [&c, attemptNo, shared, result = std::move(result)]() mutable { c.onLookedUp(attemptNo, shared, std::move(result)); });
    };
    if (isIpLiteral(shared->host)) {
        deliver(literalLookup(shared->host, shared->port));
    } else {
        // The system's resolver may take long or never answer: it runs apart, and is abandoned
        // (never waited for) when the attempt ends first.
        c.lookupInFlight = NameLookup::start(c.lookup, shared->host, shared->port, std::move(deliver));
    }
}

// True means the session accepted the payload, not that it was sent: a queue that turns out to be
// full shows up later as an end in poll(). While the name is still being looked up there is no
// session, and the answer is false.
bool Connection::send(const std::string& payload) {
    std::shared_ptr<AsioSession> current;
    {
        std::lock_guard<std::mutex> lock(impl_->mutex);
        current = impl_->session;
    }
    if (current) return current->write(payload);
    logLine(std::cerr, "Client: Not connected, cannot send message.");
    return false;
}

// Ends the attempt at the caller's own wish, so no end is put in the mailbox. Payloads already
// received stay there for the next poll().
void Connection::close() {
    impl_->abandonLookup();
    // Must come before the clearing below: once the attempt is dropped, handlers on the network
    // thread are turned away and cannot add a new end or status after it.
    std::shared_ptr<AsioSession> dropped = impl_->dropAttempt();
    {
        // This end is the one that counts: an unpolled one of the network thread goes.
        std::lock_guard<std::mutex> lock(impl_->mutex);
        impl_->mailbox.end.reset();
        impl_->mailbox.status.reset();
        impl_->mailbox.secured = false;
    }
    logLine(std::cout, "Client: handleDisconnection called.");
    if (dropped) {
        if (dropped->is_open()) dropped->do_close();
        logLine(std::cout, "Client: resetting asio session.");
        dropped.reset();
    }
    logLine(std::cout, "Client: Disconnected");
}

// Swapping in an empty mailbox keeps the lock short and makes the next event wake the reader
// again. The byte count starts over with it, which gives onPayload() its full room back.
ConnectionEvents Connection::poll() {
    ConnectionEvents events;
    std::lock_guard<std::mutex> lock(impl_->mutex);
    std::swap(events, impl_->mailbox);
    impl_->mailboxBytes = 0;
    return events;
}

// Puts a payload in the mailbox as if it had been received, with or without a session. The bounds
// are not applied here, but its bytes count against those of onPayload() until the next poll().
void Connection::deliver(std::string payload) {
    bool wasEmpty = false;
    {
        std::lock_guard<std::mutex> lock(impl_->mutex);
        wasEmpty = impl_->mailbox.empty();
        impl_->mailboxBytes += payload.size();
        impl_->mailbox.payloads.push_back(std::move(payload));
    }
    if (impl_->payloadQueued) impl_->payloadQueued();
    impl_->notify(wasEmpty);
}

void Connection::desktopReached() {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    // Ignored when no attempt is active, so a late call cannot mark an attempt that has already
    // ended.
    if (impl_->attemptActive) impl_->reachedDesktop = true;
}

// False during the name lookup, when no session exists, and true from the start of the TCP
// connect, so it does not tell whether the handshake is done.
bool Connection::isOpen() const {
    std::shared_ptr<AsioSession> current;
    {
        std::lock_guard<std::mutex> lock(impl_->mutex);
        current = impl_->session;
    }
    return current && current->is_open();
}

// Waits for the network thread to finish, but leaves session and mailbox as they are; a later
// connect() starts a new thread.
void Connection::stop() {
    impl_->abandonLookup();
    impl_->stopThread();
}

// Tells the loop to stop and returns without waiting. The thread is joined later, by stop(), the
// next connect() or the destructor.
void Connection::quit() {
    impl_->abandonLookup();
    impl_->io.stop();
}

}  // namespace ROZUdeduz::Net
