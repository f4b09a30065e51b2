#pragma once

// A speech server for tests: speaks SSIP (the protocol of speech-dispatcher) on a Unix socket in a
// temporary folder and records what its clients ask for instead of speaking. It answers the
// commands libspeechd sends (SET, SPEAK with its dot-ended data block, CANCEL, STOP, QUIT) with the
// reply codes the library checks. Point SPEECHD_ADDRESS at address().
//
// It can also stop answering, as a speech-dispatcher that hangs or is stopped (SIGSTOP) does:
// stall() at once, stallAfterSpoken(n) right after the n-th text (whose reply never comes), and
// resume() to go on with whatever the clients sent meanwhile. Connections stay open meanwhile.
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace orbitra_test {

class SsipTestServer {
public:
    // Listens on <folder>/ssip.sock.
    explicit SsipTestServer(const std::filesystem::path& folder) : path_(folder / "ssip.sock") {
        listen_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::strncpy(addr.sun_path, path_.c_str(), sizeof(addr.sun_path) - 1);
        ::unlink(path_.c_str());
        ok_ = listen_ >= 0 && ::bind(listen_, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0 && ::listen(listen_, 8) == 0 &&
              ::pipe(stopPipe_) == 0;
        if (ok_) thread_ = std::thread([this] { run(); });
    }
    ~SsipTestServer() { stop(); }
    SsipTestServer(const SsipTestServer&) = delete;
    SsipTestServer& operator=(const SsipTestServer&) = delete;

    bool ok() const { return ok_; }
    std::string address() const { return "unix_socket:" + path_.string(); }

    // Closes every connection and the socket (a server that went away).
    void stop() {
        if (thread_.joinable()) {
            control('x');
            thread_.join();
        }
        if (listen_ >= 0) ::close(listen_);
        listen_ = -1;
        for (int fd : stopPipe_)
            if (fd >= 0) ::close(fd);
        stopPipe_[0] = stopPipe_[1] = -1;
        ::unlink(path_.c_str());
    }

    // What the clients asked for, in order: "say <priority>: <text>" (priority as SSIP names it:
    // message, important...), "cancel", "stop", "rate <n>".
    std::vector<std::string> events() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return events_;
    }
    // Only the "say" events' texts.
    std::vector<std::string> spoken() const {
        std::vector<std::string> out;
        for (const std::string& e : events())
            if (e.rfind("say ", 0) == 0) out.push_back(e.substr(e.find(": ") + 2));
        return out;
    }
    // Waits (up to `timeout`) until `done(events())` holds.
    bool waitFor(const std::function<bool(const std::vector<std::string>&)>& done,
                 std::chrono::milliseconds timeout = std::chrono::seconds(5)) const {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, timeout, [&] { return done(events_); });
    }
    bool waitForSpoken(std::size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(5)) const {
        return waitFor(
            [count](const std::vector<std::string>& e) {
                return static_cast<std::size_t>(
                           std::count_if(e.begin(), e.end(), [](const std::string& s) { return s.rfind("say ", 0) == 0; })) >= count;
            },
            timeout);
    }
    void stall() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            silent_ = true;
        }
        control('w');
    }
    void stallAfterSpoken(std::size_t count) {
        std::lock_guard<std::mutex> lock(mutex_);
        silentAfter_ = count;
    }
    void resume() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            silent_ = false;
            silentAfter_ = 0;
        }
        control('w');
    }
    bool stalled() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return silent_;
    }
    // Texts said since the start (clearEvents() leaves this alone).
    std::size_t spokenCount() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return spokenTotal_;
    }
    // Forgets the events recorded so far (a long run keeps its memory flat).
    void clearEvents() {
        std::lock_guard<std::mutex> lock(mutex_);
        events_.clear();
    }
    std::size_t connections() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return connectionsSeen_;
    }

