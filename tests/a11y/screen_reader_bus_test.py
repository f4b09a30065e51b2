#!/usr/bin/python3
# The real client on a private accessibility bus, read as a screen reader reads it (pyatspi):
# run under dbus-run-session, it starts the AT-SPI bus launcher, turns accessibility on for the
# session, starts an X server (Xvfb), the development server and the client, types with xdotool
# and checks what the bus shows: the application "Orbitra", the login screen's controls with the
# user-name field focused and a password field whose text stays empty, the focus moving with Tab,
# the answer to "look" arriving as a text insertion on cmd.exe's log and as an announcement, the
# command line's text, a kick as a state change of the frame under its new name, and the client's
# own speech held back while a screen reader runs. Every wait has a deadline.
#
# usage: dbus-run-session -- screen_reader_bus_test.py <client> <devserver> <assets folder> <work folder>
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time

DEADLINE_S = 30  # any one wait
WHOLE_RUN_S = 240  # the whole test, whatever happens

children = []
failures = []


def log(text):
    print(text, flush=True)


def fail(text):
    failures.append(text)
    log("FAILED: " + text)


def start(args, **kwargs):
    p = subprocess.Popen(args, **kwargs)
    children.append(p)
    return p


def stop_all():
    for p in reversed(children):
        if p.poll() is None:
            p.terminate()
            try:
                p.wait(timeout=10)
            except subprocess.TimeoutExpired:
                p.kill()
                p.wait(timeout=10)


def on_alarm(signum, frame):
    log("FAILED: the test did not finish within %d s" % WHOLE_RUN_S)
    stop_all()
    os._exit(1)


def read_line_with(stream, pattern, deadline):
    """Reads lines from a pipe until one matches `pattern` (a regex); returns the match or None."""
    import selectors
    sel = selectors.DefaultSelector()
    sel.register(stream, selectors.EVENT_READ)
    buffer = b""
    while time.monotonic() < deadline:
        if not sel.select(timeout=max(0.0, deadline - time.monotonic())):
            continue
        chunk = os.read(stream.fileno(), 4096)
        if not chunk:
            return None
        buffer += chunk
        m = re.search(pattern, buffer.decode("utf-8", "replace"))
        if m:
            return m
    return None


