/*
 * Decides whether to publish and whether the client's own speech starts, and gathers the session's
 * facts with an asynchronous D-Bus exchange that probeSession runs to its end before returning.
 * The connection's callback starts the property call, whose callback fills in the facts. A count
 * of outstanding callbacks keeps the loop going, and a timer cancels whatever is left at the
 * deadline.
 */
#include "A11y/AccessGate.h"

#include <gio/gio.h>

#include <cstdlib>

namespace ROZUdeduz::A11y {

bool shouldPublish(const GateFacts& facts) {
    if (facts.noBridge) return false;
    // Without an answering bus there is no one to publish to, --a11y or not.
    if (!facts.session.busAnswered) return false;
    return facts.flag || facts.session.enabled;
}

bool speechAtStart(bool speechFlag, bool speechSetting, bool screenReaderActive) {
    if (speechFlag) return true;
    return speechSetting && !screenReaderActive;
}

// With the flag but no address the probe is still wanted: it returns at once with the problem text
// that the bridge prints.
bool probeWanted(bool flag, bool noBridge, bool sessionBusAddress) { return !noBridge && (flag || sessionBusAddress); }

namespace {

// The probe's state, on a private main context that only this thread iterates.
struct Probe {
    GCancellable* cancellable = nullptr;
    GDBusConnection* connection = nullptr;
    // Calls whose callback has not run yet. It is raised before a call starts and lowered first
    // thing in its callback; the probe lives on probeSession's stack, so it must reach 0 before
    // that function returns.
    int pending = 0;
    SessionFacts facts;
};

void noteError(Probe& probe, GError* error) {
    // The first problem is kept and later ones do not replace it. The function takes over `error`
    // and frees it.
    if (probe.facts.problem.empty()) probe.facts.problem = error ? error->message : "no answer";
    if (error) g_error_free(error);
}

void onStatus(GObject* source, GAsyncResult* result, gpointer data) {
    auto& probe = *static_cast<Probe*>(data);
    --probe.pending;
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
    if (!reply) {
        noteError(probe, error);
        return;
    }
    probe.facts.busAnswered = true;
    GVariant* properties = nullptr;
    // The format hands out a new reference to the dictionary, so it is released as well as the
    // reply.
    g_variant_get(reply, "(@a{sv})", &properties);
    // A lookup that finds nothing leaves `value` alone, so a missing property reads as false; it
    // is reset before the second lookup for the same reason.
    gboolean value = FALSE;
    if (g_variant_lookup(properties, "IsEnabled", "b", &value)) probe.facts.enabled = value;
    value = FALSE;
    if (g_variant_lookup(properties, "ScreenReaderEnabled", "b", &value)) probe.facts.screenReaderEnabled = value;
    g_variant_unref(properties);
    g_variant_unref(reply);
}

void onConnected(GObject*, GAsyncResult* result, gpointer data) {
    auto& probe = *static_cast<Probe*>(data);
    --probe.pending;
    GError* error = nullptr;
    probe.connection = g_dbus_connection_new_for_address_finish(result, &error);
    if (!probe.connection) {
        noteError(probe, error);
        return;
    }
    // The count goes from 1 to 0 and back to 1 within this one callback, so the waiting loop never
    // sees 0 between the two calls.
    ++probe.pending;
    // NO_AUTO_START keeps the question from launching the accessibility bus. The default call
    // timeout (-1) does not set the limit here; the cancellable does.
    g_dbus_connection_call(probe.connection, "org.a11y.Bus", "/org/a11y/bus", "org.freedesktop.DBus.Properties", "GetAll",
                           g_variant_new("(s)", "org.a11y.Status"), G_VARIANT_TYPE("(a{sv})"), G_DBUS_CALL_FLAGS_NO_AUTO_START, -1,
                           probe.cancellable, onStatus, &probe);
}

gboolean onDeadline(gpointer data) {
    g_cancellable_cancel(static_cast<GCancellable*>(data));
    return G_SOURCE_REMOVE;
}

}  // namespace

SessionFacts probeSession(int deadlineMs) {
    const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    if (!address || !*address) return SessionFacts{false, false, false, "no session bus"};

    GMainContext* context = g_main_context_new();
    // GDBus delivers a call's callback to the context that was the thread's default when the call
    // began, so this comes before the first call.
    g_main_context_push_thread_default(context);
    Probe probe;
    probe.cancellable = g_cancellable_new();
    // A deadline of zero or less becomes 1 ms.
    GSource* deadline = g_timeout_source_new(static_cast<guint>(deadlineMs > 0 ? deadlineMs : 1));
    g_source_set_callback(deadline, onDeadline, probe.cancellable, nullptr);
    g_source_attach(deadline, context);

    probe.pending = 1;
    g_dbus_connection_new_for_address(
        address,
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT | G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, probe.cancellable, onConnected, &probe);
    // Each wait ends by an answer, a failure or the deadline's cancellation, whose callbacks follow.
    while (probe.pending > 0) g_main_context_iteration(context, TRUE);
    // The deadline overrides what the callbacks noted, including the cancellation error that
    // noteError may have stored as the problem.
    if (g_cancellable_is_cancelled(probe.cancellable)) {
        probe.facts.busAnswered = false;
        probe.facts.problem = "the session bus did not answer within " + std::to_string(deadlineMs) + " ms";
    }

    // The timer holds a bare pointer to the cancellable, so it is destroyed before that is
    // released.
    g_source_destroy(deadline);
    g_source_unref(deadline);
    if (probe.connection) g_object_unref(probe.connection);  // the last reference closes it
    g_object_unref(probe.cancellable);
    g_main_context_pop_thread_default(context);
    // What the closed connection still had queued for this context is released with it.
    while (g_main_context_iteration(context, FALSE)) {
    }
    g_main_context_unref(context);
    return probe.facts;
}

}  // namespace ROZUdeduz::A11y
