#pragma once

// The development server binary under load, shared by the load tests and the benchmark: a running
// orbitra-devserver process, many clients at once, and connect-and-leave cycles.
#include <latch>
#include <sstream>

#include "DevServerTestSupport.h"
#include "support/ChildProcess.h"

namespace devserver_test {

// orbitra-devserver started on a free port with its files in a temporary folder.
class ServerProcess {
public:
    explicit ServerProcess(std::vector<std::string> extraArgs = {}) {
        std::vector<std::string> args = {
            "--port", "0", "--data", (dir_.path() / "data").string(), "--cert-out", (dir_.path() / "server.crt").string()};
        args.insert(args.end(), extraArgs.begin(), extraArgs.end());
        process_ = std::make_unique<orbitra_test::ChildProcess>(DEVSERVER_BINARY, args);
        if (!process_->waitForOutput("Server: Listening on 127.0.0.1:")) return;
        const std::string out = process_->out();
        const std::size_t at = out.find("Server: Listening on 127.0.0.1:") + std::string("Server: Listening on 127.0.0.1:").size();
        port_ = static_cast<uint16_t>(std::stoi(out.substr(at)));
        std::ifstream in(dir_.path() / "server.crt");
        certificate_.assign(std::istreambuf_iterator<char>(in), {});
    }
    ~ServerProcess() { stop(); }

    bool ready() const { return port_ != 0 && !certificate_.empty(); }
    uint16_t port() const { return port_; }
    const std::string& certificate() const { return certificate_; }
    const std::filesystem::path& folder() const { return dir_.path(); }
    orbitra_test::ChildProcess& process() { return *process_; }

    // Resident memory of the server, in bytes (0 when it cannot be read).
    std::size_t residentBytes() const {
        std::ifstream statm("/proc/" + std::to_string(process_->pid()) + "/statm");
        std::size_t pages = 0, resident = 0;
        statm >> pages >> resident;
        return resident * static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    }

    // How many lines of its standard output contain `text`.
    std::size_t count(const std::string& text) const {
        const std::string out = process_->out();
        std::size_t n = 0;
        for (std::size_t at = out.find(text); at != std::string::npos; at = out.find(text, at + 1)) ++n;
        return n;
    }

    // SIGTERM, then the exit status.
    int stop() {
        if (!process_ || !process_->started()) return -1;
        process_->signal(SIGTERM);
        return process_->wait();
    }

private:
    TempDir dir_;
    std::unique_ptr<orbitra_test::ChildProcess> process_;
    uint16_t port_ = 0;
    std::string certificate_;
};

struct LoadResult {
    std::size_t acknowledged = 0;  // acknowledgements received, in the expected order
    std::vector<std::string> problems;
};

// `clients` players connect and log in; once all are in, each sends `commands` commands in one go
// and reads the answers, which must come back complete and in order.
inline LoadResult runLoad(uint16_t port, const std::string& certificate, int clients, int commands,
                          const std::string& namePrefix = "pilot") {
    std::latch allIn(clients);
    std::mutex mutex;
    LoadResult result;
    auto problem = [&](const std::string& text) {
        std::lock_guard<std::mutex> lock(mutex);
        if (result.problems.size() < 20) result.problems.push_back(text);
    };
    std::vector<std::thread> threads;
    for (int c = 0; c < clients; ++c) {
        threads.emplace_back([&, c] {
            TestClient client(certificate);
            const bool in = client.connect(port) && client.login(namePrefix + std::to_string(c)) &&
                            client.read<ROZUdeduz::Network::PlayerNetInfo>(NetworkMsgType::S2C_PLAYER_INFO, 30s);
            allIn.count_down();
            if (!in) return problem("client " + std::to_string(c) + " could not log in");
            allIn.wait();
            std::string batch;
            for (int k = 0; k < commands; ++k) {
                batch += k % 10 == 9 ? frame(commandPayload("look"))
                                     : frame(commandPayload("fly", {std::to_string(k % 200 - 100), std::to_string(c % 200 - 100)}));
            }
            if (!client.sendRaw(batch, 30s)) return problem("client " + std::to_string(c) + " could not send");
            std::size_t inOrder = 0;
            for (int k = 0; k < commands; ++k) {
                const auto ack = client.read<ROZUdeduz::Network::CommandAckMsg>(NetworkMsgType::S2C_COMMAND_ACK, 60s);
                if (!ack) return problem("client " + std::to_string(c) + " got " + std::to_string(k) + " answers");
                const bool look = k % 10 == 9;
                const std::string fly = "Now at (" + std::to_string(k % 200 - 100) + ", " + std::to_string(c % 200 - 100) + ")";
                if (!ack->success || ack->original_command_name != (look ? "look" : "fly") ||
                    (!look && ack->status_message.rfind(fly, 0) != 0)) {
                    return problem("client " + std::to_string(c) + " answer " + std::to_string(k) +
                                   " out of order: " + ack->original_command_name + " " + ack->status_message.substr(0, 40));
                }
                ++inOrder;
            }
            client.closeTls();
            std::lock_guard<std::mutex> lock(mutex);
            result.acknowledged += inOrder;
        });
    }
    for (auto& t : threads) t.join();
    return result;
}

// One player connects, logs in, reads the welcome and leaves with a TLS close. Returns its id, or
// -1 when something failed.
inline int32_t connectAndLeave(uint16_t port, const std::string& certificate, const std::string& name) {
    TestClient client(certificate);
    if (!client.connect(port) || !client.login(name)) return -1;
    const auto id = client.read<ROZUdeduz::Network::AssignPlayerIdMsg>(NetworkMsgType::S2C_ASSIGN_PLAYER_ID);
    if (!id || !client.read<ROZUdeduz::Network::PlayerNetInfo>(NetworkMsgType::S2C_PLAYER_INFO)) return -1;
    client.closeTls();
    return id->playerId;
}

}  // namespace devserver_test
