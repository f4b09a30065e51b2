/*
 * Sets the keepalive options and the unacknowledged-data timeout on a socket, working through a
 * table so that each option gets the same call and the same error handling.
 */
#include "Net/SocketLiveness.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstring>

namespace ROZUdeduz::Net {

bool applySilenceSettings(int fd, const SilenceSettings& settings, std::string& error) {
    const int on = 1;
    // TCP_USER_TIMEOUT counts in milliseconds, unlike the keepalive options, which count in
    // seconds: a limit of 20 becomes 20000.
    const unsigned int userTimeoutMs = static_cast<unsigned int>(settings.silenceLimitSeconds) * 1000u;
    struct Option {
        int level;
        int name;
        const void* value;
        socklen_t size;
        const char* what;
    };
    const Option options[] = {
        {SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on, "SO_KEEPALIVE"},
        {IPPROTO_TCP, TCP_KEEPIDLE, &settings.idleSeconds, sizeof settings.idleSeconds, "TCP_KEEPIDLE"},
        {IPPROTO_TCP, TCP_KEEPINTVL, &settings.intervalSeconds, sizeof settings.intervalSeconds, "TCP_KEEPINTVL"},
        {IPPROTO_TCP, TCP_KEEPCNT, &settings.probes, sizeof settings.probes, "TCP_KEEPCNT"},
        {IPPROTO_TCP, TCP_USER_TIMEOUT, &userTimeoutMs, sizeof userTimeoutMs, "TCP_USER_TIMEOUT"},
    };
    bool ok = true;
    for (const Option& option : options) {
        if (::setsockopt(fd, option.level, option.name, option.value, option.size) != 0) {
            // Keeps the first failure only, and reads errno before another call can change it.
            // When every option succeeds, the caller's string is left as it was.
            if (ok) error = std::string(option.what) + ": " + std::strerror(errno);
            ok = false;
        }
    }
    return ok;
}

}  // namespace ROZUdeduz::Net