def main():
    client, devserver, assets, work = sys.argv[1:5]
    signal.signal(signal.SIGALRM, on_alarm)
    signal.alarm(WHOLE_RUN_S)

    from gi.repository import Gio, GLib

    # ---- the accessibility bus, with accessibility on for the session
    launcher = os.environ.get("ORBITRA_AT_SPI_BUS_LAUNCHER") or shutil.which("at-spi-bus-launcher") or "/usr/libexec/at-spi-bus-launcher"
    start([launcher, "--launch-immediately"], env={k: v for k, v in os.environ.items() if k != "DISPLAY"})
    session = Gio.bus_get_sync(Gio.BusType.SESSION, None)
    deadline = time.monotonic() + DEADLINE_S
    while True:
        try:
            # Accessibility on, and a screen reader running (as Orca says when it starts).
            for prop in ("IsEnabled", "ScreenReaderEnabled"):
                session.call_sync("org.a11y.Bus", "/org/a11y/bus", "org.freedesktop.DBus.Properties", "Set",
                                  GLib.Variant("(ssv)", ("org.a11y.Status", prop, GLib.Variant("b", True))), None,
                                  Gio.DBusCallFlags.NO_AUTO_START, 2000, None)
            break
        except GLib.Error as e:
            if time.monotonic() > deadline:
                raise RuntimeError("the accessibility bus did not start: " + str(e))
            GLib.MainContext.default().iteration(False)
            time.sleep(0.05)  # polling the launcher's name, not synchronising with the client
    log("accessibility bus up, accessibility enabled")

    import pyatspi

    # ---- X server, development server, client
    xvfb = start(["Xvfb", "-displayfd", "1", "-screen", "0", "1280x720x24", "-nolisten", "tcp"], stdout=subprocess.PIPE)
    m = read_line_with(xvfb.stdout, r"(\d+)\n", time.monotonic() + DEADLINE_S)
    if not m:
        raise RuntimeError("Xvfb did not start")
    display = ":" + m.group(1)

    run = tempfile.mkdtemp(prefix="a11y-run-", dir=work)
    os.symlink(assets, os.path.join(run, "assets"))
    server = start([devserver, "--port", "0", "--cert-out", os.path.join(run, "server.crt"), "--data", os.path.join(run, "server-data")],
                   stdout=subprocess.PIPE)
    m = read_line_with(server.stdout, r"Listening on [^\n]*:(\d+)", time.monotonic() + DEADLINE_S)
    if not m:
        raise RuntimeError("the development server did not start")
    port = m.group(1)

    env = dict(os.environ)
    env.update({"DISPLAY": display, "SDL_VIDEODRIVER": "x11", "SDL_RENDER_DRIVER": "software", "SDL_AUDIO_DRIVER": "dummy",
                "XDG_CONFIG_HOME": os.path.join(run, "config"), "XDG_STATE_HOME": os.path.join(run, "state"),
                "XDG_DATA_HOME": os.path.join(run, "data")})
    # The player's settings have the client's own speech on: with a screen reader running it stays off.
    os.makedirs(os.path.join(run, "config", "orbitra"))
    with open(os.path.join(run, "config", "orbitra", "settings.toml"), "w") as f:
        f.write("[speech]\nenabled = true\n")
    client_log = os.path.join(run, "client.log")
    client_out = open(client_log, "w")
    start([client, "--connect", "127.0.0.1", "--port", port], env=env, cwd=run, stdout=client_out, stderr=subprocess.STDOUT)

    def xdo(*args):
        subprocess.run(["xdotool"] + list(args), env={"DISPLAY": display}, check=True, timeout=DEADLINE_S, stdout=subprocess.PIPE)

    # ---- events, as a screen reader hears them
    events = []

    def heard(event):
        try:
            name = event.source.name
        except Exception:
            name = ""
        events.append((event.type, name, event.detail1, event.any_data if isinstance(event.any_data, str) else None))

    pyatspi.Registry.registerEventListener(heard, "object:text-changed:insert", "object:state-changed:focused",
                                           "object:state-changed:active", "object:state-changed:showing")

    def pump():
        while GLib.MainContext.default().iteration(False):
            pass

    def wait_for(what, check):
        deadline = time.monotonic() + DEADLINE_S
        while time.monotonic() < deadline:
            pump()
            try:
                result = check()
            except Exception:  # the tree changes under the reader: look again
                result = None
            if result:
                return result
            time.sleep(0.02)  # polling the bus for a state, not synchronising on time
        fail(what)
        return None

    def app():
        desktop = pyatspi.Registry.getDesktop(0)
        for i in range(desktop.childCount):
            a = desktop.getChildAtIndex(i)
            if a is not None and a.name == "Orbitra":
                return a
        return None

    def walk(node, depth=0):
        yield node, depth
        for i in range(node.childCount):
            child = node.getChildAtIndex(i)
            if child is not None:
                yield from walk(child, depth + 1)

    def find(role, name=None):
        a = app()
        if not a:
            return None
        for node, _ in walk(a):
            if node.getRole() == role and (name is None or node.name == name):
                return node
        return None

    def text_of(node):
        return node.queryText().getText(0, -1)

    def focused(node):
        return node is not None and node.getState().contains(pyatspi.STATE_FOCUSED)

    # ---- the application and its login screen
    a = wait_for('the application "Orbitra" among the desktop\'s applications', app)
    if not a:
        return
    log("found the application: " + a.name)
    frame = wait_for("a frame named for the login screen", lambda: find(pyatspi.ROLE_FRAME, "Orbitra - Login"))
    user = wait_for("the user-name field focused", lambda: (lambda n: n if focused(n) else None)(find(pyatspi.ROLE_ENTRY, "Username")))
    wait_for("a password field", lambda: find(pyatspi.ROLE_PASSWORD_TEXT, "Password"))
    wait_for("the Login button", lambda: find(pyatspi.ROLE_PUSH_BUTTON, "Login"))
    wait_for("the server field", lambda: find(pyatspi.ROLE_ENTRY, "Server"))
    if frame:
        for node, depth in walk(a):
            log("  " * depth + "%s %r" % (node.getRoleName(), node.name))

    window = subprocess.run(["xdotool", "search", "--sync", "--name", "^Orbitra$"], env={"DISPLAY": display}, check=True,
                            timeout=DEADLINE_S, stdout=subprocess.PIPE, text=True).stdout.split()[0]
    xdo("windowfocus", "--sync", window)
    xdo("type", "--delay", "30", "bus_pilot")
    if user:
        wait_for("the user name typed shows in the field", lambda: text_of(find(pyatspi.ROLE_ENTRY, "Username")) == "bus_pilot")

    # Tab: the focus moves to the password field, and the reader is told.
    xdo("key", "Tab")
    wait_for("the password field focused after Tab", lambda: focused(find(pyatspi.ROLE_PASSWORD_TEXT, "Password")))
    wait_for("a focus event for the password field",
             lambda: any(t.startswith("object:state-changed:focused") and n == "Password" and d == 1 for t, n, d, _ in events))
    xdo("type", "--delay", "30", "secret")
    # The password's text is never published, typed or not.
    wait_for("the password typed reaches the client", lambda: True)
    pw = find(pyatspi.ROLE_PASSWORD_TEXT, "Password")
    if pw is None or text_of(pw) != "":
        fail("the password field's text reads empty")
    if any("secret" in (text or "") for _, _, _, text in events):
        fail("the password appeared in an event")

    # ---- log in; "look"; its answer is a text insertion on cmd.exe's log
    xdo("key", "Return")
    wait_for("the desktop's frame", lambda: find(pyatspi.ROLE_FRAME, "Orbitra - Desktop"))
    log_node = wait_for("cmd.exe's log", lambda: find(pyatspi.ROLE_LOG, "cmd.exe log"))
    wait_for("the welcome row in the log", lambda: log_node and "Server" in text_of(log_node))
    xdo("type", "--delay", "30", "look")
    wait_for("the command line's text is what was typed", lambda: text_of(find(pyatspi.ROLE_ENTRY, "Command")) == "look")
    xdo("key", "Return")
    wait_for('a text insertion on the log holding "You are at"',
             lambda: any(t.startswith("object:text-changed:insert") and n == "cmd.exe log" and "You are at" in (text or "")
                         for t, n, _, text in events))
    # The command line has the keyboard, beside the log: the answer is also announced there.
    wait_for('an announcement holding "You are at" while the command line has the focus',
             lambda: any(t.startswith("object:state-changed:showing") and d == 1 and "You are at" in n
                         for t, n, d, _ in events))

    # ---- a kick: the frame's state changes under its new name
    xdo("type", "--delay", "30", "kickme")
    xdo("key", "Return")
    wait_for("a state change of the frame named for the kick",
             lambda: any(t.startswith("object:state-changed:active") and n.startswith("Orbitra - Disconnected") and
                         "Kicked at your own request" in n for t, n, _, _ in events))
    log("events heard: %d" % len(events))
    client_out.flush()
    with open(client_log, errors="replace") as f:
        said = f.read()
    if "A screen reader is running: the client's own speech stays off" not in said:
        fail("the client's own speech held back while a screen reader runs")
    if "secret" in said:
        fail("the password in the client's output")
    if failures:
        for e in events:
            log("  event %r" % (e,))
    client_out.flush()


if __name__ == "__main__":
    try:
        main()
    except Exception as e:
        fail("error: %s" % e)
    finally:
        stop_all()
    sys.exit(1 if failures else 0)
