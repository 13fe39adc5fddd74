"""End-to-end checks of the keep-awake shortcut that the program offers through the desktop's
global shortcuts portal: python3-dbusmock plays the portal (shortcuts_portal.py) on a session
bus that starts nothing by itself, under an XEmbed tray. Where the portal is there the
program makes a session and binds its one shortcut, and each press toggles keep-awake as
`zanbaruq --toggle` does (seen through the program's own interface and the fake caffeinate's
record); where the portal, or its shortcuts, are missing or fail, the program runs as ever and
says at most one line.

  shortcut.py --app BIN --tools DIR --fake FAKE_TOOL --out DIR"""

import argparse
import json
import os
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import dbus  # noqa: E402  python3-dbus, Debian's

from desktop import Desktop, wait_for  # noqa: E402
from e2e import KEEP_AWAKE_ARGS, Checks, Tools, expect, program_arguments  # noqa: E402
from private_buses import bus_address, bus_when_listening, open_bus_command  # noqa: E402

NAME = "app.zanbaruq.zanbaruq"
PATH = "/app/zanbaruq/zanbaruq"
PORTAL = "org.freedesktop.portal.Desktop"
PORTAL_PATH = "/org/freedesktop/portal/desktop"
TEMPLATE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "shortcuts_portal.py")
SHORTCUT_ID = "toggle-keep-awake"
DESCRIPTION = "شغّل «اسهر» أو أوقفه"
TRIGGER = "CTRL+ALT+k"
# What the program says on stderr about the shortcut, if anything.
SAID = "keep-awake shortcut"


class Run:
    """One desktop, its session bus, the portal as asked (None: no portal at all; "bare": a
    portal without global shortcuts; else the template's parameters), and the program."""

    def __init__(self, desktop, tools, app, portal):
        self.d, self.tools = desktop, tools
        folder = tempfile.mkdtemp(prefix="bus-", dir=desktop.workdir)
        # A short folder for the socket: a deep build folder's path is too long for one.
        self.sockets = tempfile.mkdtemp(prefix="zb-shortcut-")
        bus = desktop.spawn("bus", open_bus_command("session", folder, socket_dir=self.sockets),
                            stdout=subprocess.PIPE)
        desktop.env["DBUS_SESSION_BUS_ADDRESS"] = bus_address(bus, "the session bus")
        self.bus = bus_when_listening(desktop.env["DBUS_SESSION_BUS_ADDRESS"], "the session bus")
        self.mock = None
        if portal is not None:
            mock = ["/usr/bin/python3", "-m", "dbusmock", "--session"]
            if portal == "bare":
                mock += [PORTAL, PORTAL_PATH, "org.freedesktop.portal.Settings"]
            else:
                mock += ["--template", TEMPLATE, "--parameters", json.dumps(portal)]
            desktop.spawn("portal", mock)
            wait_for(lambda: self.bus.name_has_owner(PORTAL), 15, what="the portal mock")
            self.mock = dbus.Interface(self.bus.get_object(PORTAL, PORTAL_PATH), "org.freedesktop.DBus.Mock")
        self.app = desktop.spawn("app", [app])
        wait_for(lambda: self.bus.name_has_owner(NAME), 20, what="the program's interface")
        self.props = dbus.Interface(self.bus.get_object(NAME, PATH), "org.freedesktop.DBus.Properties")

    def keep_awake(self):
        return bool(self.props.Get(NAME, "KeepAwake"))

    def calls(self, method):
        return [args for _, name, args in self.mock.GetCalls() if name == method] if self.mock else []

    def said(self):
        with open(os.path.join(self.d.workdir, "app.log"), encoding="utf-8", errors="replace") as f:
            return [line for line in f if SAID in line]

    def close(self):
        self.app.terminate()
        self.app.wait(timeout=15)
        self.bus.close()
        shutil.rmtree(self.sockets, ignore_errors=True)


