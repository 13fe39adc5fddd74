"""End-to-end checks that the program is never invisible and never silent: without a host
for its icon it says so once (a desktop notification, or a line on stderr where no
notification service runs) and appears as soon as a tray comes; a second start says that it
already runs. Notifications are recorded by python3-dbusmock's notification daemon.

  notices.py --app BIN --tools DIR --fake FAKE_TOOL --out DIR"""

import argparse
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from desktop import Desktop, wait_for  # noqa: E402
from e2e import Checks, Tools, expect, program_arguments  # noqa: E402
from private_buses import bus_address, open_bus_command  # noqa: E402

NO_ICON = "زنبروق يعمل دون أيقونة"
ALREADY_RUNNING = "زنبروق يعمل من قبل"
SETTINGS_TITLE = "إعدادات زنبروق"
GNOME_HINT = "gnome-shell-extension-appindicator"
NO_ICON_ENGLISH = "Zanbaruq is running without an icon"
COMMAND_LINE = "zanbaruq --toggle"
TIMED_END = "انتهت مدة «اسهر»"
# A host must have its chance first: the program waits a few seconds before it speaks.
NOTICE_WITHIN = 20


class Notifications:
    """python3-dbusmock's notification daemon on the desktop's session bus."""

    def __init__(self, desktop):
        import dbus
        self.process = desktop.spawn("notifications", ["/usr/bin/python3", "-m", "dbusmock", "--session",
                                                       "--template", "notification_daemon"])
        self.bus = dbus.bus.BusConnection(desktop.env["DBUS_SESSION_BUS_ADDRESS"])
        wait_for(lambda: self.bus.name_has_owner("org.freedesktop.Notifications"), 15, what="the notification mock")
        self.mock = dbus.Interface(self.bus.get_object("org.freedesktop.Notifications", "/org/freedesktop/Notifications"),
                                   "org.freedesktop.DBus.Mock")

    def shown(self):
        """(summary, body) of each notification so far."""
        return [(str(args[3]), str(args[4])) for _, method, args in self.mock.GetCalls() if method == "Notify"]

    def clear(self):
        self.mock.ClearCalls()


def with_desktop(out, host, body, **env):
    work = tempfile.mkdtemp(prefix="notices-%s-" % host, dir=out)
    with Desktop(work, host=host) as d:
        d.env.update(env)
        return body(d)


