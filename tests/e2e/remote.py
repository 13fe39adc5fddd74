"""End-to-end checks of control from outside the menu: the command line (`zanbaruq ACTION`)
and the session bus interface drive the real program under a StatusNotifierItem host
(xfce4-panel's status tray), and after each step the menu the host is given, the icon it
draws and the state a second program is told through PropertiesChanged all agree. The first
action starts the program; --status does not.

  remote.py --app BIN --tools DIR --fake FAKE_TOOL --out DIR"""

import argparse
import json
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import dbus  # noqa: E402  python3-dbus, Debian's

from desktop import Desktop, wait_for  # noqa: E402
from e2e import KEEP_AWAKE_ARGS, Checks, Tools, alive, expect, program_arguments, settled  # noqa: E402
from host_menu import RLM, Exported, plain  # noqa: E402

NAME = "app.zanbaruq.zanbaruq"
PATH = "/app/zanbaruq/zanbaruq"
KEEP_AWAKE = "اسهر"
LID = "واصِل"
COUNTDOWN = "لن أنام إلا بعد"

# A second program that watches the state as any other would: one JSON line per signal.
WATCHER = r'''
import json, sys
from gi.repository import Gio, GLib
bus = Gio.bus_get_sync(Gio.BusType.SESSION)
def changed(conn, sender, path, iface, signal, params):
    print(json.dumps(params.unpack()[1]), flush=True)
bus.signal_subscribe(None, "org.freedesktop.DBus.Properties", "PropertiesChanged", "%s", "%s",
                     Gio.DBusSignalFlags.NONE, changed)
print("ready", flush=True)
GLib.MainLoop().run()
''' % (PATH, NAME)


class Watcher:
    def __init__(self, desktop):
        self.proc = subprocess.Popen(["/usr/bin/python3", "-c", WATCHER], env=desktop.env, stdout=subprocess.PIPE,
                                     stderr=subprocess.DEVNULL, text=True)
        expect(self.proc.stdout.readline().strip() == "ready", "the watcher listens")
        self.seen = []
        self.lock = threading.Lock()
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        for line in self.proc.stdout:
            with self.lock:
                self.seen.append(json.loads(line))

    def since(self, mark):
        with self.lock:
            return list(self.seen[mark:])

    def count(self):
        with self.lock:
            return len(self.seen)

    def stop(self):
        self.proc.kill()
        self.proc.wait()


