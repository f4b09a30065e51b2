#pragma once

// The client's link to the desktop's screen reader: decides at start whether to publish
// (AccessGate.h), then, frame after frame, turns the scene the windows show into the published
// tree (AccessTree.h) and lets the bus be served (AtkPublisher). While it does not publish, every
// call returns at once and nothing is loaded onto the bus.
#include <functional>
#include <iosfwd>
#include <memory>

#include "A11y/AccessGate.h"
#include "A11y/AccessTree.h"
#include "A11y/AtkPublisher.h"

namespace ROZUdeduz::A11y {

inline constexpr int SESSION_PROBE_DEADLINE_MS = 500;

class AccessBridge {
public:
    // `wake`: wakes the frame loop from another thread (the bus has something to serve).
    explicit AccessBridge(std::function<void()> wake);

    // Asks the session (unless told not to bother) and starts publishing when wanted; a line on
    // `out` says it publishes, one on `err` why not when --a11y (`flag`) asked for it.
    void begin(bool flag, std::ostream& out, std::ostream& err);
    bool publishing() const { return publisher_.running(); }
    // A screen reader runs on the desktop (as the session said at begin).
    bool screenReaderActive() const { return facts_.session.screenReaderEnabled; }
    // The scene of the frame just built (called only while publishing; cheap when nothing changed).
    void update(const Scene& scene);
    // Serves the bus; never waits.
    int pump() { return publisher_.pump(); }
    void end() { publisher_.stop(); }
    const Node& published() const { return publisher_.published(); }

private:
    AtkPublisher publisher_;
    GateFacts facts_;
};

}  // namespace ROZUdeduz::A11y
