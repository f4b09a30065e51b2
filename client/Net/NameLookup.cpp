/*
 * Resolves a host name on a detached thread and hands the result to a callback that its owner can
 * withdraw. The handle and the thread share one small block holding the callback and its mutex.
 * Delivery and withdrawal both take that mutex, so whichever gets it first decides whether the
 * callback runs.
 */
#include "Net/NameLookup.h"

#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <mutex>
#include <thread>
#include <utility>

namespace ROZUdeduz::Net {

struct NameLookup::Shared {
    std::mutex mutex;
    std::function<void(LookupResult)> done;  // empty once abandoned or answered
};

LookupResult systemLookup(const std::string& host, uint16_t port) {
    LookupResult result;
    addrinfo hints{};
    // Asks for IPv4 and IPv6 alike; fixing the socket type and protocol keeps one address from
    // being listed once per socket type.
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_protocol = IPPROTO_TCP;
    addrinfo* found = nullptr;
    const std::string service = std::to_string(port);
    const int rc = ::getaddrinfo(host.c_str(), service.c_str(), &hints, &found);
    if (rc != 0) {
        result.error = ::gai_strerror(rc);
        return result;
    }
    for (const addrinfo* ai = found; ai; ai = ai->ai_next) {
        Address address;
        address.family = ai->ai_family;
        address.port = port;
        if (ai->ai_family == AF_INET && ai->ai_addrlen >= sizeof(sockaddr_in)) {
            const auto* in = reinterpret_cast<const sockaddr_in*>(ai->ai_addr);
            // The address bytes stay in network order, 4 for IPv4 and 16 for IPv6, while the port
            // is kept as the plain number passed in.
            address.bytes.assign(reinterpret_cast<const char*>(&in->sin_addr), sizeof(in->sin_addr));
        } else if (ai->ai_family == AF_INET6 && ai->ai_addrlen >= sizeof(sockaddr_in6)) {
            const auto* in6 = reinterpret_cast<const sockaddr_in6*>(ai->ai_addr);
            address.bytes.assign(reinterpret_cast<const char*>(&in6->sin6_addr), sizeof(in6->sin6_addr));
        } else {
            continue;
        }
        result.addresses.push_back(std::move(address));
    }
    ::freeaddrinfo(found);
    if (result.addresses.empty()) result.error = "no address of a known family";
    return result;
}

std::shared_ptr<NameLookup> NameLookup::start(const LookupFunction& lookup, const std::string& host, uint16_t port,
                                              std::function<void(LookupResult)> done) {
    auto handle = std::make_shared<NameLookup>();
    handle->shared_ = std::make_shared<Shared>();
    handle->shared_->done = std::move(done);
    // The thread holds only the shared state: nothing that the owner may destroy meanwhile.
    std::thread([shared = handle->shared_, lookup, host, port] {
        LookupResult result;
        try {
            result = lookup(host, port);
        } catch (const std::exception& e) {
            // An exception leaving a thread's function would terminate the process, so it becomes
            // a failed result.
            result = LookupResult{{}, e.what()};
        }
        std::lock_guard<std::mutex> lock(shared->mutex);
        // Emptying the slot first limits the callback to one call. It runs with the mutex held,
        // which is what makes abandon() wait for it; the callback must therefore not call
        // abandon() on this same lookup.
        if (auto done = std::exchange(shared->done, nullptr)) done(std::move(result));
    }).detach();
    return handle;
}

void NameLookup::abandon() {
    if (!shared_) return;
    std::lock_guard<std::mutex> lock(shared_->mutex);
    shared_->done = nullptr;
}

}  // namespace ROZUdeduz::Net
