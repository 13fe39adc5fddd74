"""The program in a Wayland session (weston's headless backend, a private session bus):
the end of the compositor runs the orderly end, as the end of an X session does.

  wayland.py --app BIN --tools DIR --fake FAKE_TOOL --out DIR

Prints one line per check and a closing "N passed, N failed"; exits non-zero on any failure."""

import argparse
import os
import shutil
import signal
import subprocess
import sys
import traceback

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from desktop import _die_with_parent, wait_for  # noqa: E402
from e2e import LID_SCRIPT, Checks, Tools, alive, expect, program_arguments  # noqa: E402

SOCKET = "zb-wayland"


class WaylandSession:
    """weston (headless) and a session bus, with HOME and the XDG folders of their own."""

    def __init__(self, workdir):
        self.workdir = os.path.abspath(workdir)
        self.procs = []
        self.env = {}

    def start(self):
        if os.path.exists(self.workdir):
            shutil.rmtree(self.workdir)
        home = os.path.join(self.workdir, "home")
        run = os.path.join(self.workdir, "run")
        for d in (home, run):
            os.makedirs(d)
        os.chmod(run, 0o700)
        self.env = {
            "HOME": home,
            "XDG_CONFIG_HOME": os.path.join(home, ".config"),
            "XDG_RUNTIME_DIR": run,
            "PATH": os.environ.get("PATH", "/usr/bin:/bin"),
            "LANG": "C.UTF-8",
            "TMPDIR": self.workdir,
            "NO_AT_BRIDGE": "1",
            "GDK_BACKEND": "wayland",
            "WAYLAND_DISPLAY": SOCKET,
            "XDG_SESSION_TYPE": "wayland",
        }
        for name in ("ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"):
            if name in os.environ:
                self.env[name] = os.environ[name]
        bus = self.spawn("dbus-daemon", ["dbus-daemon", "--session", "--nofork", "--print-address=1"],
                         stdout=subprocess.PIPE)
        address = bus.stdout.readline().decode().strip()
        if not address:
            raise RuntimeError("dbus-daemon did not start")
        self.env["DBUS_SESSION_BUS_ADDRESS"] = address
        self.compositor = self.spawn("weston", ["weston", "--backend=headless-backend.so", "--socket=" + SOCKET,
                                                "--use-pixman", "--idle-time=0"])
        wait_for(lambda: os.path.exists(os.path.join(run, SOCKET)), 15, what="weston's socket")
        return self

    def spawn(self, name, argv, stdout=None):
        log = open(os.path.join(self.workdir, name + ".log"), "ab")
        proc = subprocess.Popen(argv, env=self.env, stdin=subprocess.DEVNULL, stdout=stdout or log, stderr=log,
                                start_new_session=True, preexec_fn=_die_with_parent)
        log.close()
        self.procs.append(proc)
        return proc

    def stop(self):
        for proc in reversed(self.procs):
            if proc.poll() is None:
                try:
                    os.killpg(proc.pid, signal.SIGTERM)
                except ProcessLookupError:
                    pass
        for proc in reversed(self.procs):
            try:
                proc.wait(timeout=5)
            except subprocess.TimeoutExpired:
                os.killpg(proc.pid, signal.SIGKILL)
                proc.wait()
            if proc.stdout:
                proc.stdout.close()
        self.procs = []


def program_menu(bus, pid):
    """The exported menu of the program with this pid, once it is on the bus."""
    import dbus
    names = bus.get_object("org.freedesktop.DBus", "/org/freedesktop/DBus")
    for name in dbus.Interface(names, "org.freedesktop.DBus").ListNames():
        if not name.startswith(":"):
            continue
        try:
            if int(names.GetConnectionUnixProcessID(name, dbus_interface="org.freedesktop.DBus")) != pid:
                continue
            item = dbus.Interface(bus.get_object(name, "/StatusNotifierItem"), "org.freedesktop.DBus.Properties")
            path = item.Get("org.kde.StatusNotifierItem", "Menu")
            return dbus.Interface(bus.get_object(name, path), "com.canonical.dbusmenu")
        except dbus.DBusException:
            continue
    return None


def entry_with(menu, text):
    """The id of the entry whose label holds this text, once it can be chosen: the program greys
    its entries while it waits for the sleep setting at start, and a click then is dropped."""
    _, layout = menu.GetLayout(0, -1, ["label", "enabled"])
    pending = [layout]
    while pending:
        ident, props, children = pending.pop()
        if text in str(props.get("label", "")):
            return int(ident) if bool(props.get("enabled", True)) else None
        pending.extend(children)
    return None


def main():
    parser = argparse.ArgumentParser()
    program_arguments(parser)
    args = parser.parse_args()
    import dbus

    session = WaylandSession(os.path.join(args.out, "wayland"))
    tools = Tools(args.tools, args.fake)
    checks = Checks(lambda: None)

    def compositor_end_runs_the_orderly_end():
        tools.reset()
        bus = dbus.bus.BusConnection(session.env["DBUS_SESSION_BUS_ADDRESS"])
        # A host finds items through the watcher, and the program exports its menu while
        # one is there: owning the name is enough here, registrations go unanswered.
        bus.request_name("org.kde.StatusNotifierWatcher")
        app = session.spawn("app", [args.app])
        try:
            menu = wait_for(lambda: program_menu(bus, app.pid), 15, what="the program's menu on the bus")
            lid = wait_for(lambda: entry_with(menu, "واصِل"), 10, what="the lid-closed mode entry")
            menu.Event(lid, "clicked", dbus.String("", variant_level=1), dbus.UInt32(0))
            child = tools.wait_runs("caffeinate", 1)[-1]
            wait_for(lambda: alive(child["pid"]), 5, what="keep-awake")
        finally:
            bus.close()
        session.compositor.terminate()
        app.wait(timeout=15)
        expect(wait_for(lambda: tools.got_term("caffeinate", child["pid"]), 5, what="SIGTERM"),
               "the keep-awake child got SIGTERM")
        runs = [r["args"] for r in tools.runs("osascript")]
        expect(runs == [["-e", LID_SCRIPT % 1], ["-e", LID_SCRIPT % 0]],
               "the setting was switched on, then off again at the end: %s" % runs)

    try:
        session.start()
        checks.run("wayland: the end of the compositor runs the orderly end", compositor_end_runs_the_orderly_end)
    except Exception:
        checks.failed += 1
        traceback.print_exc()
    finally:
        session.stop()
    print("%d passed, %d failed" % (checks.passed, checks.failed), flush=True)
    return 1 if checks.failed else 0


if __name__ == "__main__":
    sys.exit(main())