private:
    struct Client {
        std::string in;
        bool receiving = false;  // inside a SPEAK data block
        std::string data;
        std::string priority = "message";
        std::string withheld;  // the reply not given when the server went silent
    };

    void control(char what) { [[maybe_unused]] const ssize_t n = ::write(stopPipe_[1], &what, 1); }

    void record(std::string event) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            const bool said = event.rfind("say ", 0) == 0;
            events_.push_back(std::move(event));
            if (said) ++spokenTotal_;
            if (said && silentAfter_ > 0 && spokenTotal_ >= silentAfter_) silent_ = true;
        }
        changed_.notify_all();
    }
    bool silent() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return silent_;
    }

    static std::string upper(std::string s) {
        for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        return s;
    }

    // The reply to one line, or "" to close the connection.
    std::string answer(Client& client, const std::string& line) {
        if (client.receiving) {
            if (line == ".") {
                client.receiving = false;
                record("say " + client.priority + ": " + client.data);
                client.data.clear();
                if (silent()) {
                    // Held back until resume(), if it comes.
                    client.withheld = "225-" + std::to_string(++messageId_) + "\r\n225 OK MESSAGE QUEUED\r\n";
                    return "\r";
                }
                const std::string id = std::to_string(++messageId_);
                return "225-" + id + "\r\n225 OK MESSAGE QUEUED\r\n";
            }
            // A data line that begins with a dot has it doubled.
            const std::string text = line.rfind("..", 0) == 0 ? line.substr(1) : line;
            if (!client.data.empty()) client.data += '\n';
            client.data += text;
            return "\r";  // no reply inside the block
        }
        const std::string word = upper(line.substr(0, line.find(' ')));
        const std::string rest = line.find(' ') == std::string::npos ? "" : line.substr(line.find(' ') + 1);
        if (word == "SET") {
            const std::string what = upper(rest);
            if (what.find("CLIENT_NAME") != std::string::npos) return "208 OK CLIENT NAME SET\r\n";
            if (what.find(" PRIORITY ") != std::string::npos) {
                std::string p = rest.substr(what.find(" PRIORITY ") + 10);
                for (char& c : p) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
                client.priority = p;
                return "202 OK PRIORITY SET\r\n";
            }
            if (what.find(" RATE ") != std::string::npos) {
                record("rate " + rest.substr(what.find(" RATE ") + 6));
                return "203 OK RATE SET\r\n";
            }
            return "203 OK SET\r\n";
        }
        if (word == "SPEAK") {
            client.receiving = true;
            return "230 OK RECEIVING DATA\r\n";
        }
        if (word == "CANCEL") {
            record("cancel");
            return "213 OK CANCELED\r\n";
        }
        if (word == "STOP") {
            record("stop");
            return "210 OK STOPPED\r\n";
        }
        if (word == "QUIT") return "";
        if (word == "HISTORY") return "245-1\r\n245 OK CLIENT ID SENT\r\n";
        record("unknown " + line);
        return "300 ERR UNKNOWN COMMAND\r\n";
    }

    void run() {
        std::map<int, Client> clients;
        while (true) {
            // Silent: neither new connections nor what the clients send are looked at.
            const bool quiet = silent();
            std::vector<pollfd> fds{{stopPipe_[0], POLLIN, 0}, {listen_, static_cast<short>(quiet ? 0 : POLLIN), 0}};
            if (!quiet)
                for (const auto& [fd, c] : clients) fds.push_back({fd, POLLIN, 0});
            if (::poll(fds.data(), fds.size(), -1) < 0) continue;
            if (fds[0].revents) {
                char what = 'x';
                if (::read(stopPipe_[0], &what, 1) != 1 || what == 'x') break;
                // The reply held back, then the lines that came while silent: answered now.
                for (auto& [fd, client] : clients) {
                    if (silent()) break;
                    if (!client.withheld.empty()) {
                        [[maybe_unused]] const ssize_t w = ::write(fd, client.withheld.data(), client.withheld.size());
                        client.withheld.clear();
                    }
                    serve(fd, client);
                }
                continue;
            }
            if (quiet) continue;
            if (fds[1].revents & POLLIN) {
                const int fd = ::accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC);
                if (fd >= 0) {
                    clients[fd] = Client{};
                    std::lock_guard<std::mutex> lock(mutex_);
                    ++connectionsSeen_;
                }
            }
            for (std::size_t i = 2; i < fds.size(); ++i) {
                if (!fds[i].revents) continue;
                const int fd = fds[i].fd;
                char buffer[4096];
                const ssize_t n = ::read(fd, buffer, sizeof(buffer));
                bool closeIt = n <= 0;
                Client& client = clients[fd];
                if (n > 0) client.in.append(buffer, static_cast<std::size_t>(n));
                if (!closeIt) closeIt = !serve(fd, client);
                if (closeIt) {
                    ::close(fd);
                    clients.erase(fd);
                }
            }
        }
        for (const auto& [fd, c] : clients) ::close(fd);
    }

    // Answers the complete lines waiting in `client.in` until the server goes silent; false when the
    // client asked to quit.
    bool serve(int fd, Client& client) {
        std::size_t end;
        while (!silent() && (end = client.in.find("\r\n")) != std::string::npos) {
            const std::string line = client.in.substr(0, end);
            client.in.erase(0, end + 2);
            const std::string reply = answer(client, line);
            if (reply.empty()) {
                [[maybe_unused]] const ssize_t w = ::write(fd, "231 HAPPY HACKING\r\n", 19);
                return false;
            }
            if (reply != "\r") {
                [[maybe_unused]] const ssize_t w = ::write(fd, reply.data(), reply.size());
            }
        }
        return true;
    }

    std::filesystem::path path_;
    int listen_ = -1;
    int stopPipe_[2] = {-1, -1};
    bool ok_ = false;
    std::thread thread_;
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::vector<std::string> events_;
    std::size_t connectionsSeen_ = 0;
    bool silent_ = false;
    std::size_t silentAfter_ = 0;  // go silent after this many texts (0: never)
    std::size_t spokenTotal_ = 0;
    int messageId_ = 0;
};

}  // namespace orbitra_test
