#pragma once

// A deadline on the client's own shutdown. Once the master loop has ended (window closed, exit
// dialog, SIGTERM), what remains is releasing things: the network thread, the audio device, the
// speech worker, the last saves. None of them should wait on the outside world, but a sound server
// that hangs in the audio device's close or a home folder on a stalled network file system would
// still keep the process alive. Armed after the loop, an ExitDeadline ends the process when the
// release has not finished within its limit; destroying it first (the normal case) disarms it.
//
// Its timer thread is never joined: it holds only its own shared state and ends on its own once
// disarmed. Everything the client writes is replaced atomically, so an end at any point leaves
// either the old file or the new one.
#include <chrono>
#include <functional>
#include <memory>

namespace ROZUdeduz::Core {

class ExitDeadline {
public:
    // From the end of the master loop to the end of the process, within the 2 s a player (or a
    // session manager's SIGTERM) may expect.
    static constexpr std::chrono::milliseconds LIMIT{1500};

    // `overrun` runs on the timer thread when the limit passes first; the default logs one line
    // and ends the process with `status` at once (_exit: no more destructors).
    explicit ExitDeadline(int status, std::chrono::milliseconds limit = LIMIT, std::function<void()> overrun = {});
    ~ExitDeadline();
    ExitDeadline(const ExitDeadline&) = delete;
    ExitDeadline& operator=(const ExitDeadline&) = delete;

private:
    struct Shared;
    std::shared_ptr<Shared> shared_;
};

}  // namespace ROZUdeduz::Core
