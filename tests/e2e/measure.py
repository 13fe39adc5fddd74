"""Figures of the program on a headless desktop (XEmbed tray), printed, never judged:
start-up time until the tray icon is shown, resident memory 5 s after start (as the
second GTK client on the display), and CPU time and context switches over a minute each
idle with keep-awake off, idle with keep-awake on (open-ended) and during a countdown.

  measure.py --app BIN --tools DIR --fake FAKE_TOOL [--seconds 60]"""

import argparse
import glob
import os
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from desktop import Desktop, wait_for  # noqa: E402
from e2e import Tools  # noqa: E402

TICK = os.sysconf("SC_CLK_TCK")


def cpu_ms(pid):
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) * 1000.0 / TICK  # utime + stime, all threads


def switches(pid):
    """Voluntary and involuntary context switches of each thread, by thread id."""
    found = {}
    for status in glob.glob("/proc/%d/task/*/status" % pid):
        try:
            text = open(status).read()
        except FileNotFoundError:
            continue
        found[int(status.split("/")[4])] = (int(text.split("\nvoluntary_ctxt_switches:")[1].split()[0]),
                                             int(text.split("nonvoluntary_ctxt_switches:")[1].split()[0]))
    return found


def status_kb(pid, key):
    for line in open("/proc/%d/status" % pid):
        if line.startswith(key + ":"):
            return int(line.split()[1])
    return 0


def over(pid, seconds):
    c0, s0 = cpu_ms(pid), switches(pid)
    time.sleep(seconds)
    c1, s1 = cpu_ms(pid), switches(pid)
    return {"cpu_ms": c1 - c0, "main_vol": s1[pid][0] - s0[pid][0], "main_invol": s1[pid][1] - s0[pid][1],
            "all_vol": thread_delta(s0, s1, 0), "all_invol": thread_delta(s0, s1, 1)}


def thread_delta(s0, s1, i):
    # A thread that started meanwhile (a tool's watcher) counts from zero; one that ended
    # is only known up to the first reading.
    total = 0
    for tid in set(s0) | set(s1):
        total += s1.get(tid, s0.get(tid))[i] - s0.get(tid, (0, 0))[i]
    return total


FIRST_CLIENT = """
import gi
gi.require_version("Gtk", "3.0")
from gi.repository import Gtk
w = Gtk.Window(title="first GTK client")
w.set_default_size(200, 100)
w.connect("destroy", Gtk.main_quit)
w.show_all()
Gtk.main()
"""


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--app", required=True)
    parser.add_argument("--tools", required=True)
    parser.add_argument("--fake", required=True)
    parser.add_argument("--seconds", type=float, default=60.0)
    args = parser.parse_args()

    tools = Tools(args.tools, args.fake)
    tools.reset()
    with tempfile.TemporaryDirectory(prefix="zanbaruq-measure-") as work:
        with Desktop(work, host="xembed", size=(800, 400)) as d:
            first = d.spawn("first-client", ["/usr/bin/python3", "-c", FIRST_CLIENT])
            wait_for(lambda: d.windows(pid=first.pid), 20, what="the first GTK client")
            time.sleep(1)

            start = time.monotonic()
            app = d.spawn("zanbaruq", [os.path.abspath(args.app)])
            icon = wait_for(lambda: [w for w in d.windows(classname="zanbaruq") if w.height < 64], 20,
                            interval=0.005, what="the tray icon")[0]
            startup = time.monotonic() - start
            time.sleep(max(0.0, 5.0 - (time.monotonic() - start)))
            rss = status_kb(app.pid, "VmRSS")
            anon = status_kb(app.pid, "RssAnon")
            maps = open("/proc/%d/maps" % app.pid).read()
            mesa = any(s in maps for s in ("/dri/", "libGLX_mesa", "libgallium"))
            threads = len(os.listdir("/proc/%d/task" % app.pid))

            time.sleep(2)
            idle_off = over(app.pid, args.seconds)

            d.park_mouse()
            d.click(*icon.centre)
            wait_for(lambda: [w for w in d.windows(classname="zanbaruq") if w.height >= 64], 5, what="the menu")
            time.sleep(0.5)
            d.key("ctrl+t")
            tools.wait_runs("caffeinate", 1)
            time.sleep(2)
            idle_on = over(app.pid, args.seconds)

            d.click(*icon.centre)
            wait_for(lambda: [w for w in d.windows(classname="zanbaruq") if w.height >= 64], 5, what="the menu")
            time.sleep(0.5)
            d.key("Down", "Down", "Down", "Return", "Return")
            tools.wait_runs("caffeinate", 2)
            time.sleep(2)
            countdown = over(app.pid, args.seconds)

            app.terminate()
            app.wait(timeout=15)

    print("Zanbaruq on Xvfb + openbox + trayer (XEmbed), %s" % os.path.basename(args.app))
    print("start-up until the tray icon is shown: %.0f ms" % (startup * 1000))
    print("resident memory 5 s after start (second GTK client): %.1f MB (anonymous %.1f MB), %d threads, Mesa %s"
          % (rss / 1024.0, anon / 1024.0, threads, "loaded" if mesa else "not loaded"))
    print("%-34s %10s %14s %14s %14s" % ("over %.0f s" % args.seconds, "CPU ms", "main thread", "all threads*",
                                          "involuntary"))
    print("%-34s %10s %14s %14s %14s" % ("", "", "voluntary cs", "voluntary cs", "cs (all)"))
    for label, m in (("idle, keep-awake off", idle_off), ("idle, keep-awake on (open-ended)", idle_on),
                     ("countdown running (menu closed)", countdown)):
        print("%-34s %10.0f %14d %14d %14d" % (label, m["cpu_ms"], m["main_vol"], m["all_vol"], m["all_invol"]))
    print("* summed over threads; one that ended within the phase counts only up to its first reading")
    return 0


if __name__ == "__main__":
    sys.exit(main())
