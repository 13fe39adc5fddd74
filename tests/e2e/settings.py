"""End-to-end checks of the settings window under a StatusNotifierItem host (xfce4-panel): a
second start of the program and `zanbaruq --settings` open it, one window at a time and in
front; a change made in it is written to the preference file at once; a change a script
makes to the file shows in it; Escape closes it and the program runs on. Without a session
bus the second start says that the program runs, as before.

  settings.py --app BIN --tools DIR --fake FAKE_TOOL --out DIR"""

import argparse
import os
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from desktop import Desktop, wait_for  # noqa: E402
from e2e import Checks, Tools, alive, expect, program_arguments, settled  # noqa: E402

TITLE = "إعدادات زنبروق"
ALREADY_RUNNING = "Zanbaruq is already running"
OTHER = r'''
import gi
gi.require_version("Gtk", "3.0")
from gi.repository import Gtk
w = Gtk.Window(title="another program")
w.set_default_size(500, 400)
w.connect("destroy", Gtk.main_quit)
w.show_all()
Gtk.main()
'''


def main():
    parser = argparse.ArgumentParser()
    program_arguments(parser)
    args = parser.parse_args()
    out = os.path.join(args.out, "settings")
    shutil.rmtree(out, ignore_errors=True)
    os.makedirs(out)
    print("screenshots and logs: %s" % out, flush=True)
    tools = Tools(args.tools, args.fake)
    tools.reset()
    desktop = Desktop(tempfile.mkdtemp(prefix="settings-", dir=out), host="sni")
    desktop.start()
    prefs = os.path.join(desktop.env["XDG_CONFIG_HOME"], "zanbaruq", "preferences.conf")
    state = {"app": None, "shots": 0}

    def start_app():
        state["app"] = desktop.spawn("app", [args.app])
        wait_for(lambda: desktop.sni_items(), 20, what="the program's item")
        return state["app"]

    def settings_windows():
        found = desktop.run(["xdotool", "search", "--onlyvisible", "--name", "^%s$" % TITLE], check=False)
        return found.split()

    def one_window():
        return wait_for(lambda: len(settings_windows()) == 1 and settings_windows()[0], 15,
                        what="the settings window")

    def active():
        return desktop.run(["xdotool", "getactivewindow"], check=False).strip()

    def window_image(label, wid):
        geometry = dict(line.split("=") for line in desktop.run(
            ["xdotool", "getwindowgeometry", "--shell", wid]).split())
        x, y, w, h = (int(geometry[k]) for k in ("X", "Y", "WIDTH", "HEIGHT"))

        def shoot():
            state["shots"] += 1
            path = os.path.join(out, "%02d-%s.png" % (state["shots"], label))
            return desktop.screenshot(path).crop(x, y, w, h)
        return settled(shoot, label)

    def stored():
        try:
            with open(prefs, encoding="utf-8") as f:
                return f.read()
        except FileNotFoundError:
            return ""

    def replace_file(text):
        # As a script that writes safely does: a new file renamed over the old one.
        temporary = prefs + ".new"
        with open(temporary, "w", encoding="utf-8") as f:
            f.write(text)
        os.replace(temporary, prefs)

    def cli(*words, env=None):
        return subprocess.run([args.app] + list(words), env=env or desktop.env, stdout=subprocess.PIPE,
                              stderr=subprocess.PIPE, text=True, timeout=60)

    def close_windows():
        # As a person does, with the window's own key: xdotool's windowclose destroys the
        # window under the program.
        for wid in settings_windows():
            desktop.run(["xdotool", "windowactivate", "--sync", wid], check=False)
            desktop.key("Escape")
        wait_for(lambda: settings_windows() == [], 10, what="the window to close")

    def recover():
        close_windows()
        if state["app"] is None or state["app"].poll() is not None:
            start_app()

    checks = Checks(recover)
    start_app()

    def second_start_opens_the_window():
        expect(settings_windows() == [], "no window before it is asked for")
        second = cli()
        expect(second.returncode == 0, "the second start ends with 0 (%d)" % second.returncode)
        expect(ALREADY_RUNNING not in second.stderr, "and says nothing: %r" % second.stderr)
        wid = one_window()
        wait_for(lambda: active() == wid, 10, what="the window to have the focus")
        # What the README shows.
        image = window_image("window", wid)
        image_path = os.path.join(out, "settings-window.png")
        desktop.screenshot(image_path)
        expect(image.width > 300 and image.height > 300, "a window of some size: %dx%d" % (image.width, image.height))
        expect(alive(state["app"].pid), "the program runs on")

    def settings_option_presents_the_one_window():
        wid = one_window()
        other = desktop.spawn("other", ["/usr/bin/python3", "-c", OTHER])
        other_wid = wait_for(lambda: desktop.run(["xdotool", "search", "--onlyvisible", "--name",
                                                  "^another program$"], check=False).split(), 15,
                             what="another program's window")[0]
        # A click gives the other window the focus and the latest user time.
        desktop.run(["xdotool", "windowactivate", "--sync", other_wid], check=False)
        box = [w for w in desktop.windows(pid=other.pid) if w.id == other_wid] or desktop.windows(pid=other.pid)
        desktop.click(*box[0].centre)
        wait_for(lambda: active() == other_wid, 10, what="the other window to have the focus")
        shown = cli("--settings")
        expect(shown.returncode == 0, "--settings ends with 0 (%d): %s" % (shown.returncode, shown.stderr))
        expect(settings_windows() == [wid], "still the one window: %s, was %s" % (settings_windows(), wid))
        wait_for(lambda: active() == wid, 10, what="the settings window to come to the front")
        other.terminate()
        other.wait(timeout=10)

    def a_change_in_the_window_is_written():
        wid = one_window()
        desktop.run(["xdotool", "windowactivate", "--sync", wid], check=False)
        wait_for(lambda: active() == wid, 10, what="the focus")
        # The focus starts on the first switch: the next is media, then the program's name.
        desktop.key("Tab", "space")
        wait_for(lambda: "keepAwakeWhileMediaPlays=true" in stored(), 10, what="media switched on in the file")
        desktop.key("Tab")
        desktop.run(["xdotool", "type", "--delay", "50", "/usr/bin/rsync "])
        desktop.key("Return")
        wait_for(lambda: "keepAwakeWhileRunning=rsync;" in stored(), 10, what="the program in the file")
        desktop.run(["xdotool", "type", "--delay", "50", "make"])
        desktop.key("Return")
        wait_for(lambda: "keepAwakeWhileRunning=rsync;make;" in stored(), 10, what="a second program in the file")
        window_image("changed", wid)
        expect(alive(state["app"].pid), "the program runs on")

    def a_script_change_shows_in_the_window():
        wid = one_window()
        before = window_image("before-script", wid)
        text = stored().replace("keepAwakeWhileMediaPlays=true", "keepAwakeWhileMediaPlays=false")
        text += "allowDisplaySleep=true\nnotifyAtEnd=false\nbatteryGuardPercent=40\n"
        replace_file(text)
        wait_for(lambda: window_image("after-script", wid).diff_box(before) is not None, 10,
                 what="the window to show the script's change")
        expect(stored() == text, "the window wrote nothing back: %r" % stored())
        # A line added to the end, as `echo >>` does.
        shown = window_image("before-append", wid)
        with open(prefs, "a", encoding="utf-8") as f:
            f.write("keepAwakeWhileRunning=rsync;\n")
        wait_for(lambda: window_image("after-append", wid).diff_box(shown) is not None, 10,
                 what="the window to show the appended line")
        expect(stored() == text + "keepAwakeWhileRunning=rsync;\n", "nothing written back: %r" % stored())
        # A bad value reads as the default; the window shows that and leaves the file alone.
        replace_file("[Preferences]\nbatteryGuardPercent=many\nnotifyAtEnd=perhaps\n")
        wait_for(lambda: window_image("bad-values", wid).diff_box(shown) is not None, 10,
                 what="the window to show the defaults")
        expect(stored() == "[Preferences]\nbatteryGuardPercent=many\nnotifyAtEnd=perhaps\n",
               "a bad value is not corrected behind the person's back: %r" % stored())
        # A FIFO in the file's place, which no one writes to: read as nothing, never waited on.
        replace_file("[Preferences]\nallowDisplaySleep=true\n")
        shown = window_image("before-fifo", wid)
        os.remove(prefs)
        os.mkfifo(prefs)
        wait_for(lambda: window_image("fifo", wid).diff_box(shown) is not None, 10,
                 what="the window to show the defaults for a FIFO")
        expect(alive(state["app"].pid), "the program runs on")
        os.remove(prefs)

    def escape_closes_and_the_program_lives_on():
        wid = one_window()
        desktop.run(["xdotool", "windowactivate", "--sync", wid], check=False)
        wait_for(lambda: active() == wid, 10, what="the focus")
        desktop.key("Escape")
        wait_for(lambda: settings_windows() == [], 10, what="the window to close")
        expect(alive(state["app"].pid), "the program runs on")
        expect(len(desktop.sni_items()) == 1, "its item is still there")
        shown = cli("--settings")
        expect(shown.returncode == 0, "--settings opens it again (%d)" % shown.returncode)
        one_window()

    def without_a_bus_the_second_start_says_it_runs():
        env = dict(desktop.env)
        env["DBUS_SESSION_BUS_ADDRESS"] = "unix:path=" + os.path.join(out, "no-bus")
        close_windows()
        second = cli(env=env)
        expect(second.returncode == 0, "the second start ends with 0 (%d)" % second.returncode)
        expect(ALREADY_RUNNING in second.stderr, "it says the program runs: %r" % second.stderr)
        expect(settings_windows() == [], "and no window came")
        expect(alive(state["app"].pid), "the program runs on")

    def settings_option_starts_the_program_first():
        expect(cli("--quit").returncode == 0, "--quit")
        state["app"].wait(timeout=15)
        shown = cli("--settings")
        expect(shown.returncode == 0, "--settings ends with 0 (%d): %s" % (shown.returncode, shown.stderr))
        one_window()
        state["app"] = None
        # The program started for it lives on after the command.
        expect(len(desktop.sni_items()) == 1, "its item is there")

    try:
        checks.run("settings: a second start opens the window", second_start_opens_the_window)
        checks.run("settings: --settings brings the one window to the front", settings_option_presents_the_one_window)
        checks.run("settings: a change in the window is written at once", a_change_in_the_window_is_written)
        checks.run("settings: a script's change shows in the window", a_script_change_shows_in_the_window)
        checks.run("settings: Escape closes the window; the program lives on", escape_closes_and_the_program_lives_on)
        checks.run("settings: without a bus a second start says that the program runs",
                   without_a_bus_the_second_start_says_it_runs)
        checks.run("settings: --settings starts the program first where none runs",
                   settings_option_starts_the_program_first)
    finally:
        app = state["app"]
        if app and app.poll() is None:
            app.terminate()
            app.wait(timeout=15)
            expect(app.returncode == 0, "the program ended cleanly (%s)" % app.returncode)
        elif app is None:
            cli("--quit")
        desktop.stop()
    print("%d passed, %d failed" % (checks.passed, checks.failed), flush=True)
    return 1 if checks.failed else 0


if __name__ == "__main__":
    sys.exit(main())
