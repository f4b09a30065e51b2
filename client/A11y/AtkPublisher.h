#pragma once

// Puts a tree (AccessTree.h) on the desktop's accessibility bus through ATK and the AT-SPI bridge,
// as toolkits that do not use GTK do: an AtkUtil whose root is the application "Orbitra", one
// AtkObject per node (the ones with text implement AtkText), and the events of AccessChanges sent as
// ATK signals, which the bridge turns into AT-SPI events. The objects only read the tree they were
// given; a screen reader cannot drive the client through them.
//
// Everything runs on the thread that calls start (the main thread): the bridge's D-Bus traffic is
// dispatched by pump(), which iterates GLib's default main context without ever waiting. While the
// frame loop sleeps, a small watcher thread polls the bus's file descriptors (as GLib last polled
// them) and calls `wake` when one becomes ready, so that a screen reader's question is answered at
// once and an idle client still wakes only when something arrives. The interface holds no GLib or
// ATK type; the bridge is process-wide, so one publisher runs at a time.
#include <functional>
#include <memory>
#include <string>

#include "A11y/AccessTree.h"

namespace ROZUdeduz::A11y {

class AtkPublisher {
public:
    explicit AtkPublisher(std::function<void()> wake);
    ~AtkPublisher();
    AtkPublisher(const AtkPublisher&) = delete;
    AtkPublisher& operator=(const AtkPublisher&) = delete;

    // Registers the application with the bridge; false (and why in `problem`) when it could not.
    bool start(std::string& problem);
    bool running() const;
    // Makes the published objects show `tree` and sends the events of what changed.
    void publish(const Node& tree);
    // Dispatches what the bus has sent and what the bridge queued; never waits. Returns the number
    // of dispatches.
    int pump();
    // Withdraws the application from the bus (safe to call twice).
    void stop();

    const Node& published() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace ROZUdeduz::A11y
