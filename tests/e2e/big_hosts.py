"""The program under the two desktops too heavy for every CI run: GNOME Shell with its
AppIndicator extension, and KDE Plasma. Each runs headless on Xvfb with a private session
bus and a mocked systemd-logind (python3-dbusmock) on a private system bus. Takes
screenshots of the icon, of what a left and a right click open, of the tooltip, and of
the icon at scale 2; prints where they are. With a countdown started, it opens the host's
menu, closes it, and opens it again some seconds later: the count must move there (the
program sends a host that says its menu is closed no changes until it opens it again). Run by scripts/try-big-desktops, which
installs the desktops first.

  big_hosts.py --host gnome|kde --app BIN --out DIR [--lang ar_EG.UTF-8] [--scale 2]"""

import argparse
import glob
import os
import shutil
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from desktop import Desktop, wait_for  # noqa: E402


def private_system_bus(desktop):
    """GNOME Shell and Plasma ask systemd-logind for the session: a mock answers."""
    bus = desktop.spawn("system-bus", ["dbus-daemon", "--session", "--nofork", "--print-address=1"],
                        stdout=subprocess.PIPE)
    desktop.env["DBUS_SYSTEM_BUS_ADDRESS"] = bus.stdout.readline().decode().strip()
    desktop.spawn("logind-mock", ["/usr/bin/python3", "-m", "dbusmock", "--system", "--template", "logind"])
    time.sleep(1.5)


def start_gnome(desktop, scale):
    env = desktop.env
    extensions = sorted(os.listdir("/usr/share/gnome-shell/extensions"))
    settings = [("org.gnome.shell", "enabled-extensions", repr([e for e in extensions if "appindicator" in e])),
                ("org.gnome.shell", "disable-user-extensions", "false"),
                ("org.gnome.shell", "welcome-dialog-last-shown-version", "'999'"),
                ("org.gnome.desktop.interface", "scaling-factor", str(scale)),
                ("org.gnome.desktop.notifications", "show-banners", "false")]
    for schema, key, value in settings:
        subprocess.run(["gsettings", "set", schema, key, value], env=env, check=True)
    desktop.spawn("gnome-shell", ["gnome-shell", "--x11", "--replace"])
    wait_for(desktop.sni_host_ready, 90, what="GNOME Shell's AppIndicator extension")
    time.sleep(3)
    desktop.key("Escape")  # out of the overview it may start in


def start_kde(desktop, scale):
    env = desktop.env
    if scale != 1:
        env["QT_SCALE_FACTOR"] = str(scale)
    desktop.spawn("kwin", ["kwin_x11", "--replace"])
    desktop.spawn("kded5", ["kded5"])
    # Outside a Plasma session nobody asks kded for its later modules: the watcher is one.
    wait_for(lambda: desktop.bus_call("org.kde.kded5", "/kded", "org.kde.kded5.loadModule",
                                      "string:statusnotifierwatcher"), 30, what="kded")
    desktop.spawn("plasmashell", ["plasmashell", "--no-respawn"])
    wait_for(desktop.sni_host_ready, 120, what="Plasma's system tray")
    time.sleep(5)


