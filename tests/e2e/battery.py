"""End-to-end proof of the battery guard against the real upowerd: a battery that umockdev
fakes, upowerd on a private system bus, the program on a headless desktop with recording fake
tools. Draining across the threshold ends keep-awake and lid-closed mode (the program's
switch-off run of osascript, caffeinate's end) and says so; with the charger in, nothing ends;
a UPower warning ends keep-awake before the threshold. Prints how long each end took after
the battery changed (printed, never judged).

  battery.py --app BIN --tools DIR --fake FAKE_TOOL --out DIR [--figures]

--figures adds two figures: the program idle for 30 s on battery while it follows upowerd
(CPU and wake-ups of all its threads), and a fall that no uevent announces, which upowerd
finds only at its own next poll of the battery (every 30 s while it discharges).

Exits 77 (skip) where upowerd or umockdev is missing."""

import argparse
import glob
import os
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from desktop import wait_for  # noqa: E402
from e2e import Checks, Session, expect, program_arguments  # noqa: E402
from notices import Notifications  # noqa: E402
from private_buses import bus_address, open_bus_command  # noqa: E402

UPOWERD = "/usr/libexec/upowerd"
PRELOAD = "libumockdev-preload.so.0"
SKIP = 77
UPOWER = "org.freedesktop.UPower"
DISPLAY_DEVICE = "/org/freedesktop/UPower/devices/DisplayDevice"

LOW_TITLE = "البطارية ضعيفة"
LID_ON_BATTERY_TITLE = "«واصِل» على البطارية"
ENDED_BOTH = "أوقفتُ «اسهر» و«واصِل»، فسينام الجهاز كعادته."
ENDED_KEEP_AWAKE = "أوقفتُ «اسهر»، فسينام الجهاز كعادته."

# UPower's own levels lie below the guard's default threshold (15 %), so that the threshold is
# what acts; the warning check lowers the threshold under them.
UPOWER_CONF = """[UPower]
UsePercentageForPolicy=true
PercentageLow=10
PercentageCritical=3
PercentageAction=2
CriticalPowerAction=HybridSleep
"""

FULL = 60000000  # µWh


def why_not():
    if not os.access(UPOWERD, os.X_OK):
        return "needs upowerd (package upower)"
    if not shutil.which("umockdev-wrapper"):
        return "needs umockdev-wrapper (package umockdev)"
    if not shutil.which("dbus-daemon"):
        return "needs dbus-daemon"
    try:
        import gi
        gi.require_version("UMockdev", "1.0")
        from gi.repository import UMockdev  # noqa: F401
    except (ImportError, ValueError):
        return "needs umockdev's GObject bindings (package gir1.2-umockdev-1.0)"
    return None


