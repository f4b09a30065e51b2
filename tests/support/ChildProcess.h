#pragma once

// Runs a program as a child process with its standard output and error captured, for tests that
// exercise the real binaries. Output is read by a background thread; tests wait for a line with a
// timeout instead of sleeping.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace orbitra_test {

class ChildProcess {
public:
    // `env` entries override or add to the current environment; an empty value removes the variable.
    ChildProcess(const std::string& program, const std::vector<std::string>& args, const std::map<std::string, std::string>& env = {},
                 const std::string& workingDir = "") {
        int outPipe[2], errPipe[2];
        if (pipe2(outPipe, O_CLOEXEC) != 0 || pipe2(errPipe, O_CLOEXEC) != 0) return;

        std::vector<std::string> argStrings{program};
        argStrings.insert(argStrings.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (auto& a : argStrings) argv.push_back(a.data());
        argv.push_back(nullptr);

        std::map<std::string, std::string> merged;
        for (char** e = environ; *e; ++e) {
            std::string entry = *e;
            auto eq = entry.find('=');
            if (eq != std::string::npos) merged[entry.substr(0, eq)] = entry.substr(eq + 1);
        }
        for (const auto& [k, v] : env) {
            if (v.empty())
                merged.erase(k);
            else
                merged[k] = v;
        }
        std::vector<std::string> envStrings;
        for (const auto& [k, v] : merged) envStrings.push_back(k + "=" + v);
        std::vector<char*> envp;
        for (auto& e : envStrings) envp.push_back(e.data());
        envp.push_back(nullptr);

        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, outPipe[1], 1);
        posix_spawn_file_actions_adddup2(&actions, errPipe[1], 2);
        if (!workingDir.empty()) posix_spawn_file_actions_addchdir_np(&actions, workingDir.c_str());
        if (posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), envp.data()) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        close(outPipe[1]);
        close(errPipe[1]);
        outReader_ = std::thread([this, fd = outPipe[0]] { pump(fd, false); });
        errReader_ = std::thread([this, fd = errPipe[0]] { pump(fd, true); });
    }

    ~ChildProcess() {
        if (pid_ > 0 && !exited_) {
            ::kill(pid_, SIGKILL);
            wait(std::chrono::seconds(10));
        }
        if (outReader_.joinable()) outReader_.join();
        if (errReader_.joinable()) errReader_.join();
    }
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    bool started() const { return pid_ > 0; }
    pid_t pid() const { return pid_; }
    void signal(int sig) const {
        if (pid_ > 0 && !exited_) ::kill(pid_, sig);
    }

    // Exit status (0..255), 128 + signal when killed by one, or -1 after the timeout.
    int wait(std::chrono::milliseconds timeout = std::chrono::seconds(30)) {
        if (pid_ <= 0) return -1;
        if (exited_) return status_;
        auto deadline = std::chrono::steady_clock::now() + timeout;
        for (;;) {
            int st = 0;
            pid_t r = waitpid(pid_, &st, WNOHANG);
            if (r == pid_) {
                exited_ = true;
                status_ = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
                // Let the readers drain what the child wrote before it ended.
                if (outReader_.joinable()) outReader_.join();
                if (errReader_.joinable()) errReader_.join();
                return status_;
            }
            if (std::chrono::steady_clock::now() >= deadline) return -1;
            std::unique_lock<std::mutex> lock(mutex_);
            changed_.wait_for(lock, std::chrono::milliseconds(20));  // woken early by new output
        }
    }

    bool waitForOutput(const std::string& text, std::chrono::milliseconds timeout = std::chrono::seconds(20)) {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, timeout,
                                 [&] { return out_.find(text) != std::string::npos || err_.find(text) != std::string::npos; });
    }
    // The same on standard output alone (where a program writes what a test reads back, while its
    // standard error may hold warnings first).
    bool waitForStdout(const std::string& text, std::chrono::milliseconds timeout = std::chrono::seconds(20)) {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, timeout, [&] { return out_.find(text) != std::string::npos; });
    }
    std::string out() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return out_;
    }
    std::string err() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return err_;
    }

private:
    void pump(int fd, bool isErr) {
        char buf[4096];
        for (;;) {
            ssize_t n = read(fd, buf, sizeof buf);
            if (n <= 0) break;
            {
                std::lock_guard<std::mutex> lock(mutex_);
                (isErr ? err_ : out_).append(buf, static_cast<size_t>(n));
            }
            changed_.notify_all();
        }
        close(fd);
        changed_.notify_all();
    }

    pid_t pid_ = -1;
    bool exited_ = false;
    int status_ = -1;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::string out_, err_;
    std::thread outReader_, errReader_;
};

}  // namespace orbitra_test
