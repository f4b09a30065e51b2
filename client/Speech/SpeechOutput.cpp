#include "Speech/SpeechOutput.h"

#include <libspeechd.h>
#include <pthread.h>

#include <algorithm>
#include <condition_variable>
#include <csignal>
#include <cstdlib>
#include <deque>
#include <iostream>
#include <mutex>
#include <thread>

#include "Console/LogLine.h"

namespace ROZUdeduz::Speech {

namespace {

enum class Op { Open, Close, Say, Stop, Rate };

struct Command {
    Op op;
    std::string text;
    int value = 0;
    bool interrupt = false;
    bool urgent = false;
};

SPDConnection* spd(void* connection) { return static_cast<SPDConnection*>(connection); }

const char* const HOLD_UP = "The speech server is not keeping up; the oldest texts are left unsaid.";
const char* const WENT_AWAY = "The speech server went away; speech is off until it is switched on again.";

}  // namespace

// Everything the worker touches. The worker holds its own reference, so this lives until both the
// SpeechOutput and the worker are done with it, whichever ends last.
struct SpeechOutput::Shared {
    std::mutex mutex;
    std::condition_variable wake;      // the worker: a command or quit
    std::condition_variable finished;  // the owner: the worker has ended
    std::deque<Command> queue;
    std::vector<std::string> reports;
    std::size_t busy = 0;  // commands taken by the worker and not finished
    std::size_t dropped = 0;
    bool holdUpReported = false;  // a full queue was reported and has not drained since
    bool quit = false;
    bool wantOpen = false;  // main thread's view: open() called and not closed
    bool connected = false;
    bool workerRunning = false;

    void post(const std::shared_ptr<Shared>& self, Command command);
    void report(std::string text);
    static void run(std::shared_ptr<Shared> self);
    void execute(const Command& command, void*& connection);
};

void SpeechOutput::Shared::post(const std::shared_ptr<Shared>& self, Command command) {
    bool holdUp = false;
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (quit) return;
        if (queue.size() >= MAX_QUEUED) {
            // The server is not keeping up (or not answering at all): the oldest text goes first;
            // failing that the oldest command that changes no connection; failing that the new one.
            auto victim = std::find_if(queue.begin(), queue.end(), [](const Command& c) { return c.op == Op::Say; });
            if (victim == queue.end())
                victim = std::find_if(queue.begin(), queue.end(), [](const Command& c) { return c.op != Op::Open && c.op != Op::Close; });
            if (victim == queue.end() && command.op != Op::Open && command.op != Op::Close) return;
            if (victim == queue.end()) victim = queue.begin();
            if (victim->op == Op::Say) ++dropped;
            queue.erase(victim);
            if (!holdUpReported) {
                holdUpReported = holdUp = true;
                reports.push_back(HOLD_UP);
            }
        }
        queue.push_back(std::move(command));
        if (!workerRunning) {
            workerRunning = true;
            // Never joined: the thread owns a reference to this state and nothing else of ours.
            std::thread(&Shared::run, self).detach();
        }
    }
    wake.notify_one();
    if (holdUp) Console::logLine(std::cerr, "Client Warning: ", HOLD_UP);
}

void SpeechOutput::Shared::report(std::string text) {
    {
        std::lock_guard<std::mutex> lock(mutex);
        // After the owner has gone (a late answer at exit) nothing is said about it: the process
        // may already be tearing down.
        if (quit) return;
        reports.push_back(text);
    }
    Console::logLine(std::cerr, "Client Warning: ", text);
}

void SpeechOutput::Shared::run(std::shared_ptr<Shared> self) {
    // A write to a server that went away must fail with EPIPE, not end the process.
    sigset_t pipe;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
    void* connection = nullptr;  // the library's SPDConnection (a typedef of an unnamed struct)
    std::unique_lock<std::mutex> lock(self->mutex);
    while (true) {
        self->wake.wait(lock, [&] { return !self->queue.empty() || self->quit; });
        if (self->queue.empty()) break;  // quit with nothing left
        Command command = std::move(self->queue.front());
        self->queue.pop_front();
        ++self->busy;
        lock.unlock();
        self->execute(command, connection);
        lock.lock();
        --self->busy;
        self->connected = connection != nullptr;
        if (self->queue.empty()) self->holdUpReported = false;
    }
    self->workerRunning = false;
    lock.unlock();
    if (connection) spd_close(spd(connection));
    self->finished.notify_all();
}

