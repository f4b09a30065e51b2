/*
 * Replaces the stream buffers of std::cout and std::cerr with two small ones that pass each write
 * to a shared store. The store keeps the raw text per stream and also a common list of finished
 * lines, in the order their line feeds arrived. One mutex guards all of it, and each write wakes
 * the threads blocked in waitFor. The accessors return copies, so a test can examine a result
 * while other threads go on writing.
 */
#pragma once

// Captures everything written to std::cout and std::cerr while alive (thread-safe: the network
// thread logs too), and lets a test wait for a line with a timeout instead of sleeping.
#include <chrono>
#include <condition_variable>
#include <iostream>
#include <mutex>
#include <sstream>
#include <streambuf>
#include <string>
#include <vector>

namespace orbitra_test {

class OutputCapture {
public:
    OutputCapture() : out_(*this, false), err_(*this, true) {
        oldOut_ = std::cout.rdbuf(&out_);
        oldErr_ = std::cerr.rdbuf(&err_);
    }
    ~OutputCapture() {
        // Puts back the buffers found at construction, so nested captures have to end in the
        // reverse order of their creation.
        std::cout.rdbuf(oldOut_);
        std::cerr.rdbuf(oldErr_);
    }
    OutputCapture(const OutputCapture&) = delete;
    OutputCapture& operator=(const OutputCapture&) = delete;

    std::string out() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return outText_;
    }
    std::string err() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return errText_;
    }
    // Both streams' lines in the order they were written.
    std::vector<std::string> lines() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return lines_;
    }
    bool contains(const std::string& text) const {
        std::lock_guard<std::mutex> lock(mutex_);
        return outText_.find(text) != std::string::npos || errText_.find(text) != std::string::npos;
    }
    // Waits until some line contains `text`; false after the timeout.
    bool waitFor(const std::string& text, std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
        std::unique_lock<std::mutex> lock(mutex_);
        // The search covers the whole text since the last clear, so text written before the call,
        // or on a line not yet ended, counts at once.
        return changed_.wait_for(lock, timeout,
                                 [&] { return outText_.find(text) != std::string::npos || errText_.find(text) != std::string::npos; });
    }
    void clear() {
        std::lock_guard<std::mutex> lock(mutex_);
        outText_.clear();
        errText_.clear();
        lines_.clear();
        // Unfinished lines go too: with "ab" written before and "c\n" after, lines() would
        // otherwise report "abc" while out() holds just "c\n".
        pendingOut_.clear();
        pendingErr_.clear();
    }

private:
    class Buf : public std::streambuf {
    public:
        Buf(OutputCapture& owner, bool isErr) : owner_(owner), isErr_(isErr) {}

    protected:
        int_type overflow(int_type ch) override {
            // No put area is set, so single characters arrive here one by one while strings go
            // through xsputn. With eof there is no character to store.
            if (ch != traits_type::eof()) {
                char c = static_cast<char>(ch);
                owner_.append(isErr_, &c, 1);
            }
            return ch;
        }
        std::streamsize xsputn(const char* s, std::streamsize n) override {
            owner_.append(isErr_, s, static_cast<std::size_t>(n));
            return n;
        }

    private:
        OutputCapture& owner_;
        bool isErr_;
    };

    void append(bool isErr, const char* s, std::size_t n) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            (isErr ? errText_ : outText_).append(s, n);
            // Each stream has its own unfinished line, so a half-written cout line is not mixed
            // with cerr text that comes in between.
            std::string& pending = isErr ? pendingErr_ : pendingOut_;
            for (std::size_t i = 0; i < n; ++i) {
                if (s[i] == '\n') {
                    lines_.push_back(pending);
                    pending.clear();
                } else {
                    pending.push_back(s[i]);
                }
            }
        }
        // Notified after the lock is released, so a woken waiter can take the mutex straight away.
        changed_.notify_all();
    }

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::string outText_, errText_, pendingOut_, pendingErr_;
    std::vector<std::string> lines_;
    Buf out_, err_;
    std::streambuf* oldOut_ = nullptr;
    std::streambuf* oldErr_ = nullptr;
};

// The client's warnings among the captured lines ("Client Warning: ..."), in order.
inline std::vector<std::string> warnings(const OutputCapture& capture) {
    std::vector<std::string> found;
    for (const auto& line : capture.lines())
        if (line.starts_with("Client Warning: ")) found.push_back(line);
    return found;
}

}  // namespace orbitra_test
