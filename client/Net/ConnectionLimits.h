#pragma once

// The deadlines and bounds of one connection to the server. Each step that waits on the server has
// a deadline: the TCP connect, the TLS handshake, and the server's first frame after the login
// request (the login always has an answer). Once the connection is up, TCP itself notices a
// network gone silent (keepalive probes and TCP_USER_TIMEOUT, figures in shared/FrameLimits.h),
// since a server may rightly send nothing for a long while. What the server sends and the client
// has not read yet, and what the client sends and the server has not taken yet, are bounded: a
// server that floods faster than the client reads, or stops reading, ends the connection with a
// reason instead of growing the queues without end. The defaults are the client's own figures;
// tests shorten the deadlines and bounds through Connection::setLimits.
#include <chrono>
#include <cstddef>

#include "shared/FrameLimits.h"

namespace ROZUdeduz::Net {

struct ConnectionLimits {
    // A TCP connect completes in one round trip; 5 s leaves room for two lost SYNs (resent at 1 s
    // and 3 s). Covers every address of the name together.
    std::chrono::milliseconds connect{5'000};
    // The TLS 1.2 handshake: two round trips and the certificate check.
    std::chrono::milliseconds handshake{5'000};
    // From the end of the handshake (the login request goes out then) to the first bytes of the
    // server's answer.
    std::chrono::milliseconds answer{10'000};

    // Below the messages, on the socket (both ends): probes after this much quiet, then every
    // interval; the connection ends when silenceLimit has passed with no answer to a probe or to
    // data sent.
    int keepaliveIdleSeconds = Network::KEEPALIVE_IDLE_SECONDS;
    int keepaliveIntervalSeconds = Network::KEEPALIVE_INTERVAL_SECONDS;
    int keepaliveProbes = Network::KEEPALIVE_PROBES;
    int silenceLimitSeconds = Network::SILENCE_LIMIT_SECONDS;

    // Received and not yet taken by the main thread (its frame loop takes everything every frame,
    // so these hold tens of seconds of a 200 rows/s chat flood).
    std::size_t maxUnreadPayloads = 8'192;
    std::size_t maxUnreadBytes = 32u << 20;
    // Submitted and not yet taken by the server's TCP stack (player commands are a few hundred
    // bytes each).
    std::size_t maxQueuedFrames = 1'024;
    std::size_t maxQueuedBytes = 4u << 20;
};

// "5 s": a deadline as the player reads it (whole seconds, rounded up).
inline long long wholeSeconds(std::chrono::milliseconds d) { return (d.count() + 999) / 1000; }

}  // namespace ROZUdeduz::Net
