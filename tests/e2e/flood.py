"""The program under a flood of session-bus calls: its exported menu (com.canonical.dbusmenu)
asked for huge id lists, events on ids it never exported, layouts at any depth with endless
property names, calls on entries without a submenu, and its own interface
(app.zanbaruq.zanbaruq) called thousands of times a second. Afterwards it must still answer
(a property, a click on the menu), its stderr must stay small and its memory near where it
started, and SIGTERM during a flood must end it. Each flood's figures are printed (how long
the program stayed busy after it, memory, stderr, the SIGTERM delay): no timed assertion.

  flood.py --app BIN --tools DIR --fake FAKE_TOOL --out DIR
  flood.py send KIND ADDRESS DEST PATH JSON      (the flooding peer: run by the test itself)"""

import argparse
import json
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from desktop import Desktop, wait_for  # noqa: E402
from e2e import Checks, Tools, expect, program_arguments  # noqa: E402

REMOTE_NAME = "app.zanbaruq.zanbaruq"
REMOTE_PATH = "/app/zanbaruq/zanbaruq"
MENU = "com.canonical.dbusmenu"
PROPS = "org.freedesktop.DBus.Properties"
LIMITS = "org.freedesktop.DBus.Error.LimitsExceeded"
# Generous bounds: the floods below once wrote tens of megabytes to stderr and raised the
# resident memory by 150 to 350 MB; now a flood of the program's own interface still raises
# it by up to about 75 MB for a while (GDBus's traffic), the others by under 10 MB.
STDERR_BOUND = 100 * 1024
RSS_GROWTH_BOUND_KB = 128 * 1024
# Bad ids: far above anything the program exports.
BAD = 1000000


# Each flood's size: a count of calls or seconds of sending.
FLOODS = {
    "event-group-bad-ids": dict(count=100, events=10000),
    "entries-without-submenus": dict(seconds=10),
    "layout": dict(count=300),
    "own-interface": dict(seconds=5),
    "about-to-show-group": dict(count=448, ids=100000),
}


# ---- the flooding peer: a process of its own, as fast as it can send ----

def send(kind, address, dest, path, params):
    """Sends one flood without waiting for any answer, then flushes and exits."""
    from gi.repository import Gio, GLib
    conn = Gio.DBusConnection.new_for_address_sync(
        address, Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT | Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION,
        None, None)
    V = GLib.Variant
    leaves, parents = params.get("leaves", [1]), params.get("parents", [0])
    # Each kind: (object path, interface, member, body), sent in turn.
    many_ids = V("(ai)", (list(range(params.get("ids", 100000))),))
    bad_events = V("(a(isvu))", ([(BAD + i, "clicked", V("s", ""), 0) for i in range(params.get("events", 10000))],))
    kinds = {
        "about-to-show-group": [(path, MENU, "AboutToShowGroup", many_ids)],
        "event-group-bad-ids": [(path, MENU, "EventGroup", bad_events)],
        "entries-without-submenus": [
            (path, MENU, "AboutToShow", V("(i)", (leaves[0],))),
            (path, MENU, "AboutToShowGroup", V("(ai)", (leaves,))),
            (path, MENU, "Event", V("(isvu)", (leaves[-1], "opened", V("s", ""), 0))),
            (path, MENU, "AboutToShow", V("(i)", (BAD,))),
        ],
        "layout": [
            (path, MENU, "GetLayout", V("(iias)", (0, 2 ** 31 - 1, ["label%d" % i for i in range(10000)]))),
            (path, MENU, "GetGroupProperties", V("(aias)", (list(range(100000)), ["label", "enabled"]))),
            (path, MENU, "GetLayout", V("(iias)", (parents[-1], 2 ** 31 - 1, []))),
        ],
        "own-interface": [
            (REMOTE_PATH, PROPS, "GetAll", V("(s)", (REMOTE_NAME,))),
            (REMOTE_PATH, REMOTE_NAME, "Toggle", None),
            (REMOTE_PATH, PROPS, "Get", V("(ss)", (REMOTE_NAME, "KeepAwake"))),
            (REMOTE_PATH, REMOTE_NAME, "TurnOff", None),
        ],
    }
    calls = kinds[kind]
    count, seconds = params.get("count"), params.get("seconds")
    end = time.monotonic() + seconds if seconds else None
    sent = 0
    while (count is None or sent < count) and (end is None or time.monotonic() < end):
        obj, interface, member, body = calls[sent % len(calls)]
        message = Gio.DBusMessage.new_method_call(REMOTE_NAME if obj == REMOTE_PATH else dest, obj, interface, member)
        if body is not None:
            message.set_body(body)
        conn.send_message(message, Gio.DBusSendMessageFlags.NONE)
        sent += 1
        if sent % 500 == 0:
            conn.flush_sync(None)  # the peer's own queue stays small
    conn.flush_sync(None)
    print(sent, flush=True)
    conn.close_sync(None)


