#pragma once

// Which events of the connection become rows of the command log: an end of the connection (by
// what ended it, whether the session had reached the desktop and whether a reconnect series runs)
// and the answer watch's changes (the server stops answering, answers again).
#include <cstdint>
#include <optional>
#include <string>

#include "Console/AnswerWatch.h"
#include "Console/ConnectionRows.h"
#include "Settings/EndTexts.h"
#include "Settings/ReconnectPolicy.h"

namespace ROZUdeduz::Core {

class ConnectionTimeline {
public:
    // The row for an end, before it is applied; none when the end is someone else's to explain (a
    // deliberate exit, a login that never reached the desktop).
    std::optional<Console::ConnectionEvent> ended(const std::string& message, Settings::EndReason reason, bool reachedDesktop,
                                                  const Settings::ReconnectPolicy& series, Console::TimePoint now) const;
    // Once per frame: the answer watch moved on to `nowMs`; a row when it fell silent or answers again.
    std::optional<Console::ConnectionEvent> watchAnswers(Console::AnswerWatch& watch, uint64_t nowMs, Console::TimePoint now) const;
};

}  // namespace ROZUdeduz::Core
