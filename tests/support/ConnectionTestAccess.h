#pragma once

// Test-only access to the inside of a Net::Connection (the Connection declares this struct its friend).
#include <memory>
#include <mutex>

#include "Net/ConnectionImpl.h"

namespace ROZUdeduz::Net {

struct ConnectionTestAccess {
    static boost::asio::io_context& io(Connection& c) { return c.impl_->io; }
    static std::atomic<bool>& shouldRun(Connection& c) { return c.impl_->shouldRun; }
    // The current session, read under the lock (safe while the network thread runs).
    static std::shared_ptr<AsioSession> session(Connection& c) {
        std::lock_guard<std::mutex> lock(c.impl_->mutex);
        return c.impl_->session;
    }
    // Payloads received and not yet polled (any thread).
    static bool payloadsWaiting(Connection& c) {
        std::lock_guard<std::mutex> lock(c.impl_->mutex);
        return !c.impl_->mailbox.payloads.empty();
    }
    static std::size_t waitingCount(Connection& c) {
        std::lock_guard<std::mutex> lock(c.impl_->mutex);
        return c.impl_->mailbox.payloads.size();
    }
};

}  // namespace ROZUdeduz::Net
