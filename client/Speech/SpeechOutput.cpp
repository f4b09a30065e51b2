#include "Speech/SpeechOutput.h"

#include <libspeechd.h>
#include <pthread.h>

#include <csignal>
#include <cstdlib>
#include <iostream>

#include "Console/LogLine.h"

namespace ROZUdeduz::Speech {

SpeechOutput::~SpeechOutput() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        quit_ = true;
        queue_.clear();
        queue_.push_back(Command{Op::Close, {}});
    }
    wake_.notify_all();
    if (worker_.joinable()) worker_.join();
}

void SpeechOutput::post(Command command) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (quit_) return;
        if (!worker_.joinable()) worker_ = std::thread([this] { run(); });
        queue_.push_back(std::move(command));
    }
    wake_.notify_one();
}

void SpeechOutput::open(int rate) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        wantOpen_ = true;
    }
    post(Command{Op::Open, {}, rate});
}

void SpeechOutput::close() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!wantOpen_) return;
        wantOpen_ = false;
    }
    post(Command{Op::Close, {}});
}

void SpeechOutput::say(std::string text, bool interrupt, bool urgent) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!wantOpen_) return;
    }
    post(Command{Op::Say, std::move(text), 0, interrupt, urgent});
}

void SpeechOutput::stop() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!wantOpen_) return;
        // What waits in our own queue is dropped too.
        std::erase_if(queue_, [](const Command& c) { return c.op == Op::Say; });
    }
    post(Command{Op::Stop, {}});
}

void SpeechOutput::setRate(int rate) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!wantOpen_) return;
    }
    post(Command{Op::Rate, {}, rate});
}

std::vector<std::string> SpeechOutput::takeReports() {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<std::string> out;
    out.swap(reports_);
    return out;
}

std::size_t SpeechOutput::pending() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return queue_.size() + busy_;
}

bool SpeechOutput::connected() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return connected_;
}

void SpeechOutput::report(std::string text) {
    Console::logLine(std::cerr, "Client Warning: ", text);
    std::lock_guard<std::mutex> lock(mutex_);
    reports_.push_back(std::move(text));
}

void SpeechOutput::run() {
    // A write to a server that went away must fail with EPIPE, not end the process.
    sigset_t pipe;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
    std::unique_lock<std::mutex> lock(mutex_);
    while (true) {
        wake_.wait(lock, [this] { return !queue_.empty(); });
        Command command = std::move(queue_.front());
        queue_.pop_front();
        ++busy_;
        lock.unlock();
        execute(command);
        lock.lock();
        --busy_;
        connected_ = connection_ != nullptr;
        if (quit_ && queue_.empty()) break;
    }
}

namespace {
SPDConnection* spd(void* connection) { return static_cast<SPDConnection*>(connection); }
}  // namespace

void SpeechOutput::disconnect() {
    if (!connection_) return;
    spd_close(spd(connection_));
    connection_ = nullptr;
}

void SpeechOutput::execute(const Command& command) {
    switch (command.op) {
        case Op::Open: {
            if (!connection_) {
                char* error = nullptr;
                // An address given by the player is used as it is; only the user's default one may
                // start the server on demand (as the desktop's screen reader does).
                const int autospawn = std::getenv("SPEECHD_ADDRESS") ? 0 : 1;
                connection_ = spd_open2("orbitra", "main", nullptr, SPD_MODE_SINGLE, nullptr, autospawn, &error);
                if (!connection_) {
                    report(std::string("No speech server: ") + (error ? error : "cannot connect") + ".");
                    std::free(error);
                    return;
                }
                std::free(error);
            }
            if (spd_set_voice_rate(spd(connection_), command.value) != 0) {
                report("The speech server did not take the voice rate.");
            }
            return;
        }
        case Op::Close: disconnect(); return;
        case Op::Say: {
            if (!connection_) return;
            if (command.interrupt && spd_cancel(spd(connection_)) != 0) {
                report("The speech server went away; speech is off until it is switched on again.");
                disconnect();
                return;
            }
            if (spd_say(spd(connection_), command.urgent ? SPD_IMPORTANT : SPD_MESSAGE, command.text.c_str()) < 0) {
                report("The speech server went away; speech is off until it is switched on again.");
                disconnect();
            }
            return;
        }
        case Op::Stop:
            if (connection_) spd_cancel(spd(connection_));
            return;
        case Op::Rate:
            if (connection_) spd_set_voice_rate(spd(connection_), command.value);
            return;
    }
}

}  // namespace ROZUdeduz::Speech
