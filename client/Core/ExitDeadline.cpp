/*
 * Races a detached timer thread against the object's destructor: whichever comes first, the done
 * flag or the limit, decides whether overrun runs.
 */
#include "Core/ExitDeadline.h"

#include <unistd.h>

#include <condition_variable>
#include <iostream>
#include <mutex>
#include <thread>

#include "Console/LogLine.h"

namespace ROZUdeduz::Core {

// Held by both the object and the thread, so the mutex stays valid for whichever ends last.
struct ExitDeadline::Shared {
    std::mutex mutex;
    std::condition_variable disarmed;
    bool done = false;
};

ExitDeadline::ExitDeadline(int status, std::chrono::milliseconds limit, std::function<void()> overrun)
    : shared_(std::make_shared<Shared>()) {
    if (!overrun) {
        overrun = [status, limit] {
            Console::logLine(std::cerr, "Client Warning: Shutting down took longer than ", limit.count(), " ms; ending the process now.");
            ::_exit(status);
        };
    }
    std::thread([shared = shared_, limit, overrun = std::move(overrun)] {
        std::unique_lock<std::mutex> lock(shared->mutex);
        // Testing the flag covers a disarm that came before the wait began, as well as spurious
        // wake-ups.
        if (shared->disarmed.wait_for(lock, limit, [&] { return shared->done; })) return;
        // Released so that the destructor does not block while overrun runs.
        lock.unlock();
        overrun();
    }).detach();
}

ExitDeadline::~ExitDeadline() {
    {
        std::lock_guard<std::mutex> lock(shared_->mutex);
        shared_->done = true;
    }
    shared_->disarmed.notify_all();
}

}  // namespace ROZUdeduz::Core