def main():
    parser = argparse.ArgumentParser()
    program_arguments(parser)
    args = parser.parse_args()
    out = os.path.join(args.out, "remote")
    shutil.rmtree(out, ignore_errors=True)
    os.makedirs(out)
    print("screenshots and logs: %s" % out, flush=True)
    tools = Tools(args.tools, args.fake)
    tools.reset()
    checks = Checks(lambda: None)
    work = tempfile.mkdtemp(prefix="remote-", dir=out)
    desktop = Desktop(work, host="sni")
    desktop.start()
    # Times of day are read in the program's zone; one fixed zone for the test and the program.
    desktop.env["TZ"] = "UTC0"
    os.environ["TZ"] = "UTC0"
    time.tzset()
    bus = dbus.bus.BusConnection(desktop.env["DBUS_SESSION_BUS_ADDRESS"])
    state = {"pid": None, "shots": 0}
    watcher = Watcher(desktop)

    def cli(*words, wait=True):
        argv = [args.app] + list(words)
        if not wait:
            return subprocess.Popen(argv, env=desktop.env, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        proc = subprocess.run(argv, env=desktop.env, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                              timeout=60)
        print("  $ zanbaruq %s -> %d%s%s" % (" ".join(words), proc.returncode,
                                             "\n    " + proc.stdout.strip().replace("\n", "\n    ") if proc.stdout else "",
                                             "\n    stderr: " + proc.stderr.strip() if proc.stderr else ""), flush=True)
        return proc

    def program():
        return dbus.Interface(bus.get_object(NAME, PATH), NAME)

    def props():
        return plain(dbus.Interface(bus.get_object(NAME, PATH), "org.freedesktop.DBus.Properties").GetAll(NAME))

    def panel_image(label):
        state["shots"] += 1
        path = os.path.join(out, "%02d-%s.png" % (state["shots"], label))
        panel = wait_for(lambda: desktop.windows(classname="xfce4-panel"), 10, what="the panel")[0]
        return desktop.screenshot(path).crop(panel.x, panel.y, panel.width, panel.height)

    references = {}

    def shown(keep_awake, timed=False, lid=False, label="state"):
        """The menu the host is given, the icon it draws and the exported state agree."""
        exported = Exported(desktop)
        try:
            def menu_agrees():
                entry = next(e for e in exported.entries() if e.get("toggle-type") == "checkmark")
                words = entry.get("label", "")
                lid_entry = exported.entry(LID)
                return (entry.get("toggle-state") == int(keep_awake)
                        and (COUNTDOWN in words) == (keep_awake and timed)
                        and (words == RLM + KEEP_AWAKE) == (not (keep_awake and timed))
                        and lid_entry.get("toggle-state") == int(lid))
            wait_for(menu_agrees, 10, what="the menu to show keep-awake %s%s, lid-closed mode %s" %
                     ("on" if keep_awake else "off", " (timed)" if timed else "", "on" if lid else "off"))
            tip = exported.prop("ToolTip")[3]
            expect(("☑ " + KEEP_AWAKE if keep_awake else "☐ " + KEEP_AWAKE) in tip, "the tooltip: %r" % tip)
        finally:
            exported.close()
        look = "on" if keep_awake or lid else "off"
        if look not in references:
            # The first picture of each look, once drawn: settled, and unlike the other look's.
            other = references.get("off" if look == "on" else "on")

            def drawn():
                image = settled(lambda: panel_image("icon-" + look), "the panel")
                return image if other is None or image.diff_box(other) is not None else None
            references[look] = wait_for(drawn, 15, what="the host to draw the icon %s" % look)
        else:
            wait_for(lambda: panel_image(label).diff_box(references[look]) is None, 10,
                     what="the host to draw the icon %s" % look)
        got = props()
        expect(got["KeepAwake"] == keep_awake and got["LidMode"] == lid and (got["Deadline"] > 0) == timed,
               "the interface's properties: %s" % got)

    def started_program_pid():
        owner = bus.get_name_owner(NAME)
        return int(bus.call_blocking("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                     "GetConnectionUnixProcessID", "s", (owner,)))

    def status_before_any_start_starts_nothing():
        for words in (["--status"], ["--status", "--json"]):
            proc = cli(*words)
            expect(proc.returncode == 3, "not running: exit 3 (%d)" % proc.returncode)
        expect(cli("--status").stdout == "not running\n", "it says so")
        expect(json.loads(cli("--status", "--json").stdout) == {"running": False}, "and as JSON")
        time.sleep(1)
        expect(not bus.name_has_owner(NAME) and not desktop.sni_items(), "and nothing was started")
        expect(cli("--quit").returncode == 0, "--quit with nothing running is done")

    def first_action_starts_the_program():
        before = time.time()
        proc = cli("--for", "15m")
        expect(proc.returncode == 0 and proc.stderr == "", "--for 15m started the program and was done")
        state["pid"] = started_program_pid()
        expect(wait_for(lambda: desktop.sni_items(), 10, what="the item"), "the icon is in the host")
        runs = tools.wait_runs("caffeinate", 1)
        expect(runs[-1]["args"] == KEEP_AWAKE_ARGS + [str(state["pid"])], "keep-awake's child: %s" % runs[-1]["args"])
        shown(True, timed=True, label="for-15m")
        deadline = props()["Deadline"] / 1e6
        expect(before + 900 <= deadline <= time.time() + 900, "the deadline is 15 minutes on: %s" % deadline)
        person = cli("--status").stdout.splitlines()
        expect(person[0].startswith("keep-awake: on, ") and " s left (until " in person[0], "status: %s" % person)
        expect(person[1:] == ["lid-closed mode: off", "battery guard: at 15%"], "status: %s" % person)
        report = json.loads(cli("--status", "--json").stdout)
        expect(report["running"] and report["keepAwake"] and 890 <= report["secondsLeft"] <= 900
               and report["lidMode"] is False and report["batteryGuardPercent"] == 15, "JSON: %s" % report)

    def off_and_on_from_the_command_line():
        mark = watcher.count()
        expect(cli("--off").returncode == 0, "--off")
        shown(False, label="off")
        expect(cli("--on").returncode == 0, "--on")
        shown(True, label="on")
        expect(cli("--toggle").returncode == 0, "--toggle")
        shown(False, label="toggled-off")
        told = wait_for(lambda: len(watcher.since(mark)) >= 3 and watcher.since(mark), 5, what="the watcher")
        expect([c.get("KeepAwake") for c in told[:3]] == [False, True, False],
               "the watcher was told each change: %s" % told)
        expect(told[0].get("Deadline") == 0, "and that the countdown is gone: %s" % told[0])

    def timed_over_the_bus_and_until_from_the_command_line():
        before = time.time()
        program().KeepAwakeFor(dbus.Double(5400))
        shown(True, timed=True, label="bus-for-90m")
        deadline = props()["Deadline"] / 1e6
        expect(before + 5400 <= deadline <= time.time() + 5400, "90 minutes on: %s" % deadline)
        # A countdown that runs tells watchers nothing each second.
        mark = watcher.count()
        time.sleep(3)
        expect(watcher.since(mark) == [], "no signal during the countdown: %s" % watcher.since(mark))

        target = time.gmtime(time.time() + 2 * 3600 + 60)
        until = "%02d:%02d" % (target.tm_hour, target.tm_min)
        expect(cli("--until", until).returncode == 0, "--until " + until)
        shown(True, timed=True, label="until")
        got = time.gmtime(props()["Deadline"] / 1e6)
        expect((got.tm_hour, got.tm_min, got.tm_sec) == (target.tm_hour, target.tm_min, 0),
               "until %s, the program's local time: %s" % (until, time.strftime("%H:%M:%S", got)))
        program().TurnOff()
        shown(False, label="bus-off")

    def bad_input_changes_nothing():
        runs = len(tools.runs("caffeinate"))
        before = props()
        for words in (["--for", "0"], ["--for", "-5m"], ["--for", "25h"], ["--for", "1x"], ["--until", "24:00"],
                      ["--until", "7"], ["--on", "--off"], ["--frobnicate"]):
            proc = cli(*words)
            expect(proc.returncode == 64 and proc.stderr.count("\n") == 1 and proc.stderr.startswith("zanbaruq: "),
                   "%s: one line and 64 (%d, %r)" % (words, proc.returncode, proc.stderr))
        for seconds in (float("nan"), -5.0, 90000.0, 30.0):
            try:
                program().KeepAwakeFor(dbus.Double(seconds))
                raise AssertionError("KeepAwakeFor(%s) was taken" % seconds)
            except dbus.DBusException as error:
                expect(error.get_dbus_name() == "org.freedesktop.DBus.Error.InvalidArgs",
                       "KeepAwakeFor(%s): %s" % (seconds, error.get_dbus_name()))
        for text in ("24:00", "7", "07:3", "x"):
            try:
                program().KeepAwakeUntil(text)
                raise AssertionError("KeepAwakeUntil(%s) was taken" % text)
            except dbus.DBusException as error:
                expect(error.get_dbus_name() == "org.freedesktop.DBus.Error.InvalidArgs", "KeepAwakeUntil(%s)" % text)
        expect(props() == before and len(tools.runs("caffeinate")) == runs, "nothing changed")
        shown(False, label="after-bad-input")

    def lid_mode_answers_after_the_password():
        # The password dialog stays up until the test lets it go.
        tools.configure("osascript", ["await-file go", "exit 0"])
        asking = cli("--lid", "on", wait=False)
        tools.wait_runs("osascript", 1)
        queued = cli("--on", wait=False)
        time.sleep(1)
        expect(asking.poll() is None and queued.poll() is None, "neither is answered while the dialog is up")
        report = json.loads(cli("--status", "--json").stdout)
        expect(report["lidMode"] is False, "the state can be read meanwhile: %s" % report)
        open(os.path.join(tools.folder, "go"), "w").close()
        expect(asking.wait(timeout=30) == 0, "--lid on is done once the password was given: %s" % asking.stderr.read())
        expect(queued.wait(timeout=30) == 0, "and the request that waited is carried out after it")
        os.remove(os.path.join(tools.folder, "go"))
        shown(True, lid=True, label="lid-on")

        tools.configure("osascript", ["exit 126"])  # the dialog dismissed
        proc = cli("--lid", "off")
        expect(proc.returncode == 1 and proc.stderr.startswith("zanbaruq: "), "refused: 1 (%d)" % proc.returncode)
        shown(True, lid=True, label="lid-refused")
        tools.configure("osascript", ["exit 0"])
        expect(cli("--lid", "off").returncode == 0, "--lid off")
        shown(False, label="lid-off")

    def battery_guard_threshold():
        expect(cli("--battery-guard", "30").returncode == 0, "--battery-guard 30")
        expect(props()["BatteryGuard"] == 30, "the property follows")
        program().SetBatteryGuard(dbus.Int32(0))
        expect(cli("--status").stdout.splitlines()[2] == "battery guard: off", "and the status")
        try:
            program().SetBatteryGuard(dbus.Int32(101))
            raise AssertionError("101 was taken")
        except dbus.DBusException as error:
            expect(error.get_dbus_name() == "org.freedesktop.DBus.Error.InvalidArgs", error.get_dbus_name())

    def menu_changes_reach_the_watcher():
        mark = watcher.count()
        exported = Exported(desktop)
        try:
            exported.click(next(e for e in exported.entries() if e.get("toggle-type") == "checkmark"))
        finally:
            exported.close()
        told = wait_for(lambda: watcher.since(mark), 5, what="the watcher")
        expect(told[0].get("KeepAwake") is True, "a click in the menu is told: %s" % told)
        shown(True, label="menu-click")

    def quit_ends_the_program():
        pid = state["pid"]
        child = tools.runs("caffeinate")[-1]["pid"]
        expect(cli("--quit").returncode == 0, "--quit")
        expect(not alive(pid), "the program has ended when --quit returns")
        expect(tools.got_term("caffeinate", child), "its keep-awake child was stopped")
        expect(cli("--status").returncode == 3, "not running any more")
        wait_for(lambda: not desktop.sni_items(), 10, what="the item to leave the host")

    try:
        for name, fn in [
            ("status before any start starts nothing", status_before_any_start_starts_nothing),
            ("the first action starts the program", first_action_starts_the_program),
            ("off, on and toggle from the command line", off_and_on_from_the_command_line),
            ("timed over the bus, until from the command line", timed_over_the_bus_and_until_from_the_command_line),
            ("bad input changes nothing", bad_input_changes_nothing),
            ("lid-closed mode answers after the password", lid_mode_answers_after_the_password),
            ("the battery guard's threshold", battery_guard_threshold),
            ("menu changes reach the watcher", menu_changes_reach_the_watcher),
            ("quit ends the program", quit_ends_the_program),
        ]:
            checks.run(name, fn)
    finally:
        watcher.stop()
        if state["pid"] and alive(state["pid"]):
            os.kill(state["pid"], signal.SIGKILL)
        bus.close()
        desktop.stop()
    print("%d passed, %d failed" % (checks.passed, checks.failed), flush=True)
    sys.exit(1 if checks.failed else 0)


if __name__ == "__main__":
    main()