def main():
    parser = argparse.ArgumentParser()
    program_arguments(parser)
    args = parser.parse_args()
    out = os.path.join(args.out, "notices")
    os.makedirs(out, exist_ok=True)
    print("screenshots and logs: %s" % out, flush=True)
    tools = Tools(args.tools, args.fake)
    checks = Checks(lambda: None)

    def tray_icon(d):
        return [w for w in d.windows(classname="zanbaruq") if w.height < 64]

    def no_host_says_so_once_then_appears_in_a_tray_that_comes():
        def body(d):
            tools.reset()
            notes = Notifications(d)
            app = d.spawn("app", [args.app])
            said = wait_for(lambda: [n for n in notes.shown() if n[0] == NO_ICON],
                            NOTICE_WITHIN, what="the notification")
            expect(len(said) == 1 and GNOME_HINT not in said[0][1], "told once, without the GNOME hint: %s" % said)
            d.spawn("trayer", ["trayer", "--edge", "top", "--align", "right", "--widthtype", "request",
                               "--height", "24", "--SetDockType", "true"])
            wait_for(lambda: tray_icon(d), 15, what="the icon in the tray that came later")
            time.sleep(1)
            expect(len(notes.shown()) == 1, "nothing more is said: %s" % notes.shown())
            expect(app.poll() is None, "the program runs on")
            app.terminate()
            app.wait(timeout=15)
        with_desktop(out, "none", body)

    def each_desktop_gets_its_way_forward():
        # (XDG_CURRENT_DESKTOP, what the Arabic notification names there), whatever the locale.
        cases = [("ubuntu:GNOME", GNOME_HINT), ("KDE", "System Tray"), ("XFCE", "Status Tray Plugin"),
                 ("LXQt", "Status Notifier"), ("X-Cinnamon", "System Tray"), ("MATE", "Notification Area"),
                 ("sway", "StatusNotifierItem")]

        def body(d):
            tools.reset()
            notes = Notifications(d)
            for desktop, named in cases:
                notes.clear()
                d.env["XDG_CURRENT_DESKTOP"] = desktop
                app = d.spawn("app-" + desktop, [args.app])
                said = wait_for(lambda: [n for n in notes.shown() if n[0] == NO_ICON], NOTICE_WITHIN,
                                what="the notification on %s" % desktop)
                body_text = said[0][1]
                expect(named in body_text and COMMAND_LINE in body_text,
                       "%s: names %r and the command line: %s" % (desktop, named, body_text))
                expect(desktop == "ubuntu:GNOME" or GNOME_HINT not in body_text,
                       "%s: no other desktop's hint: %s" % (desktop, body_text))
                app.terminate()
                app.wait(timeout=15)
        with_desktop(out, "none", body)

    def without_a_notification_service_a_line_on_stderr():
        def body(d):
            tools.reset()
            # A session bus that starts no services by itself: no notification daemon comes unasked.
            # Its socket goes to a short folder: a deep build folder's path is too long for one.
            folder = tempfile.mkdtemp(prefix="bare-bus-", dir=d.workdir)
            sockets = tempfile.mkdtemp(prefix="zb-bare-bus-")
            try:
                bus = d.spawn("bare-bus", open_bus_command("session", folder, socket_dir=sockets),
                              stdout=subprocess.PIPE)
                d.env["DBUS_SESSION_BUS_ADDRESS"] = bus_address(bus, "the bare session bus")
                # The terminal's language, English unless its locale is Arabic; the locale is only
                # read, so an Arabic one need not be installed. (environment, summary, named)
                cases = [({"LANG": "C.UTF-8", "XDG_CURRENT_DESKTOP": "XFCE"}, NO_ICON_ENGLISH,
                          "Status Tray Plugin"),
                         ({"LANG": "ar_EG.UTF-8", "XDG_CURRENT_DESKTOP": "KDE"}, NO_ICON, "System Tray"),
                         ({"LANG": "ar_EG.UTF-8", "LC_ALL": "C.UTF-8"}, NO_ICON_ENGLISH,
                          "StatusNotifierItem host")]
                for n, (env, summary, named) in enumerate(cases):
                    for name in ("LANG", "LC_ALL", "XDG_CURRENT_DESKTOP"):
                        d.env.pop(name, None)
                    d.env.update(env)
                    app = d.spawn("app-%d" % n, [args.app])
                    log = os.path.join(d.workdir, "app-%d.log" % n)

                    def said():
                        return [line for line in open(log, encoding="utf-8", errors="replace")
                                if line.startswith("zanbaruq: ")]
                    lines = wait_for(said, NOTICE_WITHIN, what="the line on stderr (%s)" % env)
                    time.sleep(1)
                    lines = said()
                    expect(len(lines) == 1 and lines[0].startswith("zanbaruq: %s. " % summary),
                           "%s: one line, %r first: %s" % (env, summary, lines))
                    expect(named in lines[0] and COMMAND_LINE in lines[0], "%s: names %r and the command line: %s" % (
                        env, named, lines[0]))
                    if summary == NO_ICON_ENGLISH:
                        expect(not any("\u0600" <= c <= "\u06ff" for c in lines[0]), "%s: no Arabic: %s" % (
                            env, lines[0]))
                    expect(app.poll() is None, "the program runs on")
                    app.terminate()
                    app.wait(timeout=15)
            finally:
                shutil.rmtree(sockets, ignore_errors=True)
        with_desktop(out, "none", body)

    def second_start_shows_settings_or_says_it_runs():
        def body(d):
            tools.reset()
            notes = Notifications(d)
            first = d.spawn("app", [args.app])
            wait_for(lambda: tray_icon(d), 15, what="the first one's icon")

            def settings_windows():
                return d.run(["xdotool", "search", "--onlyvisible", "--name", "^%s$" % SETTINGS_TITLE],
                             check=False).split()

            # Where the running program can show its settings window, that is the answer.
            second = d.spawn("app-second", [args.app])
            second.wait(timeout=30)
            expect(second.returncode == 0, "the second start ends with 0 (%s)" % second.returncode)
            wait_for(lambda: len(settings_windows()) == 1, 15, what="the settings window")
            expect(notes.shown() == [], "and no notice: %s" % notes.shown())
            for wid in settings_windows():
                d.run(["xdotool", "windowactivate", "--sync", wid], check=False)
                d.key("Escape")
            wait_for(lambda: settings_windows() == [], 10, what="the window to close")

            # A running program that cannot answer (stopped here) gets the notice instead.
            os.kill(first.pid, signal.SIGSTOP)
            try:
                second = d.spawn("app-third", [args.app])
                second.wait(timeout=60)
            finally:
                os.kill(first.pid, signal.SIGCONT)
            expect(second.returncode == 0, "the second start ends with 0 (%s)" % second.returncode)
            said = notes.shown()
            expect(len(said) == 1 and said[0][0] == ALREADY_RUNNING, "it says the program already runs: %s" % said)
            expect(NO_ICON not in said[0][1], "and nothing else where a tray shows the icon: %s" % said[0][1])
            expect(len(tray_icon(d)) == 1 and first.poll() is None, "one icon; the first one runs on")
            first.terminate()
            first.wait(timeout=15)
        with_desktop(out, "xembed", body)

    def the_end_of_a_timed_keep_awake_is_told():
        def body(d):
            tools.reset()
            notes = Notifications(d)
            app = d.spawn("app", [args.app])
            wait_for(lambda: tray_icon(d), 15, what="the icon")
            # The shortest timed keep-awake there is, started as a script would.
            started = subprocess.run([args.app, "--for", "1m"], env=d.env, timeout=60)
            expect(started.returncode == 0, "--for 1m (%d)" % started.returncode)
            run = tools.wait_runs("caffeinate", 1)[-1]
            said = wait_for(lambda: [n for n in notes.shown() if n[0] == TIMED_END], 90,
                            what="the notification at the end")
            expect(len(said) == 1 and "فسينام الجهاز كعادته" in said[0][1], "told once, in Arabic: %s" % said)
            expect(tools.got_term("caffeinate", run["pid"]), "keep-awake ended with it")
            # Switched off by the person before its end: nothing is said.
            notes.clear()
            subprocess.run([args.app, "--for", "1m"], env=d.env, timeout=60, check=True)
            subprocess.run([args.app, "--off"], env=d.env, timeout=60, check=True)
            time.sleep(62)
            expect(notes.shown() == [], "nothing said when switched off first: %s" % notes.shown())
            app.terminate()
            app.wait(timeout=15)
        with_desktop(out, "xembed", body)

    checks.run("notices: without a host the program says so once, then appears in a tray that comes",
               no_host_says_so_once_then_appears_in_a_tray_that_comes)
    checks.run("notices: each desktop's notification names its way forward and the command line",
               each_desktop_gets_its_way_forward)
    checks.run("notices: without a notification service, one line on stderr, English unless the locale is Arabic",
               without_a_notification_service_a_line_on_stderr)
    checks.run("notices: a second start shows the settings window, or says that the program runs",
               second_start_shows_settings_or_says_it_runs)
    checks.run("notices: the end of a timed keep-awake is told", the_end_of_a_timed_keep_awake_is_told)
    print("%d passed, %d failed" % (checks.passed, checks.failed), flush=True)
    return 1 if checks.failed else 0


if __name__ == "__main__":
    sys.exit(main())
