#pragma once

// Notices a server that has stopped answering commands before the socket does: each command sent
// expects an answer (an acknowledgement, or the chat line coming back); when the oldest command
// still waiting has waited ANSWER_WAIT_MS, the watch turns silent once, and turns back when an
// answer comes. Times are milliseconds of the caller's clock; no threads, no clock of its own.
#include <cstdint>
#include <optional>

namespace ROZUdeduz::Console {

inline constexpr uint64_t ANSWER_WAIT_MS = 15000;

class AnswerWatch {
public:
    enum class Change { None, Silent, Answering };

    void commandSent(uint64_t nowMs);
    // An answer arrived: the oldest waiting command is answered (answers that nobody waits for
    // change nothing but the waiting start of the next).
    void answerReceived(uint64_t nowMs);
    // The connection ended or a new one starts: nothing waits any more, and nothing is silent.
    void reset();
    // Called every frame: Silent the first time the wait is over, Answering the first time an
    // answer came after that; None otherwise.
    Change update(uint64_t nowMs);

    bool silent() const { return silent_; }
    // How long the oldest waiting command has waited.
    uint64_t waitedMs(uint64_t nowMs) const;
    // Milliseconds until update() would turn silent; none while nothing waits or already silent.
    std::optional<uint64_t> dueInMs(uint64_t nowMs) const;

private:
    uint32_t waiting_ = 0;                  // commands sent and not answered
    std::optional<uint64_t> waitingSince_;  // when the oldest of them began to wait
    bool silent_ = false;
    bool answeredWhileSilent_ = false;
};

}  // namespace ROZUdeduz::Console