# ---- the test ----

def under_address_sanitizer(pid):
    """AddressSanitizer keeps freed memory aside (its quarantine) and adds its own shadow, so
    a program built with it says nothing about our memory: that is judged on the plain build."""
    with open("/proc/%d/maps" % pid) as f:
        return any("libasan" in line for line in f)


def rss_kb(pid):
    with open("/proc/%d/status" % pid) as f:
        return next(int(line.split()[1]) for line in f if line.startswith("VmRSS:"))


class Peer:
    """What a well-behaved client sees: the program's own interface and its menu."""

    def __init__(self, desktop):
        from gi.repository import Gio
        self.Gio = Gio
        self.address = desktop.env["DBUS_SESSION_BUS_ADDRESS"]
        self.conn = Gio.DBusConnection.new_for_address_sync(
            self.address,
            Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT | Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION,
            None, None)
        item = wait_for(desktop.sni_items, 20, what="the item at the host")[0]
        self.dest, item_path = item.split("/", 1)
        self.menu_path = self.call(self.dest, "/" + item_path, PROPS, "Get",
                                   ("org.kde.StatusNotifierItem", "Menu"), "(ss)")[0]

    def call(self, dest, path, interface, member, args=None, signature=None, timeout=300):
        from gi.repository import GLib
        body = GLib.Variant(signature, args) if signature else None
        return self.conn.call_sync(dest, path, interface, member, body, None, self.Gio.DBusCallFlags.NONE,
                                   timeout * 1000, None).unpack()

    def error_of(self, dest, path, interface, member, args, signature):
        """The D-Bus error name a call is answered with, or None for a value."""
        from gi.repository import GLib
        try:
            self.call(dest, path, interface, member, args, signature, timeout=60)
            return None
        except GLib.Error as e:
            return self.Gio.DBusError.get_remote_error(e)

    def interface_up(self):
        """Whether the program offers its interface yet: it does once its start is over."""
        from gi.repository import GLib
        try:
            return self.keep_awake() is not None
        except GLib.Error:
            return False

    def keep_awake(self):
        """The program's answer to a property read: retried while it says it is too busy, as
        a client of a flooded program would."""
        from gi.repository import GLib
        while True:
            try:
                return self.call(REMOTE_NAME, REMOTE_PATH, PROPS, "Get", (REMOTE_NAME, "KeepAwake"), "(ss)")[0]
            except GLib.Error as e:
                if self.Gio.DBusError.get_remote_error(e) != LIMITS:
                    raise
                time.sleep(0.05)

    def layout(self):
        from gi.repository import GLib
        while True:
            try:
                self.call(self.dest, self.menu_path, MENU, "AboutToShow", (0,), "(i)")
                return self.call(self.dest, self.menu_path, MENU, "GetLayout", (0, -1, []), "(iias)")[1]
            except GLib.Error as e:
                if self.Gio.DBusError.get_remote_error(e) != LIMITS:
                    raise
                time.sleep(0.05)


def ids_of(layout):
    """(ids with a submenu, ids without one) in an exported layout."""
    parents, leaves = [], []
    def walk(node):
        ident, props, children = node
        (parents if children else leaves).append(ident)
        for child in children:
            walk(child)
    walk(layout)
    return parents, leaves


