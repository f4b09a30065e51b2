#pragma once

// What both ends of a connection hold to below the messages. A frame is a 4-byte big-endian payload
// length followed by 1 to MAX_FRAME_PAYLOAD bytes of payload; a receiver ends the connection at any
// other length, and a sender refuses a longer payload before it is queued. A connection gone silent
// (no answer to what is sent, nothing at all from the peer) is given up after
// SILENCE_LIMIT_SECONDS by TCP itself: keepalive probes from KEEPALIVE_IDLE_SECONDS of quiet on,
// every KEEPALIVE_INTERVAL_SECONDS, KEEPALIVE_PROBES of them, and TCP_USER_TIMEOUT for data sent
// and not acknowledged. Figures only: the sockets that use them live with each program.
#include <cstdint>

namespace ROZUdeduz::Network {

inline constexpr uint32_t MAX_FRAME_PAYLOAD = 0xFFFFF;  // 1,048,575 bytes

inline constexpr int KEEPALIVE_IDLE_SECONDS = 10;
inline constexpr int KEEPALIVE_INTERVAL_SECONDS = 5;
inline constexpr int KEEPALIVE_PROBES = 4;
// The idle time and every probe unanswered; the same bound for sent data nobody acknowledges.
inline constexpr int SILENCE_LIMIT_SECONDS = KEEPALIVE_IDLE_SECONDS + KEEPALIVE_INTERVAL_SECONDS * KEEPALIVE_PROBES;
static_assert(SILENCE_LIMIT_SECONDS == 30);

}  // namespace ROZUdeduz::Network
