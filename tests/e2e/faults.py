"""End-to-end checks of the program under faults: tools that hang or talk without end, quit
requests while it waits, the program killed mid-way, a parent that ignores SIGCHLD. Same
desktop and fake tools as e2e.py.

  faults.py --host xembed|sni --app BIN --tools DIR --fake FAKE_TOOL --out DIR"""

import argparse
import os
import signal
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from desktop import wait_for  # noqa: E402
from e2e import LID_SCRIPT, Session, alive, autostart_blocked, expect, program_arguments, run_session  # noqa: E402

# Generous bounds: each stands for "at once" or "within a few seconds", never a measurement.
QUERY_LIMIT = 5.0
PROMPTLY = 3.0


def rss_mb(pid):
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1]) / 1024.0
    return 0.0


def last_run(tools, name, count=1):
    return tools.wait_runs(name, count)[-1]


def xembed_checks(s, checks):
    t = s.tools

    def stuck_query_holds_nothing_up():
        t.reset()
        t.configure("pmset", ["ignore-term", "hang"])
        s.start_app()
        query = last_run(t, "pmset")
        expect(alive(query["pid"]), "the icon is shown while the query still runs")
        expect(wait_for(lambda: not alive(query["pid"]), QUERY_LIMIT + PROMPTLY, what="the stuck query to be ended"),
               "the stuck query was ended")
        expect(not t.runs("osascript"), "a query without an answer counts as off: nothing to switch")
        s.stop_app()

    def endless_answer_stays_small():
        t.reset()
        t.configure("pmset", ["ignore-term", "print-forever"])
        s.start_app()
        query = last_run(t, "pmset")
        expect(wait_for(lambda: not alive(query["pid"]), QUERY_LIMIT + PROMPTLY, what="the talking query to end"),
               "the talking query was ended")
        size = rss_mb(s.app.pid)
        expect(size < 150, "the program stayed small (%.0f MB resident)" % size)
        s.stop_app()

    def quit_during_stuck_query():
        for sig in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP):
            t.reset()
            t.configure("pmset", ["ignore-term", "hang"])
            app = s.desktop.spawn("app-stuck", [s.args.app])
            query = last_run(t, "pmset")
            app.send_signal(sig)
            try:
                app.wait(timeout=PROMPTLY)
            except Exception:
                app.kill()
                raise AssertionError("%s during the query did not end the program at once" % sig.name)
            expect(app.returncode == 0, "%s: an orderly end (%s)" % (sig.name, app.returncode))
            expect(wait_for(lambda: not alive(query["pid"]), PROMPTLY, what="the query to be ended"),
                   "the query is gone with the program")

    def killed_program_leaves_no_query():
        t.reset()
        t.configure("pmset", ["ignore-term", "hang"])
        app = s.desktop.spawn("app-killed", [s.args.app])
        query = last_run(t, "pmset")
        app.kill()
        app.wait(timeout=10)
        expect(wait_for(lambda: not alive(query["pid"]), PROMPTLY, what="the query to die with the program"),
               "the query died with the program")

    def quit_dismisses_alert():
        t.reset()
        s.start_app()
        with autostart_blocked(s.desktop):
            s.choose("Down", "Down", "Down", "Down", "Return")
            wait_for(lambda: [w for w in s.desktop.windows(classname="zanbaruq") if w.height >= 64], 10,
                     what="the alert")
            s.shot("alert-before-sigterm")
            s.app.send_signal(signal.SIGTERM)
            try:
                s.app.wait(timeout=PROMPTLY)
            except Exception:
                raise AssertionError("SIGTERM waited for the alert")
            expect(s.app.returncode == 0, "an orderly end (%s)" % s.app.returncode)
            s.app = None

    def quit_entry_waits_for_the_change():
        t.reset()
        release = os.path.join(t.folder, "release")
        t.configure("osascript", ["await-file release", "exit 0"])
        s.start_app()
        s.choose("Down", "Down", "Return")
        change = last_run(t, "osascript")
        expect(change["args"] == ["-e", LID_SCRIPT % 1], "lid mode asked for the change")
        # Up from nothing selected lands on the last entry: quit, still usable meanwhile.
        s.open_menu()
        s.menu_image("quit-while-waiting")
        s.desktop.key("Up", "Return")
        time.sleep(1.0)
        expect(s.app.poll() is None, "the quit waits for the change")
        open(release, "w").close()
        s.app.wait(timeout=20)
        expect(s.app.returncode == 0, "then the program ends (%s)" % s.app.returncode)
        s.app = None
        # The end may stop keep-awake before its child has even recorded its start.
        expect(all(not alive(r["pid"]) for r in t.runs("caffeinate")), "no keep-awake child outlives the end")
        runs = [r["args"] for r in t.runs("osascript")]
        expect(runs == [["-e", LID_SCRIPT % 1], ["-e", LID_SCRIPT % 0]],
               "the end switched the setting off again: %s" % runs)

    def ignored_child_signal():
        t.reset()
        t.configure("osascript", ["exit 1"])
        # A parent that ignores SIGCHLD hands that on through exec.
        s.app = s.desktop.spawn("app-nochld", ["/bin/sh", "-c", 'trap "" CHLD; exec "$0"', s.args.app])
        s.wait_icon()
        s.choose("Down", "Down", "Return")
        last_run(t, "osascript")
        time.sleep(1.0)
        expect(not t.runs("caffeinate"), "a refused change is still refused: lid mode stays off")
        s.stop_app()

    checks.run("faults: a query that never ends holds up nothing and is ended", stuck_query_holds_nothing_up)
    checks.run("faults: a query that talks without end is ended; the program stays small", endless_answer_stays_small)
    checks.run("faults: SIGTERM, SIGINT, SIGHUP during a stuck query end the program at once", quit_during_stuck_query)
    checks.run("faults: the program killed during a query leaves no query behind", killed_program_leaves_no_query)
    checks.run("faults: SIGTERM dismisses an open alert", quit_dismisses_alert)
    checks.run("faults: the quit entry chosen during a change is carried out after it", quit_entry_waits_for_the_change)
    checks.run("faults: started with SIGCHLD ignored, a refused change still reads as refused", ignored_child_signal)


