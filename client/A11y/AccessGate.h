#pragma once

// Whether the client publishes itself to the desktop's screen reader, and whether its own speech
// starts. Publishing is wanted when the player asked for it (--a11y) or when the session's
// accessibility bus is there and the desktop has accessibility on (org.a11y.Status.IsEnabled, set
// by the desktop's own setting or by a screen reader that starts); NO_AT_BRIDGE=1 turns it off as
// it does for every toolkit. Otherwise nothing is loaded onto the bus and nothing is paid.
//
// probeSession asks the session bus, within a deadline, and never waits longer: a session bus that
// does not answer counts as no bus.
#include <string>

namespace ROZUdeduz::A11y {

struct SessionFacts {
    bool busAnswered = false;          // the session bus and its org.a11y.Bus answered in time
    bool enabled = false;              // org.a11y.Status.IsEnabled
    bool screenReaderEnabled = false;  // org.a11y.Status.ScreenReaderEnabled
    std::string problem;               // why the bus did not answer, for the log line
};

struct GateFacts {
    bool flag = false;      // --a11y
    bool noBridge = false;  // NO_AT_BRIDGE=1 in the environment
    SessionFacts session;
};

// Publish or not.
bool shouldPublish(const GateFacts& facts);

// Whether the client's own speech is on at the start: --speech always; the settings' choice only
// while no screen reader is active (so nothing is said twice).
bool speechAtStart(bool speechFlag, bool speechSetting, bool screenReaderActive);

// Whether a probe is worth making: with --a11y or a session bus address, and without NO_AT_BRIDGE.
bool probeWanted(bool flag, bool noBridge, bool sessionBusAddress);

// Asks the session bus (DBUS_SESSION_BUS_ADDRESS) for org.a11y.Status, giving up after `deadlineMs`.
SessionFacts probeSession(int deadlineMs);

}  // namespace ROZUdeduz::A11y
