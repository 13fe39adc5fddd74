"""End-to-end checks of the conditions that keep the computer awake by themselves, on a
headless X desktop (Xvfb, openbox, xfce4-panel's status tray as the StatusNotifierItem host)
with the preference file written before the program starts: a window made fullscreen and
back, an MPRIS player going Playing and Stopped (tests/e2e/mpris_player.py, on the desktop's
session bus), a program of the list started and ended. Each time keep-awake is judged three
ways: the program's interface (KeepAwake, Deadline), the keep-awake child that the fake
caffeinate records (started with the menu entry's arguments, stopped with SIGTERM), and the
check mark of the menu the host is given. Also: keep-awake switched off by hand while a
window stays fullscreen stays off until the window leaves fullscreen; the active window's
change is followed, and a fullscreen window killed while active ends the condition; a
person's timed keep-awake is neither cut short nor extended; a condition switched off in the
preference file while the program runs is no longer followed; lid-closed mode is never
switched (no osascript, no pmset change); SIGTERM ends the program cleanly while it follows
a fullscreen window and a playing player.

  triggers.py --app BIN --tools DIR --fake FAKE_TOOL --out DIR"""

import argparse
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import dbus  # noqa: E402  python3-dbus, Debian's

from desktop import Desktop, _die_with_parent, wait_for  # noqa: E402
from e2e import KEEP_AWAKE_ARGS, Checks, Tools, alive, expect, program_arguments  # noqa: E402
from host_menu import Exported, plain  # noqa: E402

NAME = "app.zanbaruq.zanbaruq"
PATH = "/app/zanbaruq/zanbaruq"
PLAYER = os.path.join(os.path.dirname(os.path.abspath(__file__)), "mpris_player.py")
# How long a change may take to show: the program list is looked at every 10 s.
SHOWS_WITHIN = 15
PROGRAM_SHOWS_WITHIN = 30
# How long a state that must not change is watched.
STAYS_FOR = 2.0

# A window that goes fullscreen and back when told on standard input ("full", "normal",
# "present"); it prints "ready XID" once shown and "state full|normal" after each change.
WINDOW = r'''
import sys
import gi
gi.require_version("Gtk", "3.0")
gi.require_version("Gdk", "3.0")
from gi.repository import Gdk, GLib, Gtk
w = Gtk.Window(title=sys.argv[1])
w.set_default_size(320, 200)
def mapped(*a):
    print("ready %d" % w.get_window().get_xid(), flush=True)
    return False
def changed(widget, event):
    if event.changed_mask & Gdk.WindowState.FULLSCREEN:
        full = bool(event.new_window_state & Gdk.WindowState.FULLSCREEN)
        print("state " + ("full" if full else "normal"), flush=True)
    return False
def command(channel, condition):
    line = channel.readline().strip()
    if line == "full":
        w.fullscreen()
    elif line == "normal":
        w.unfullscreen()
    elif line == "present":
        w.present_with_time(Gdk.CURRENT_TIME)
    elif not line:
        Gtk.main_quit()
        return False
    return True
w.connect("map-event", mapped)
w.connect("window-state-event", changed)
w.connect("destroy", Gtk.main_quit)
GLib.io_add_watch(GLib.IOChannel.unix_new(0), GLib.PRIORITY_DEFAULT, GLib.IOCondition.IN | GLib.IOCondition.HUP,
                  command)
w.show_all()
Gtk.main()
'''