def rest(desktop):
    """The pointer in the middle of the screen, on no panel (Plasma's is at the bottom)."""
    desktop.run(["xdotool", "mousemove", str(desktop.size[0] // 2), str(desktop.size[1] // 2)])


def find_icon(desktop, before, out, label, bar):
    """Where the host drew something new in its bar (the top or the bottom strip): the icon."""
    strip = 48 * desktop.scale
    y = 0 if bar == "top" else before.height - strip

    def drawn():
        now = desktop.screenshot(os.path.join(out, label + ".png"))
        return before.crop(0, y, before.width, strip).diff_box(now.crop(0, y, now.width, strip))
    x0, y0, x1, y1 = wait_for(drawn, 20, what="the host to draw the icon")
    return x0, y + y0, x1, y + y1


def wake_ups(pid):
    total = 0
    for path in glob.glob("/proc/%d/task/*/schedstat" % pid):
        try:
            total += int(open(path).read().split()[2])
        except (OSError, IndexError, ValueError):
            pass
    return total


def countdown_in_host_menu(desktop, out, x, y, button, pid):
    from host_menu import Exported
    exported = Exported(desktop)
    exported.start_preset()
    exported.close()
    for _ in range(2):
        rest(desktop)
        desktop.click(x, y, button)
        time.sleep(1.5)
        desktop.key("Escape")
        time.sleep(0.5)
        desktop.key("Escape")
        time.sleep(3)
    before = wake_ups(pid)
    time.sleep(5)
    print("wake-ups per second with the host's menu closed: %.1f (1: only the count's own; 2: "
          "each change sent as well)" % ((wake_ups(pid) - before) / 5.0), flush=True)
    rest(desktop)
    desktop.click(x, y, button)
    time.sleep(1.0)
    first = desktop.screenshot(os.path.join(out, "05-countdown-1.png"))
    time.sleep(1.2)
    second = desktop.screenshot(os.path.join(out, "05-countdown-2.png"))
    desktop.key("Escape")
    time.sleep(0.5)
    desktop.key("Escape")
    moved = first.diff_box(second)
    print("countdown in the host's menu, opened again after it was closed: %s" %
          ("moved (%s)" % (moved,) if moved else "DID NOT MOVE"), flush=True)
    if not moved:
        raise AssertionError("the countdown did not move in the host's menu")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--host", choices=["gnome", "kde"], required=True)
    parser.add_argument("--app", required=True)
    parser.add_argument("--out", required=True)
    parser.add_argument("--lang", default="C.UTF-8")
    parser.add_argument("--scale", type=int, default=1)
    args = parser.parse_args()
    out = os.path.abspath(os.path.join(args.out, "%s-%s-x%d" % (args.host, args.lang.split(".")[0], args.scale)))
    if os.path.exists(out):
        shutil.rmtree(out)
    os.makedirs(out)
    print("screenshots: %s" % out, flush=True)

    desktop = Desktop(os.path.join(out, "desktop"), host="none", lang=args.lang, size=(1024, 768))
    desktop.scale = args.scale
    desktop.start()
    try:
        private_system_bus(desktop)
        (start_gnome if args.host == "gnome" else start_kde)(desktop, args.scale)
        rest(desktop)
        # The desktop is still filling its bar for a while: wait until it holds still.
        before = desktop.screenshot(os.path.join(out, "00-without-icon.png"))
        for _ in range(20):
            time.sleep(2)
            now = desktop.screenshot(os.path.join(out, "00-without-icon.png"))
            if now.diff_box(before) is None:
                break
            before = now
        app = desktop.spawn("app", [os.path.abspath(args.app)])
        wait_for(desktop.sni_items, 20, what="the item to register")
        time.sleep(2)
        box = find_icon(desktop, before, out, "01-icon", "top" if args.host == "gnome" else "bottom")
        # A tray that grows moves its other icons too: ours is the first new thing in the
        # bar's direction (mirrored under a right-to-left locale), as wide as high.
        rtl = args.lang.split("_")[0] in ("ar", "he", "fa", "ur")
        half = (box[3] - box[1]) // 2
        x, y = (box[2] - half if rtl else box[0] + half), (box[1] + box[3]) // 2
        print("icon drawn at %s" % (box,), flush=True)
        for button, label in ((1, "02-left-click"), (3, "03-right-click")):
            rest(desktop)
            desktop.click(x, y, button)
            time.sleep(2)
            desktop.screenshot(os.path.join(out, label + ".png"))
            desktop.key("Escape")
            time.sleep(1)
            desktop.key("Escape")
            time.sleep(0.5)
        rest(desktop)
        time.sleep(0.5)
        desktop.run(["xdotool", "mousemove", str(x), str(y)])
        time.sleep(3)
        desktop.screenshot(os.path.join(out, "04-hover.png"))
        countdown_in_host_menu(desktop, out, x, y, 1 if args.host == "gnome" else 3, app.pid)
        app.terminate()
        app.wait(timeout=15)
    finally:
        desktop.stop()
    print("done", flush=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