def main():
    parser = argparse.ArgumentParser()
    program_arguments(parser)
    args = parser.parse_args()
    out = os.path.join(args.out, "shortcut")
    os.makedirs(out, exist_ok=True)
    print("logs: %s" % out, flush=True)
    tools = Tools(args.tools, args.fake)
    checks = Checks(lambda: None)

    def with_run(label, portal, body):
        tools.reset()
        with Desktop(tempfile.mkdtemp(prefix=label + "-", dir=out), host="xembed") as d:
            run = Run(d, tools, args.app, portal)
            try:
                body(run)
                expect(run.app.poll() is None, "the program runs on")
            finally:
                run.close()

    def toggled_to(run, on, presses):
        wait_for(lambda: run.keep_awake() == on, 15, what="keep-awake %s after press %d" % (on, presses))

    def the_shortcut_is_bound_and_each_press_toggles():
        def body(run):
            created = wait_for(lambda: run.calls("CreateSession"), 20, what="CreateSession")
            expect(len(created) == 1, "one session: %s" % created)
            options = created[0][0]
            expect(options.get("handle_token") and options.get("session_handle_token"),
                   "both tokens are given: %s" % options)
            bound = wait_for(lambda: run.calls("BindShortcuts"), 15, what="BindShortcuts")
            session, shortcuts, parent, _ = bound[0]
            expect(str(session).endswith("/" + options["session_handle_token"]),
                   "bound in the session made: %s" % session)
            expect(len(bound) == 1 and len(shortcuts) == 1 and shortcuts[0][0] == SHORTCUT_ID,
                   "one shortcut, bound once: %s" % bound)
            details = shortcuts[0][1]
            expect(details.get("description") == DESCRIPTION and details.get("preferred_trigger") == TRIGGER,
                   "its description and preferred trigger: %s" % dict(details))
            expect(not run.keep_awake(), "keep-awake is off before any press")

            # Another program's session and another id are not ours: they change nothing. The
            # press after them is seen only once they have been handled (one bus, in order).
            run.mock.Press(PORTAL_PATH + "/session/other/s1", SHORTCUT_ID)
            run.mock.Press(session, "some-other-shortcut")
            run.mock.Press(session, SHORTCUT_ID)
            toggled_to(run, True, 1)
            caffeinate = tools.wait_runs("caffeinate", 1)
            expect(len(caffeinate) == 1 and caffeinate[0]["args"][:len(KEEP_AWAKE_ARGS)] == KEEP_AWAKE_ARGS,
                   "one keep-awake child, as the menu starts it: %s" % caffeinate)
            run.mock.Press(session, SHORTCUT_ID)
            toggled_to(run, False, 2)
            wait_for(lambda: tools.got_term("caffeinate", caffeinate[0]["pid"]), 10, what="the child's end")
            run.mock.Press(session, SHORTCUT_ID)
            toggled_to(run, True, 3)
            expect(run.said() == [], "nothing said: %s" % run.said())
        with_run("bound", {}, body)

    # Without the portal's shortcuts the program runs as ever: the command line still toggles
    # keep-awake, and only a portal that is there and fails is worth one line.
    cases = [
        ("no portal at all", None, 0),
        ("a portal without global shortcuts", "bare", 0),
        ("the user declines the shortcut", {"bind_response": 1}, 0),
        ("the portal fails to bind it", {"bind_response": 2}, 1),
        ("the portal refuses a session", {"create_error": True}, 1),
    ]

    def without_the_shortcut(portal, lines):
        def body(run):
            if lines:
                wait_for(run.said, 20, what="the line on stderr")
            elif isinstance(portal, dict):
                wait_for(lambda: run.calls("BindShortcuts"), 20, what="BindShortcuts")
            done = subprocess.run([args.app, "--toggle"], env=run.d.env, stdout=subprocess.PIPE,
                                  stderr=subprocess.STDOUT, timeout=60)
            expect(done.returncode == 0, "--toggle answers 0: %s" % done.stdout)
            expect(run.keep_awake(), "keep-awake is on")
            tools.wait_runs("caffeinate", 1)
            expect(len(run.said()) == lines, "%d line(s) on stderr: %s" % (lines, run.said()))
            expect(len(run.calls("CreateSession")) <= 1, "one try at most: %s" % run.calls("CreateSession"))
        return body

    checks.run("shortcut: bound through the portal; each press toggles keep-awake, others' presses do not",
               the_shortcut_is_bound_and_each_press_toggles)
    for label, portal, lines in cases:
        checks.run("shortcut: %s: the program runs as ever, %d line(s) said" % (label, lines),
                   lambda portal=portal, lines=lines, label=label:
                   with_run(label.replace(" ", "-"), portal, without_the_shortcut(portal, lines)))
    print("%d passed, %d failed" % (checks.passed, checks.failed), flush=True)
    return 1 if checks.failed else 0


if __name__ == "__main__":
    sys.exit(main())