class Helper:
    """A process of the test's own on the desktop, told what to do line by line."""

    def __init__(self, desktop, argv, name):
        self.name = name
        log = open(os.path.join(desktop.workdir, name + ".log"), "ab")
        self.proc = subprocess.Popen(argv, env=desktop.env, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                     stderr=log, text=True, preexec_fn=_die_with_parent)
        log.close()

    def say(self, line):
        self.proc.stdin.write(line + "\n")
        self.proc.stdin.flush()

    def hear(self, prefix):
        """The next line that starts with `prefix` (lines are read as they come)."""
        while True:
            line = self.proc.stdout.readline()
            if not line:
                raise AssertionError("%s ended (exit %s)" % (self.name, self.proc.poll()))
            if line.startswith(prefix):
                return line.strip()

    def end(self, sig=None):
        if self.proc.poll() is None:
            if sig is None:
                self.proc.stdin.close()
            else:
                self.proc.send_signal(sig)
            self.proc.wait(timeout=15)
        for stream in (self.proc.stdin, self.proc.stdout):
            if stream and not stream.closed:
                try:
                    stream.close()
                except BrokenPipeError:
                    pass


class Window(Helper):
    def __init__(self, desktop, title):
        super().__init__(desktop, ["/usr/bin/python3", "-c", WINDOW, title], "window-" + title)
        self.desktop = desktop
        self.xid = int(self.hear("ready").split()[1])
        print("  window %s: 0x%x" % (title, self.xid), flush=True)

    def full(self, on=True):
        self.say("full" if on else "normal")
        self.hear("state " + ("full" if on else "normal"))
        wait_for(lambda: ("_NET_WM_STATE_FULLSCREEN" in self.desktop.run(["xprop", "-id", str(self.xid),
                                                                          "_NET_WM_STATE"])) == on,
                 10, what="the window manager to say the window is %sfullscreen" % ("" if on else "not "))

    def activate(self):
        self.desktop.run(["xdotool", "windowactivate", "--sync", str(self.xid)])
        wait_for(lambda: active_window(self.desktop) == self.xid, 10, what="window %d to be active" % self.xid)


def active_window(desktop):
    out = desktop.run(["xprop", "-root", "_NET_ACTIVE_WINDOW"], check=False)
    try:
        return int(out.split("#")[1].split(",")[0].strip(), 16)
    except (IndexError, ValueError):
        return None


def write_preferences(desktop, programs, fullscreen=True, media=True):
    """The preference file, written whole and renamed over the old one, as a script would."""
    folder = os.path.join(desktop.env["XDG_CONFIG_HOME"], "zanbaruq")
    os.makedirs(folder, exist_ok=True)
    path = os.path.join(folder, "preferences.conf")
    with open(path + ".new", "w") as f:
        f.write("[Preferences]\nkeepAwakeWhileFullscreen=%s\nkeepAwakeWhileMediaPlays=%s\n"
                "keepAwakeWhileRunning=%s\n" % (str(fullscreen).lower(), str(media).lower(),
                                                 "".join(p + ";" for p in programs)))
    os.rename(path + ".new", path)