def sni_checks(s, checks):
    import dbus  # python3-dbus, Debian's

    t = s.tools

    def exported_menu(bus, item):
        service, path = item.split("/", 1)
        props = dbus.Interface(bus.get_object(service, "/" + path), "org.freedesktop.DBus.Properties")
        menu_path = props.Get("org.kde.StatusNotifierItem", "Menu")
        menu = dbus.Interface(bus.get_object(service, menu_path), "com.canonical.dbusmenu")
        return menu

    def entries(menu):
        _, layout = menu.GetLayout(0, -1, ["label", "enabled", "type", "visible"])
        found = []

        def walk(node):
            ident, props, children = node
            if ident != 0 and props.get("type", "standard") != "separator" and props.get("visible", True):
                found.append((int(ident), str(props.get("label", "")), bool(props.get("enabled", True))))
            for child in children:
                walk(child)
        walk(layout)
        return found

    def host_greys_entries_during_a_wait():
        t.reset()
        release = os.path.join(t.folder, "release")
        t.configure("osascript", ["await-file release", "exit 1"])
        s.start_app()
        bus = dbus.bus.BusConnection(s.desktop.env["DBUS_SESSION_BUS_ADDRESS"])
        menu = wait_for(lambda: s.desktop.sni_items() and exported_menu(bus, s.desktop.sni_items()[0]), 10,
                        what="the exported menu")
        # The layout is exported bit by bit after the start.
        before = wait_for(lambda: (lambda e: e if len([x for x in e if x[2]]) >= 5 else None)(entries(menu)), 10,
                          what="the exported entries")
        quit_id, quit_label, _ = before[-1]
        lid = [e for e in before if e[2]][1]  # the enabled entries: keep-awake, then lid mode
        menu.Event(lid[0], "clicked", dbus.String("", variant_level=1), dbus.UInt32(0))
        last_run(t, "osascript")
        during = wait_for(lambda: (lambda e: e if not e[0][2] or not e[1][2] else None)(entries(menu)), PROMPTLY,
                          what="the exported entries to be greyed")
        usable = [label for _, label, enabled in during if enabled]
        expect(usable == [quit_label], "only the quit entry stays usable during the wait: %s" % usable)
        menu.Event(quit_id, "clicked", dbus.String("", variant_level=1), dbus.UInt32(0))
        time.sleep(1.0)
        expect(s.app.poll() is None, "the quit waits for the change")
        open(release, "w").close()
        s.app.wait(timeout=20)
        expect(s.app.returncode == 0, "then the program ends (%s)" % s.app.returncode)
        s.app = None
        bus.close()

    checks.run("faults: during a wait the host greys every exported entry but quit", host_greys_entries_during_a_wait)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--host", choices=["xembed", "sni"], required=True)
    program_arguments(parser)
    args = parser.parse_args()

    args.out = os.path.join(args.out, "faults")
    return run_session(Session(args, args.host), xembed_checks if args.host == "xembed" else sni_checks)

if __name__ == "__main__":
    sys.exit(main())
