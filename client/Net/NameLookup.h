#pragma once

// A name lookup that can be abandoned. The system's resolver (getaddrinfo) may not answer for a
// long time, or never; the lookup runs on a thread of its own that nobody waits for, and hands its
// answer to a callback only while the lookup has not been abandoned. After abandon() returns the
// callback is never called, so its owner may go away at once; the thread itself ends whenever the
// resolver returns and then touches nothing but its own shared state.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace ROZUdeduz::Net {

// One address found for a host: the socket address as getaddrinfo gives it.
struct Address {
    int family = 0;     // AF_INET or AF_INET6
    std::string bytes;  // the raw in_addr / in6_addr
    uint16_t port = 0;
};

struct LookupResult {
    std::vector<Address> addresses;  // in the resolver's order; empty on failure
    std::string error;               // why the lookup failed (empty on success)
};

// Looks `host` up for TCP port `port`; may block for as long as the resolver takes.
using LookupFunction = std::function<LookupResult(const std::string& host, uint16_t port)>;

// The system's resolver (getaddrinfo). Address literals are answered without asking a name server.
LookupResult systemLookup(const std::string& host, uint16_t port);

class NameLookup {
public:
    // Starts looking `host` up with `lookup` on a detached thread; `done` gets the result on that
    // thread unless abandon() came first.
    static std::shared_ptr<NameLookup> start(const LookupFunction& lookup, const std::string& host, uint16_t port,
                                             std::function<void(LookupResult)> done);

    // Any thread: the result, if it comes, goes nowhere. Waits at most for a `done` call that is
    // already running (never for the resolver).
    void abandon();

    NameLookup() = default;
    NameLookup(const NameLookup&) = delete;
    NameLookup& operator=(const NameLookup&) = delete;

private:
    struct Shared;
    std::shared_ptr<Shared> shared_;
};

}  // namespace ROZUdeduz::Net