def main():
    parser = argparse.ArgumentParser()
    program_arguments(parser)
    args = parser.parse_args()
    out = os.path.join(args.out, "triggers")
    shutil.rmtree(out, ignore_errors=True)
    os.makedirs(out)
    print("screenshots and logs: %s" % out, flush=True)
    tools = Tools(args.tools, args.fake)
    tools.reset()
    work = tempfile.mkdtemp(prefix="triggers-", dir=out)
    desktop = Desktop(work, host="sni")
    desktop.start()
    bus = dbus.bus.BusConnection(desktop.env["DBUS_SESSION_BUS_ADDRESS"])
    # A program of the list: a copy of sleep under a name nothing else on the machine has.
    job_name = "zbtestjob%d" % os.getpid()
    job_path = os.path.join(work, job_name)
    shutil.copy("/bin/sleep", job_path)
    write_preferences(desktop, ["no-such-program", job_name])
    state = {"app": None}
    helpers = []

    def start_app():
        state["app"] = desktop.spawn("app", [args.app])
        wait_for(lambda: bus.name_has_owner(NAME) and desktop.sni_items(), 20, what="the program and its item")

    def recover():
        for helper in helpers:
            helper.end(signal.SIGKILL)
        helpers.clear()
        write_preferences(desktop, ["no-such-program", job_name])
        if state["app"] is None or state["app"].poll() is not None:
            start_app()
        if props()["KeepAwake"]:
            cli("--off")

    checks = Checks(recover)

    def cli(*words):
        proc = subprocess.run([args.app] + list(words), env=desktop.env, stdout=subprocess.PIPE,
                              stderr=subprocess.PIPE, text=True, timeout=60)
        print("  $ zanbaruq %s -> %d%s" % (" ".join(words), proc.returncode,
                                           "\n    stderr: " + proc.stderr.strip() if proc.stderr else ""), flush=True)
        return proc

    def props():
        return plain(dbus.Interface(bus.get_object(NAME, PATH), "org.freedesktop.DBus.Properties").GetAll(NAME))

    def check_mark():
        exported = Exported(desktop)
        try:
            entry = next(e for e in exported.entries() if e.get("toggle-type") == "checkmark")
            return entry.get("toggle-state") == 1
        finally:
            exported.close()

    def children_running():
        return [r for r in tools.runs("caffeinate") if not tools.got_term("caffeinate", r["pid"]) and alive(r["pid"])]

    def awake(on, why, by="", within=SHOWS_WITHIN):
        """Keep-awake is on (or off), kept on by the condition `by` ("" for the person), said
        four ways, within `within` seconds."""
        wait_for(lambda: props()["KeepAwake"] == on, within,
                 what="keep-awake to go %s (%s)" % ("on" if on else "off", why))
        got = props()
        expect(got["KeptAwakeBy"] == (by if on else ""), "kept awake by %r (%s): %s" % (by, why, got))
        person = cli("--status").stdout.splitlines()[0]
        expect(person == "keep-awake: off" if not on else
               person.startswith("keep-awake: on, while ") if by else person.startswith("keep-awake: on"),
               "--status: %r (%s)" % (person, why))
        running = wait_for(lambda: (len(children_running()) == int(on)) and (children_running() or [None]), 10,
                           what="%s keep-awake child (%s)" % ("one" if on else "no", why))
        if on:
            expect(running[0]["args"] == KEEP_AWAKE_ARGS + [str(state["app"].pid)],
                   "the child has the menu entry's arguments: %s" % running[0]["args"])
        wait_for(lambda: check_mark() == on, 10, what="the menu's check mark %s (%s)" % ("on" if on else "off", why))
        print("  keep-awake %s: %s" % ("on" if on else "off", why), flush=True)
        return running[0] if on else None

    def stays(on, why, seconds=STAYS_FOR):
        """Keep-awake stays as it is, and its child with it, over `seconds`."""
        before = [r["pid"] for r in tools.runs("caffeinate")]
        end = time.monotonic() + seconds
        while time.monotonic() < end:
            expect(props()["KeepAwake"] == on, "keep-awake stays %s (%s)" % ("on" if on else "off", why))
            time.sleep(0.1)
        expect([r["pid"] for r in tools.runs("caffeinate")] == before, "no keep-awake child came or went (%s)" % why)
        expect(len(children_running()) == int(on), "the child is as it was (%s)" % why)
        print("  keep-awake stays %s: %s" % ("on" if on else "off", why), flush=True)

    def window(title):
        w = Window(desktop, title)
        helpers.append(w)
        return w

    def player(status="Stopped"):
        p = Helper(desktop, ["/usr/bin/python3", PLAYER, "testplayer", status], "player")
        helpers.append(p)
        p.hear("ready")
        return p

    def done_with(helper, sig=None):
        helper.end(sig)
        helpers.remove(helper)

    def starts_with_every_condition_quiet():
        start_app()
        expect(not props()["KeepAwake"], "keep-awake is off at the start")
        stays(False, "nothing holds")

    def fullscreen_window_and_back():
        w = window("video")
        w.activate()
        stays(False, "an active window that is not fullscreen")
        w.full()
        awake(True, "the active window is fullscreen", "fullscreen")
        w.full(False)
        awake(False, "it left fullscreen")
        w.full()
        awake(True, "fullscreen again", "fullscreen")
        w.full(False)
        awake(False, "and back")
        done_with(w)

    def switched_off_by_hand_while_fullscreen():
        w = window("slides")
        w.activate()
        w.full()
        awake(True, "fullscreen", "fullscreen")
        expect(cli("--off").returncode == 0, "--off")
        awake(False, "switched off by hand")
        stays(False, "the person's word stands while the window stays fullscreen")
        w.full(False)
        stays(False, "the window left fullscreen")
        w.full()
        awake(True, "left and entered fullscreen again", "fullscreen")
        w.full(False)
        awake(False, "left fullscreen")
        done_with(w)

    def the_active_window_is_followed():
        full = window("full")
        other = window("other")
        full.activate()
        full.full()
        awake(True, "the fullscreen window is active", "fullscreen")
        other.activate()
        awake(False, "another window is active")
        full.activate()
        awake(True, "the fullscreen window is active again", "fullscreen")
        # Killed while fullscreen and active: its window goes without a word of its own.
        pid = state["app"].pid
        done_with(full, signal.SIGKILL)
        awake(False, "the fullscreen window was killed")
        expect(alive(pid), "the program runs on")
        done_with(other)

    def media_player_playing_and_stopped():
        p = player("Stopped")
        stays(False, "a player that is stopped")
        p.say("Playing")
        p.hear("status")
        awake(True, "the player plays", "media")
        p.say("Paused")
        p.hear("status")
        awake(False, "the player paused")
        # A player that only says that its status changed is asked for it.
        p.say("invalidate Playing")
        p.hear("status")
        awake(True, "the player plays again", "media")
        p.say("Stopped")
        p.hear("status")
        awake(False, "the player stopped")
        p.say("Playing")
        p.hear("status")
        awake(True, "playing once more", "media")
        done_with(p, signal.SIGKILL)
        awake(False, "the player was killed while playing")

    def a_player_already_playing_at_the_start():
        p = player("Playing")
        awake(True, "a player plays", "media")
        cli("--quit")
        state["app"].wait(timeout=15)
        start_app()
        awake(True, "the player played before the program started", "media")
        p.say("Stopped")
        p.hear("status")
        awake(False, "the player stopped")
        done_with(p)

    def a_program_of_the_list_started_and_ended():
        job = subprocess.Popen([job_path, "600"], preexec_fn=_die_with_parent)
        try:
            awake(True, "%s runs" % job_name, "program", within=PROGRAM_SHOWS_WITHIN)
        finally:
            job.kill()
            job.wait()
        awake(False, "%s ended" % job_name, within=PROGRAM_SHOWS_WITHIN)

    def a_timed_keep_awake_is_left_as_it_is():
        expect(cli("--for", "15m").returncode == 0, "--for 15m")
        child = awake(True, "the person's quarter hour")
        deadline = props()["Deadline"]
        expect(deadline > 0, "it is timed")

        def unchanged(why):
            got = props()
            expect(got["KeepAwake"] and got["Deadline"] == deadline and got["KeptAwakeBy"] == "",
                   "the quarter hour is as it was (%s): %s" % (why, got))
            expect(children_running() == [child] or [r["pid"] for r in children_running()] == [child["pid"]],
                   "the same child runs (%s)" % why)

        w = window("movie")
        w.activate()
        w.full()
        stays(True, "fullscreen during the quarter hour")
        unchanged("fullscreen began")
        w.full(False)
        stays(True, "fullscreen ended during the quarter hour")
        unchanged("fullscreen ended")
        done_with(w)
        p = player("Stopped")
        p.say("Playing")
        p.hear("status")
        stays(True, "media plays during the quarter hour")
        p.say("Stopped")
        p.hear("status")
        stays(True, "media stopped during the quarter hour")
        unchanged("media began and ended")
        done_with(p)
        job = subprocess.Popen([job_path, "600"], preexec_fn=_die_with_parent)
        try:
            # The program is seen within 10 s: a look or two.
            stays(True, "the program runs during the quarter hour", seconds=12)
            unchanged("the program runs")
        finally:
            job.kill()
            job.wait()
        stays(True, "the program ended during the quarter hour", seconds=12)
        unchanged("the program ended")
        # A condition that holds when the person chooses a quarter hour does not shorten it
        # when it ends.
        w = window("late")
        w.activate()
        w.full()
        stays(True, "fullscreen during the quarter hour")
        expect(cli("--for", "15m").returncode == 0, "--for 15m once more")
        wait_for(lambda: props()["Deadline"] != deadline, 10, what="the new quarter hour")
        deadline = props()["Deadline"]
        child = children_running()[0]
        w.full(False)
        stays(True, "the window left fullscreen")
        unchanged("the condition that held at the choice ended")
        done_with(w)
        expect(cli("--off").returncode == 0, "--off")
        awake(False, "the person ended the quarter hour")

    def a_condition_switched_off_in_the_file_is_no_longer_followed():
        w = window("film")
        w.activate()
        w.full()
        awake(True, "fullscreen", "fullscreen")
        write_preferences(desktop, ["no-such-program", job_name], fullscreen=False)
        awake(False, "the fullscreen condition was switched off in the preference file")
        w.full(False)
        w.full()
        stays(False, "fullscreen is no longer followed")
        write_preferences(desktop, ["no-such-program", job_name])
        awake(True, "switched on again while the window is fullscreen", "fullscreen")
        w.full(False)
        awake(False, "it left fullscreen")
        done_with(w)

    def sigterm_ends_the_program_while_it_follows_everything():
        w = window("end")
        w.activate()
        w.full()
        child = awake(True, "fullscreen", "fullscreen")
        p = player("Playing")
        stays(True, "a player plays too")
        app = state["app"]
        app.send_signal(signal.SIGTERM)
        expect(app.wait(timeout=15) == 0, "the program ended cleanly (%s)" % app.returncode)
        expect(tools.got_term("caffeinate", child["pid"]), "its keep-awake child was stopped")
        state["app"] = None
        done_with(p)
        done_with(w)

    def lid_closed_mode_is_never_switched():
        expect(tools.runs("osascript") == [], "osascript was never run: %s" % tools.runs("osascript"))
        changes = [r["args"] for r in tools.runs("pmset") if r["args"] != ["-g"]]
        expect(changes == [], "pmset only asked, never switched: %s" % changes)
        expect(props()["LidMode"] is False, "lid-closed mode is off")
        expect(cli("--status").stdout.splitlines()[1] == "lid-closed mode: off", "--status says so")

    try:
        for name, fn in [
            ("starts with every condition quiet", starts_with_every_condition_quiet),
            ("a window made fullscreen and back", fullscreen_window_and_back),
            ("switched off by hand while fullscreen, it stays off", switched_off_by_hand_while_fullscreen),
            ("the active window is followed", the_active_window_is_followed),
            ("a media player playing and stopped", media_player_playing_and_stopped),
            ("a player already playing at the start", a_player_already_playing_at_the_start),
            ("a program of the list started and ended", a_program_of_the_list_started_and_ended),
            ("a timed keep-awake is neither cut short nor extended", a_timed_keep_awake_is_left_as_it_is),
            ("a condition switched off in the file is no longer followed",
             a_condition_switched_off_in_the_file_is_no_longer_followed),
            ("lid-closed mode is never switched", lid_closed_mode_is_never_switched),
            ("SIGTERM ends the program while it follows everything", sigterm_ends_the_program_while_it_follows_everything),
        ]:
            checks.run(name, fn)
    finally:
        for helper in helpers:
            helper.end(signal.SIGKILL)
        if state["app"] and state["app"].poll() is None:
            state["app"].send_signal(signal.SIGTERM)
            try:
                state["app"].wait(timeout=15)
            except subprocess.TimeoutExpired:
                state["app"].kill()
        bus.close()
        desktop.stop()
    print("%d passed, %d failed" % (checks.passed, checks.failed), flush=True)
    sys.exit(1 if checks.failed else 0)


if __name__ == "__main__":
    main()
