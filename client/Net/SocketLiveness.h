#pragma once

// TCP keepalive and TCP_USER_TIMEOUT (RFC 5482) on a connected socket, so that the kernel ends a
// connection whose network has gone silent: probes after `idleSeconds` of quiet, every
// `intervalSeconds`, `probes` of them, and sent data unacknowledged for `silenceLimitSeconds`. The
// blocked or waiting operation then fails with ETIMEDOUT (or with the unreachable error that an
// ICMP message left on the socket meanwhile).
#include <string>

namespace ROZUdeduz::Net {

struct SilenceSettings {
    int idleSeconds = 0;
    int intervalSeconds = 0;
    int probes = 0;
    int silenceLimitSeconds = 0;
};

// False with `error` naming the option that could not be set (the others are set all the same).
bool applySilenceSettings(int fd, const SilenceSettings& settings, std::string& error);

}  // namespace ROZUdeduz::Net