class Battery:
    """An AC adapter and a battery in a umockdev testbed, and upowerd reading them."""

    def __init__(self, folder, log):
        from gi.repository import UMockdev
        import dbus
        self.testbed = UMockdev.Testbed.new()
        self.ac = self.testbed.add_device("power_supply", "AC", None, ["type", "Mains", "online", "0"], [])
        self.bat = self.testbed.add_device(
            "power_supply", "BAT0", None,
            ["type", "Battery", "present", "1", "status", "Discharging", "energy_full", str(FULL),
             "energy_full_design", str(FULL), "energy_now", str(FULL // 2), "voltage_now", "12000000"], [])
        # The socket's path must stay short (a build folder's may not).
        self.socket_dir = tempfile.mkdtemp(prefix="zb-system-bus-")
        plain = {k: v for k, v in os.environ.items() if k != "LD_PRELOAD"}
        # upowerd may own its name on a bus of the test's own without root's policy.
        bus = open_bus_command("system", folder, socket_dir=self.socket_dir)
        with open(os.path.join(folder, "system-bus.log"), "w") as out:
            self.bus_process = subprocess.Popen(bus, env=plain, stdout=subprocess.PIPE, stderr=out)
        self.address = bus_address(self.bus_process, "the private system bus (see system-bus.log)")
        upower_conf = os.path.join(folder, "UPower.conf")
        with open(upower_conf, "w") as f:
            f.write(UPOWER_CONF)
        history = os.path.join(folder, "history")
        os.makedirs(history)
        env = {
            "PATH": os.environ.get("PATH", "/usr/bin:/bin"),
            "LD_PRELOAD": PRELOAD,
            "UMOCKDEV_DIR": self.testbed.get_root_dir(),
            "DBUS_SYSTEM_BUS_ADDRESS": self.address,
            "UPOWER_CONF_FILE_NAME": upower_conf,
            "UPOWER_HISTORY_DIR": history,
            # umockdev's devices are not in the real sysfs
            "SYSTEMD_DEVICE_VERIFY_SYSFS": "0",
        }
        with open(log, "w") as out:
            self.daemon = subprocess.Popen([UPOWERD, "-v", "-r"], env=env, stdout=out, stderr=subprocess.STDOUT)
        self.bus = dbus.bus.BusConnection(self.address)
        wait_for(lambda: self.bus.name_has_owner(UPOWER), 15, what="upowerd on the private system bus")

    def display(self, name):
        obj = self.bus.get_object(UPOWER, DISPLAY_DEVICE)
        return obj.Get(UPOWER + ".Device", name, dbus_interface="org.freedesktop.DBus.Properties")

    def on_battery(self):
        obj = self.bus.get_object(UPOWER, "/org/freedesktop/UPower")
        return bool(obj.Get(UPOWER, "OnBattery", dbus_interface="org.freedesktop.DBus.Properties"))

    def set_quietly(self, percent):
        """Changes the charge without a uevent, as many batteries' drivers do."""
        self.testbed.set_attribute(self.bat, "energy_now", str(FULL * percent // 100))
        return time.monotonic()

    def set(self, percent=None, charger=None):
        """Changes the battery (and the charger) as the kernel would, and tells upowerd with a
        uevent, as the kernel does; returns the monotonic time of the uevent."""
        if charger is not None:
            self.testbed.set_attribute(self.ac, "online", "1" if charger else "0")
            self.testbed.set_attribute(self.bat, "status", "Charging" if charger else "Discharging")
        if percent is not None:
            self.testbed.set_attribute(self.bat, "energy_now", str(FULL * percent // 100))
        sent = time.monotonic()
        if charger is not None:
            self.testbed.uevent(self.ac, "change")
        self.testbed.uevent(self.bat, "change")
        return sent

    def wait_reported(self, percent, on_battery):
        wait_for(lambda: abs(float(self.display("Percentage")) - percent) < 0.5 and self.on_battery() == on_battery,
                 15, what="upowerd to report %d %% (%s)" % (percent, "battery" if on_battery else "charger"))

    def close(self):
        self.bus.close()
        for p in (self.daemon, self.bus_process):
            p.terminate()
            try:
                p.wait(timeout=10)
            except subprocess.TimeoutExpired:
                p.kill()
                p.wait()
        shutil.rmtree(self.socket_dir, ignore_errors=True)


def schedstat(pid):
    """(ns on a CPU, times put on a CPU), summed over the process's threads."""
    total = [0, 0]
    for path in glob.glob("/proc/%d/task/*/schedstat" % pid):
        with open(path) as f:
            fields = f.read().split()
        total[0] += int(fields[0])
        total[1] += int(fields[2])
    return total[0], total[1]


def main():
    reason = why_not()
    if reason:
        print("SKIPPED battery guard: %s" % reason, flush=True)
        return SKIP
    # The test itself runs with umockdev's preload, so that its testbed can send uevents; the
    # desktop and the program get environments of their own, without it.
    if PRELOAD not in os.environ.get("LD_PRELOAD", ""):
        os.execvp("umockdev-wrapper", ["umockdev-wrapper", sys.executable] + sys.argv)

    parser = argparse.ArgumentParser()
    program_arguments(parser)
    parser.add_argument("--figures", action="store_true")
    args = parser.parse_args()
    args.out = os.path.join(args.out, "battery")
    s = Session(args, "xembed")
    t = s.tools
    print("screenshots and logs: %s" % s.out, flush=True)
    checks = Checks(lambda: None)
    figures = []
    battery = None
    try:
        s.desktop.start()
        folder = tempfile.mkdtemp(prefix="upower-", dir=s.out)
        battery = Battery(folder, os.path.join(folder, "upowerd.log"))
        battery.wait_reported(50, True)
        s.desktop.env["DBUS_SYSTEM_BUS_ADDRESS"] = battery.address
        notes = Notifications(s.desktop)
        t.reset()
        s.start_app()

        def lid_runs(digit):
            return [r for r in t.runs("osascript") if r["args"][1:] and "disablesleep %d" % digit in r["args"][1]]

        def said(title):
            return [body for summary, body in notes.shown() if summary.startswith(title)]

        def lid_on():
            before = len(lid_runs(1))
            children = len(t.runs("caffeinate"))
            s.choose("Down", "Down", "Return")
            wait_for(lambda: len(lid_runs(1)) > before, 10, what="the switch-on")
            return t.wait_runs("caffeinate", children + 1)[-1]["pid"]

        def ended_since(offs, child, sent, what):
            """Waits for the switch-off run and the child's end; the time it took."""
            wait_for(lambda: len(lid_runs(0)) > offs, 30, interval=0.002, what="the switch-off run")
            took = time.monotonic() - sent
            wait_for(lambda: t.got_term("caffeinate", child), 10, what="keep-awake's end")
            figures.append("%s: %.0f ms" % (what, took * 1000))
            return took

        def draining_across_the_threshold_ends_both():
            child = lid_on()
            note = wait_for(lambda: said(LID_ON_BATTERY_TITLE), 10, what="the notice about the lid on battery")
            expect("15" in note[0], "it names the threshold: %s" % note[0])
            offs = len(lid_runs(0))
            battery.set(percent=16)
            battery.wait_reported(16, True)
            time.sleep(1)
            expect(len(lid_runs(0)) == offs and not t.got_term("caffeinate", child), "at 16 % both stay on")
            sent = battery.set(percent=14)
            ended_since(offs, child, sent, "14 % by a uevent, to the switch-off run")
            notice = wait_for(lambda: said(LOW_TITLE), 10, what="the low-battery notice")
            expect(notice[-1] == ENDED_BOTH, "it says what was switched off: %s" % notice[-1])

        def with_the_charger_in_nothing_ends_and_unplugging_does():
            battery.set(percent=30, charger=True)
            battery.wait_reported(30, False)
            child = lid_on()
            offs = len(lid_runs(0))
            battery.set(percent=10)
            battery.wait_reported(10, False)
            time.sleep(2)
            expect(len(lid_runs(0)) == offs and not t.got_term("caffeinate", child), "charging at 10 %: both stay on")
            sent = battery.set(charger=False)
            ended_since(offs, child, sent, "charger out at 10 %, to the switch-off run")

        def a_upower_warning_ends_keep_awake_above_the_threshold():
            prefs = os.path.join(s.desktop.env["XDG_CONFIG_HOME"], "zanbaruq", "preferences.conf")
            os.makedirs(os.path.dirname(prefs), exist_ok=True)
            with open(prefs, "w") as f:
                f.write("[Preferences]\nbatteryGuardPercent=5\n")
            battery.set(percent=40, charger=True)
            battery.wait_reported(40, False)
            children = len(t.runs("caffeinate"))
            s.open_menu()
            s.desktop.key("ctrl+t")
            child = t.wait_runs("caffeinate", children + 1)[-1]["pid"]
            battery.set(charger=False)
            battery.wait_reported(40, True)
            time.sleep(1)
            expect(not t.got_term("caffeinate", child), "unplugged at 40 %: keep-awake stays on")
            sent = battery.set(percent=8)
            wait_for(lambda: t.got_term("caffeinate", child), 30, interval=0.002, what="keep-awake's end")
            figures.append("UPower's low warning at 8 %%, to keep-awake's end: %.0f ms" % ((time.monotonic() - sent) * 1000))
            expect(int(battery.display("WarningLevel")) == 3, "upowerd warned 'low'")
            notice = wait_for(lambda: said(LOW_TITLE + ": 8"), 10, what="the low-battery notice")
            expect(notice[-1] == ENDED_KEEP_AWAKE, "it says keep-awake was switched off: %s" % notice[-1])

        def idle_on_battery():
            battery.set(percent=60)
            battery.wait_reported(60, True)
            # upowerd reads the battery every second for a few seconds after a change.
            time.sleep(12)
            cpu, wakeups = schedstat(s.app.pid)
            time.sleep(30)
            cpu2, wakeups2 = schedstat(s.app.pid)
            figures.append("idle 30 s on battery, following upowerd: CPU %.1f ms, %d wake-ups"
                           % ((cpu2 - cpu) / 1e6, wakeups2 - wakeups))

        def a_fall_without_a_uevent():
            os.remove(os.path.join(s.desktop.env["XDG_CONFIG_HOME"], "zanbaruq", "preferences.conf"))
            battery.set(percent=50)
            battery.wait_reported(50, True)
            children = len(t.runs("caffeinate"))
            s.open_menu()
            s.desktop.key("ctrl+t")
            child = t.wait_runs("caffeinate", children + 1)[-1]["pid"]
            # After a change upowerd reads the battery again every second for a few seconds:
            # the figure wanted is its steady state.
            time.sleep(12)
            sent = battery.set_quietly(14)
            wait_for(lambda: t.got_term("caffeinate", child), 60, interval=0.01, what="keep-awake's end")
            figures.append("14 %% without a uevent (upowerd's poll), to keep-awake's end: %.1f s"
                           % (time.monotonic() - sent))

        checks.run("battery: draining across the threshold ends keep-awake and lid-closed mode",
                   draining_across_the_threshold_ends_both)
        checks.run("battery: with the charger in nothing ends; unplugged while low, both end",
                   with_the_charger_in_nothing_ends_and_unplugging_does)
        checks.run("battery: UPower's low warning ends keep-awake before the threshold",
                   a_upower_warning_ends_keep_awake_above_the_threshold)
        def ends_cleanly():
            code = s.stop_app()
            expect(code == 0, "the program ends with 0 on SIGTERM (%s); a sanitizer's report would say otherwise" % code)

        if args.figures:
            checks.run("battery: idle on battery while upowerd is followed", idle_on_battery)
            checks.run("battery: a fall without a uevent ends keep-awake at upowerd's next poll",
                       a_fall_without_a_uevent)
        checks.run("battery: the program ends cleanly", ends_cleanly)
    except Exception:
        import traceback
        checks.failed += 1
        traceback.print_exc()
    finally:
        if s.app and s.app.poll() is None:
            s.stop_app()
        if battery:
            battery.close()
        s.desktop.stop()
    for line in figures:
        print("figure: %s" % line, flush=True)
    print("%d passed, %d failed" % (checks.passed, checks.failed), flush=True)
    return 1 if checks.failed else 0


if __name__ == "__main__":
    sys.exit(main())