def main():
    if len(sys.argv) > 1 and sys.argv[1] == "send":
        kind, address, dest, path, params = sys.argv[2:7]
        send(kind, address, dest, path, json.loads(params))
        return 0
    parser = argparse.ArgumentParser()
    program_arguments(parser)
    parser.add_argument("--floods", default=",".join(FLOODS),
                        help="which floods to send first (for figures by hand): " + ",".join(FLOODS))
    parser.add_argument("--sigterm-during", default="about-to-show-group", choices=list(FLOODS))
    args = parser.parse_args()
    out = os.path.join(args.out, "flood")
    os.makedirs(out, exist_ok=True)
    print("logs: %s" % out, flush=True)
    tools = Tools(args.tools, args.fake)
    checks = Checks(lambda: None)
    work = tempfile.mkdtemp(prefix="flood-", dir=out)
    with Desktop(work, host="sni") as d:
        tools.reset()
        app = d.spawn("app", [args.app])
        log = os.path.join(d.workdir, "app.log")
        peer = Peer(d)
        wait_for(peer.interface_up, 30, what="the program's interface")
        parents, leaves = ids_of(peer.layout())
        time.sleep(1)  # the menu prepared, the start over
        start_rss, start_err = rss_kb(app.pid), os.path.getsize(log)
        print("start: RSS %.1f MB, stderr %d bytes; exported ids %s with a submenu, %d without"
              % (start_rss / 1024, start_err, parents, len(leaves)), flush=True)
        figures = {"rss": [start_rss]}

        def flood(kind, wait=True, **params):
            params.update(parents=parents, leaves=leaves)
            began = time.monotonic()
            sender = subprocess.Popen(["/usr/bin/python3", os.path.abspath(__file__), "send", kind, peer.address,
                                       peer.dest, peer.menu_path, json.dumps(params)], env=d.env,
                                      stdout=subprocess.PIPE)
            if not wait:
                return sender
            # Another peer (a host, the command line) is answered during the flood, not refused:
            # the limits are per peer.
            time.sleep(1)
            asked = time.monotonic()
            during = peer.call(REMOTE_NAME, REMOTE_PATH, PROPS, "Get", (REMOTE_NAME, "KeepAwake"), "(ss)")
            answered_during = time.monotonic() - asked
            sent = int(sender.communicate(timeout=600)[0] or 0)
            sending = time.monotonic() - began
            peer.keep_awake()
            busy = time.monotonic() - began - sending
            rss = rss_kb(app.pid)
            figures["rss"].append(rss)
            print("%s: %d calls sent in %.1f s; another peer answered in %.2f s during it, and %.2f s after the "
                  "last; RSS %.1f MB; stderr %d bytes" % (kind, sent, sending, answered_during, busy, rss / 1024,
                                                          os.path.getsize(log) - start_err), flush=True)
            expect(len(during) == 1, "an answer during the flood: %s" % (during,))
            return sent

        def refused_or_answered_alone():
            # One call of each kind that asks too much, or about what was never exported: an
            # error reply each, and nothing written to stderr for any of them.
            many = list(range(100000))
            cases = [
                ("AboutToShowGroup", (many,), "(ai)", LIMITS),
                ("GetGroupProperties", (many, []), "(aias)", LIMITS),
                ("EventGroup", ([(BAD + i, "clicked", GLibVariant("s", ""), 0) for i in range(10000)],),
                 "(a(isvu))", LIMITS),
                ("GetLayout", (0, -1, ["p%d" % i for i in range(10000)]), "(iias)", LIMITS),
                ("Event", (BAD, "clicked", GLibVariant("s", ""), 0), "(isvu)", "any"),
                ("AboutToShow", (BAD,), "(i)", "any"),
                ("EventGroup", ([(BAD, "clicked", GLibVariant("s", ""), 0)],), "(a(isvu))", "any"),
                ("GetProperty", (BAD, "label"), "(is)", "any"),
            ]
            err_before = os.path.getsize(log)
            wrong = []
            for member, call_args, signature, wanted in cases:
                got = peer.error_of(peer.dest, peer.menu_path, MENU, member, call_args, signature)
                print("  %s%s: %s" % (member, signature, got), flush=True)
                if got is None or (wanted != "any" and got != wanted):
                    wrong.append("%s%s is answered with %s, not %s" % (member, signature, got, wanted))
            # A call on an entry without a submenu is answered, and needs no update.
            if peer.call(peer.dest, peer.menu_path, MENU, "AboutToShow", (leaves[0],), "(i)") != (False,):
                wrong.append("AboutToShow of an entry without a submenu asks for an update")
            written = os.path.getsize(log) - err_before
            if written:
                wrong.append("%d bytes on stderr: %s" % (written, d.log_tail("app", 3)))
            expect(not wrong, "; ".join(wrong))

        def floods_leave_it_answering_small_and_quiet():
            for kind in args.floods.split(","):
                if kind:
                    flood(kind, **FLOODS[kind])
            time.sleep(2)
            settled = rss_kb(app.pid)
            written = os.path.getsize(log) - start_err
            print("after the floods: RSS %.1f MB (start %.1f, highest %.1f), stderr %d bytes"
                  % (settled / 1024, start_rss / 1024, max(figures["rss"]) / 1024, written), flush=True)
            expect(app.poll() is None, "the program runs on")
            expect(written < STDERR_BOUND, "stderr stays small: %d bytes; %s" % (written, d.log_tail("app", 3)))
            if under_address_sanitizer(app.pid):
                print("memory not judged: the program runs under AddressSanitizer", flush=True)
            else:
                expect(max(figures["rss"] + [settled]) - start_rss < RSS_GROWTH_BOUND_KB,
                       "memory stays near its start: %s kB" % figures["rss"])
            # Still the program it was: a click on the keep-awake entry through the menu.
            peer.call(REMOTE_NAME, REMOTE_PATH, REMOTE_NAME, "TurnOff")
            entries = peer.layout()[2]
            keep_awake = next(e for e in entries if e[1].get("toggle-type") == "checkmark")
            runs = len(tools.runs("caffeinate"))
            peer.call(peer.dest, peer.menu_path, MENU, "Event", (keep_awake[0], "clicked", GLibVariant("s", ""), 0),
                      "(isvu)")
            tools.wait_runs("caffeinate", runs + 1, timeout=30)
            wait_for(lambda: peer.keep_awake() is True, 30, what="keep-awake on after the click")

        def sigterm_during_a_flood_ends_it():
            sender = flood(args.sigterm_during, wait=False, **FLOODS[args.sigterm_during])
            sender.communicate(timeout=600)
            sent_at = time.monotonic()
            app.send_signal(signal.SIGTERM)
            try:
                app.wait(timeout=60)
            except subprocess.TimeoutExpired:
                # What it is stuck in, where a debugger is at hand, before it is killed.
                if shutil.which("gdb"):
                    subprocess.run(["gdb", "-batch", "-p", str(app.pid), "-ex", "thread apply all bt 25"],
                                   timeout=120, stdin=subprocess.DEVNULL)
                app.kill()
                app.wait()
                raise AssertionError("SIGTERM did not end the program within 60 s")
            print("SIGTERM at the end of the %s flood: the program ended %.2f s later (exit %s)"
                  % (args.sigterm_during, time.monotonic() - sent_at, app.returncode), flush=True)
            expect(app.returncode == 0, "an orderly end: %s" % app.returncode)

        checks.run("flood: over-large calls and unknown ids get an error each, silently", refused_or_answered_alone)
        checks.run("flood: after each flood the program answers, with stderr and memory small",
                   floods_leave_it_answering_small_and_quiet)
        checks.run("flood: SIGTERM during a flood ends the program", sigterm_during_a_flood_ends_it)
        peer.conn.close_sync(None)
    print("%d passed, %d failed" % (checks.passed, checks.failed), flush=True)
    return 1 if checks.failed else 0


def GLibVariant(signature, value):
    from gi.repository import GLib
    return GLib.Variant(signature, value)


if __name__ == "__main__":
    sys.exit(main())