void SpeechOutput::Shared::execute(const Command& command, void*& connection) {
    switch (command.op) {
        case Op::Open: {
            if (!connection) {
                char* error = nullptr;
                // An address given by the player is used as it is; only the user's default one may
                // start the server on demand (as the desktop's screen reader does).
                const int autospawn = std::getenv("SPEECHD_ADDRESS") ? 0 : 1;
                connection = spd_open2("orbitra", "main", nullptr, SPD_MODE_SINGLE, nullptr, autospawn, &error);
                if (!connection) {
                    report(std::string("No speech server: ") + (error ? error : "cannot connect") + ".");
                    std::free(error);
                    return;
                }
                std::free(error);
            }
            if (spd_set_voice_rate(spd(connection), command.value) != 0) {
                report("The speech server did not take the voice rate.");
            }
            return;
        }
        case Op::Close:
            if (connection) spd_close(spd(connection));
            connection = nullptr;
            return;
        case Op::Say: {
            if (!connection) return;
            const bool ok = (!command.interrupt || spd_cancel(spd(connection)) == 0) &&
                            spd_say(spd(connection), command.urgent ? SPD_IMPORTANT : SPD_MESSAGE, command.text.c_str()) >= 0;
            if (!ok) {
                report(WENT_AWAY);
                spd_close(spd(connection));
                connection = nullptr;
            }
            return;
        }
        case Op::Stop:
            if (connection) spd_cancel(spd(connection));
            return;
        case Op::Rate:
            if (connection) spd_set_voice_rate(spd(connection), command.value);
            return;
    }
}

// ---------------------------------------------------------------------------------------------

SpeechOutput::SpeechOutput() : shared_(std::make_shared<Shared>()) {}

SpeechOutput::~SpeechOutput() {
    std::unique_lock<std::mutex> lock(shared_->mutex);
    shared_->quit = true;
    shared_->queue.clear();  // the worker closes its connection on its way out
    shared_->wake.notify_all();
    // A worker waiting on a silent server is not waited for beyond the grace: it ends by itself.
    shared_->finished.wait_for(lock, EXIT_GRACE, [this] { return !shared_->workerRunning; });
}

void SpeechOutput::open(int rate) {
    {
        std::lock_guard<std::mutex> lock(shared_->mutex);
        shared_->wantOpen = true;
    }
    shared_->post(shared_, Command{Op::Open, {}, rate});
}

void SpeechOutput::close() {
    {
        std::lock_guard<std::mutex> lock(shared_->mutex);
        if (!shared_->wantOpen) return;
        shared_->wantOpen = false;
    }
    shared_->post(shared_, Command{Op::Close, {}});
}

void SpeechOutput::say(std::string text, bool interrupt, bool urgent) {
    {
        std::lock_guard<std::mutex> lock(shared_->mutex);
        if (!shared_->wantOpen) return;
    }
    shared_->post(shared_, Command{Op::Say, std::move(text), 0, interrupt, urgent});
}

void SpeechOutput::stop() {
    {
        std::lock_guard<std::mutex> lock(shared_->mutex);
        if (!shared_->wantOpen) return;
        // What waits in our own queue is dropped too.
        std::erase_if(shared_->queue, [](const Command& c) { return c.op == Op::Say; });
    }
    shared_->post(shared_, Command{Op::Stop, {}});
}

void SpeechOutput::setRate(int rate) {
    {
        std::lock_guard<std::mutex> lock(shared_->mutex);
        if (!shared_->wantOpen) return;
    }
    shared_->post(shared_, Command{Op::Rate, {}, rate});
}

std::vector<std::string> SpeechOutput::takeReports() {
    std::lock_guard<std::mutex> lock(shared_->mutex);
    std::vector<std::string> out;
    out.swap(shared_->reports);
    return out;
}

std::size_t SpeechOutput::pending() const {
    std::lock_guard<std::mutex> lock(shared_->mutex);
    return shared_->queue.size() + shared_->busy;
}

bool SpeechOutput::connected() const {
    std::lock_guard<std::mutex> lock(shared_->mutex);
    return shared_->connected;
}

std::size_t SpeechOutput::dropped() const {
    std::lock_guard<std::mutex> lock(shared_->mutex);
    return shared_->dropped;
}

}  // namespace ROZUdeduz::Speech
