#pragma once

// What a player (or a dotfile manager, or an attacker) can put where the client expects one of its
// files: a FIFO, a socket, a folder, a link to a character device. And a guard for code that must
// not block on such a thing: the test never hangs, it fails and frees the blocked reader.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace orbitra_test {

struct NonRegularKind {
    const char* name;
    const char* kind;                 // as the client's warnings name it
    std::filesystem::file_type type;  // what stays at the path (symlink_status)
};

inline const std::vector<NonRegularKind>& nonRegularKinds() {
    static const std::vector<NonRegularKind> kinds = {
        {"FIFO", "a FIFO", std::filesystem::file_type::fifo},
        {"socket", "a socket", std::filesystem::file_type::socket},
        {"folder", "a folder", std::filesystem::file_type::directory},
        {"link to /dev/null", "a character device", std::filesystem::file_type::symlink},
    };
    return kinds;
}

// Puts `kind` at `path` (its folder made first). A socket stays bound while the returned
// descriptor is open; -1 otherwise.
inline int makeNonRegular(const NonRegularKind& kind, const std::filesystem::path& path) {
    std::filesystem::create_directories(path.parent_path());
    const std::string name = kind.name;
    if (name == "FIFO") {
        EXPECT_EQ(::mkfifo(path.c_str(), 0600), 0) << std::strerror(errno);
    } else if (name == "socket") {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        EXPECT_LT(path.string().size(), sizeof address.sun_path);
        std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
        EXPECT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0) << std::strerror(errno);
        return fd;
    } else if (name == "folder") {
        std::filesystem::create_directories(path);
    } else {
        std::filesystem::create_symlink("/dev/null", path);
    }
    return -1;
}

// Runs `body`; when it has not returned after `timeout`, the test fails and every FIFO in
// `fifos` is opened at both ends (which never blocks) until it returns, so a reader or writer
// stuck in open() or read() goes on.
inline void failIfBlocked(const std::vector<std::filesystem::path>& fifos, const std::function<void()>& body,
                          std::chrono::seconds timeout = std::chrono::seconds(10)) {
    std::mutex mutex;
    std::condition_variable done;
    bool finished = false;
    std::thread watchdog([&] {
        std::unique_lock<std::mutex> lock(mutex);
        if (done.wait_for(lock, timeout, [&] { return finished; })) return;
        ADD_FAILURE() << "blocked for " << timeout.count() << " s";
        while (!done.wait_for(lock, std::chrono::milliseconds(50), [&] { return finished; })) {
            for (const auto& fifo : fifos) {
                const int fd = ::open(fifo.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
                if (fd >= 0) ::close(fd);
            }
        }
    });
    body();
    {
        std::lock_guard<std::mutex> lock(mutex);
        finished = true;
    }
    done.notify_all();
    watchdog.join();
}

}  // namespace orbitra_test
