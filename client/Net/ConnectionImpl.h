#pragma once

// The inside of Connection (the library's own sources and its tests include this; the Game does not).
#include <atomic>
#include <boost/asio.hpp>
#include <boost/asio/ssl.hpp>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "Net/AsioSession.h"
#include "Net/Connection.h"
#include "Net/NameLookup.h"

namespace ROZUdeduz::Net {

struct Connection::Impl {
    Impl();
    ~Impl();

    // ---- Main thread only.
    void startThread();
    void stopThread();
    bool initTls(const std::string& trustAnchorsPath);
    void abandonLookup();
    // Drops the current session (and attempt) under the lock; the caller logs and closes it.
    std::shared_ptr<AsioSession> dropAttempt();

    boost::asio::io_context io;
    std::thread thread;
    std::atomic<bool> shouldRun{false};  // run flag: set at start, cleared by stop and by the thread itself
    std::unique_ptr<boost::asio::executor_work_guard<boost::asio::io_context::executor_type>> guard;
    // Numbers each network thread, so that a stop request left queued by a loop that died does not
    // end the loop of the next thread.
    std::atomic<uint64_t> loopGeneration{0};
    boost::asio::ssl::context ssl{boost::asio::ssl::context::tlsv12};
    bool tlsInitialised = false;
    LookupFunction lookup = systemLookup;
    std::shared_ptr<NameLookup> lookupInFlight;
    SessionReports reports;
    // Set before the first attempt; called from any thread afterwards.
    std::function<void()> wake;
    std::function<void()> payloadQueued;

    // ---- Network thread: the steps of an attempt (each ignores an attempt that is no longer current).
    void onLookedUp(uint64_t attemptNo, const std::shared_ptr<ConnectRequest>& request, LookupResult result);
    void onConnected(uint64_t attemptNo, const std::shared_ptr<AsioSession>& session, const std::string& target,
                     const boost::system::error_code& ec);
    void onSecured(const AsioSession* origin);
    void onPayload(const AsioSession* origin, std::string&& payload);
    // Ends attempt `attemptNo` (and, when `origin` is given, only while it is the current session).
    // `quiet`: the session never connected, so its drop is not logged.
    void endAttempt(uint64_t attemptNo, const AsioSession* origin, std::string message, Settings::EndReason reason,
                    std::optional<std::string> detail, bool quiet = false);
    // Clears the mailbox (under the lock).
    void emptyMailbox();

    // Any thread: wakes the main loop when the mailbox was empty before a change (it polls it all).
    void notify(bool wasEmpty) const;

    mutable std::mutex mutex;  // guards what follows; never held during I/O or while closing a session
    uint64_t attempt = 0;      // numbers the attempts (connect and close each start a new number)
    bool attemptActive = false;
    std::shared_ptr<AsioSession> session;
    bool reachedDesktop = false;
    ConnectionEvents mailbox;      // what the next poll hands over
    std::size_t mailboxBytes = 0;  // of the payloads in the mailbox
    ConnectionLimits limits;       // set by the main thread between attempts
};

}  // namespace ROZUdeduz::Net
