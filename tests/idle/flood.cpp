// A second player who says numbered chat lines at a fixed rate through the development server,
// which broadcasts each to every player. Usage: flood <port> <server.crt> <rows per second> <rows>
// Logs in as "flooder", says "flood <n>" for n = 1..rows, reads away what the server sends back,
// and prints "flood: sent <rows>" at the end.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "shared/NetworkMessages.h"
#include "shared/TextArchive.h"

using namespace ROZUdeduz::Network;

namespace {
bool sendFrame(SSL* ssl, const std::string& payload) {
    std::string frame(4, '\0');
    const uint32_t n = htonl(static_cast<uint32_t>(payload.size()));
    std::memcpy(frame.data(), &n, 4);
    frame += payload;
    return SSL_write(ssl, frame.data(), static_cast<int>(frame.size())) == static_cast<int>(frame.size());
}
// Reads whatever has arrived (the acknowledgements and broadcasts), without waiting.
bool drain(SSL* ssl, int fd) {
    char buffer[16384];
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        if (SSL_pending(ssl) == 0 && poll(&p, 1, 0) <= 0) return true;
        const int got = SSL_read(ssl, buffer, sizeof buffer);
        if (got <= 0) return SSL_get_error(ssl, got) == SSL_ERROR_WANT_READ;
    }
}
}  // namespace

int main(int argc, char** argv) {
    if (argc != 5) return 2;
    const int port = std::atoi(argv[1]);
    const double rate = std::atof(argv[3]);
    const long rows = std::atol(argv[4]);
    SSL_CTX* ctx = SSL_CTX_new(TLS_client_method());
    SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION);
    if (SSL_CTX_load_verify_locations(ctx, argv[2], nullptr) != 1) return 1;
    SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER, nullptr);
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) return 1;
    SSL* ssl = SSL_new(ctx);
    SSL_set_fd(ssl, fd);
    if (SSL_connect(ssl) != 1) {
        ERR_print_errors_fp(stderr);
        return 1;
    }
    if (!sendFrame(ssl, encodePayload(NetworkMsgType::C2S_LOGIN_REQUEST, ClientLoginRequestMsg{"flooder", "secret"}))) return 1;
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    if (!drain(ssl, fd)) return 1;
    const auto start = std::chrono::steady_clock::now();
    for (long n = 1; n <= rows; ++n) {
        std::this_thread::sleep_until(start + std::chrono::microseconds(static_cast<long>((n - 1) * 1e6 / rate)));
        ClientCommandMsg say{"chat_message", {"flood " + std::to_string(n)}, {}};
        if (!sendFrame(ssl, encodePayload(NetworkMsgType::C2S_CLIENT_COMMAND, say)) || !drain(ssl, fd)) return 1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    drain(ssl, fd);
    std::printf("flood: sent %ld\n", rows);
    SSL_shutdown(ssl);
    close(fd);
    return 0;
}
