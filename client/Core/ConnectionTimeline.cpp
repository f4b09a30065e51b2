#include "Core/ConnectionTimeline.h"

namespace ROZUdeduz::Core {

using Kind = Console::ConnectionEventKind;

// A deliberate exit says nothing, a logout and a kick on the desktop say so, a connection that had
// reached the desktop is lost, a try of the reconnect series failed; a login that never reached
// the desktop is the login or disconnected screen's to explain.
std::optional<Console::ConnectionEvent> ConnectionTimeline::ended(const std::string& message, Settings::EndReason reason,
                                                                  bool reachedDesktop, const Settings::ReconnectPolicy& series,
                                                                  Console::TimePoint now) const {
    switch (reason) {
        case Settings::EndReason::ExitDialog: return std::nullopt;
        // A logout leaves the desktop; a kick before the welcome is the server refusing the login,
        // which the login screen explains.
        case Settings::EndReason::LoggedOut:
            if (reachedDesktop) return Console::ConnectionEvent{Kind::LoggedOut, now};
            return std::nullopt;
        case Settings::EndReason::Kicked:
            if (reachedDesktop) return Console::ConnectionEvent{Kind::Kicked, now, message};
            return std::nullopt;
        default: break;
    }
    if (reachedDesktop) return Console::ConnectionEvent{Kind::Lost, now, message};
    if (!series.active()) return std::nullopt;
    Console::ConnectionEvent failed{Kind::TryFailed, now, message};
    failed.attempt = series.attempt();
    failed.maxAttempts = series.maxAttempts();
    return failed;
}

// A command unanswered for too long says so once (a row, and the menu bar while it lasts), and an
// answer after that says that the server answers again.
std::optional<Console::ConnectionEvent> ConnectionTimeline::watchAnswers(Console::AnswerWatch& watch, uint64_t nowMs,
                                                                         Console::TimePoint now) const {
    const uint64_t waited = watch.waitedMs(nowMs);
    switch (watch.update(nowMs)) {
        case Console::AnswerWatch::Change::Silent: {
            Console::ConnectionEvent silent{Kind::NotAnswering, now};
            silent.seconds = waited / 1000;
            return silent;
        }
        case Console::AnswerWatch::Change::Answering: return Console::ConnectionEvent{Kind::AnsweringAgain, now};
        case Console::AnswerWatch::Change::None: break;
    }
    return std::nullopt;
}

}  // namespace ROZUdeduz::Core
