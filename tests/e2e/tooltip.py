"""End-to-end checks of the tooltip. While a timed keep-awake runs it gives the time left to
the minute, and a host is told of it once a minute, not at each second of the countdown; while
the program waits for the administrator's password it says so. Under xfce4-panel's status tray
(a StatusNotifierItem host) the exported ToolTip is read and the NewToolTip signals are counted
with dbus-monitor; in an XEmbed tray the tooltip shown on hover is photographed.

  tooltip.py --app BIN --tools DIR --fake FAKE_TOOL --out DIR"""

import argparse
import os
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from desktop import Desktop, wait_for  # noqa: E402
from e2e import Checks, Tools, expect, program_arguments  # noqa: E402
from host_menu import Exported  # noqa: E402

TWO_MINUTES = "ينتهي «اسهر» خلال دقيقتين"
ONE_MINUTE = "ينتهي «اسهر» خلال دقيقة"
FIFTEEN_MINUTES = "ينتهي «اسهر» خلال 15 دقيقة"
WAITING = "أنتظر كلمة مرور المسؤول"
LID = "واصِل"


class Signals:
    """The item's signals as dbus-monitor records them."""

    def __init__(self, desktop, path):
        self.desktop, self.path = desktop, path
        with open(path, "wb") as out:
            desktop.spawn("monitor", ["dbus-monitor", "--session",
                                      "type='signal',interface='org.kde.StatusNotifierItem'",
                                      "type='signal',interface='app.zanbaruq.test'"], stdout=out)
        # Listening once a signal of our own comes through.
        def heard():
            subprocess.run(["dbus-send", "--session", "--type=signal", "/test", "app.zanbaruq.test.Ready"],
                           env=desktop.env, check=True, timeout=10)
            return self.count("Ready")
        wait_for(heard, 10, interval=0.3, what="dbus-monitor to listen")

    def count(self, member):
        with open(self.path, encoding="utf-8", errors="replace") as f:
            return sum(1 for line in f if line.startswith("signal ") and "member=%s" % member in line)


def main():
    parser = argparse.ArgumentParser()
    program_arguments(parser)
    args = parser.parse_args()
    out = os.path.join(args.out, "tooltip")
    os.makedirs(out, exist_ok=True)
    print("screenshots and logs: %s" % out, flush=True)
    tools = Tools(args.tools, args.fake)
    checks = Checks(lambda: None)

    def with_desktop(host, body):
        work = tempfile.mkdtemp(prefix="tooltip-%s-" % host, dir=out)
        with Desktop(work, host=host) as d:
            tools.reset()
            app = d.spawn("app", [args.app])
            try:
                body(d, app)
            finally:
                app.terminate()
                app.wait(timeout=30)

    def timed_keep_awake_to_the_minute_told_once_a_minute():
        def body(d, app):
            wait_for(d.sni_items, 15, what="the item on the bus")
            e = Exported(d)
            signals = Signals(d, os.path.join(d.workdir, "signals.txt"))
            subprocess.run([args.app, "--for", "2m"], env=d.env, timeout=60, check=True)
            tip = wait_for(lambda: (lambda t: t if TWO_MINUTES in t else None)(e.prop("ToolTip")[3]), 10,
                           what="the time left in the tooltip")
            expect("☑ اسهر" in tip, "the state first, then the time left: %r" % tip)
            before = signals.count("NewToolTip")
            # A minute of countdown, its title changing every second meanwhile.
            tip = wait_for(lambda: (lambda t: t if ONE_MINUTE in t else None)(e.prop("ToolTip")[3]), 90,
                           interval=0.5, what="the time left to go down by a minute")
            told = signals.count("NewToolTip") - before
            expect(told == 1, "the host was told once in that minute, not %d times" % told)
            wait_for(lambda: not [t for t in [e.prop("ToolTip")[3]] if "خلال" in t], 90, interval=0.5,
                     what="the time left to go at the end")
            e.close()
        with_desktop("sni", body)

    def waiting_for_the_password_is_said():
        def body(d, app):
            wait_for(d.sni_items, 15, what="the item on the bus")
            e = Exported(d)
            # The password dialog stays until the file comes.
            tools.configure("osascript", ["await-file go", "exit 0"])
            e.click(e.entry(LID))
            tools.wait_runs("osascript", 1)
            tip = wait_for(lambda: (lambda t: t if WAITING in t else None)(e.prop("ToolTip")[3]), 10,
                           what="the tooltip to say that the program waits")
            expect("☐ " + LID in tip, "the state is there too: %r" % tip)
            open(os.path.join(tools.folder, "go"), "w").close()
            tip = wait_for(lambda: (lambda t: t if WAITING not in t and "☑ " + LID in t else None)(
                e.prop("ToolTip")[3]), 10, what="the wait to leave the tooltip")
            e.close()
        with_desktop("sni", body)

    def xembed_tooltip_on_hover():
        def body(d, app):
            icon = wait_for(lambda: [w for w in d.windows(classname="zanbaruq") if w.height < 64], 15,
                            what="the tray icon")[0]

            def hover(label):
                d.park_mouse()
                wait_for(lambda: not tooltips(), 5, what="no tooltip")
                x, y = icon.centre
                d.run(["xdotool", "mousemove", "--sync", str(x), str(y)])
                d.run(["xdotool", "mousemove", str(x + 1), str(y)])
                tip = wait_for(tooltips, 10, what="the tooltip")[0]
                path = os.path.join(out, "xembed-tooltip-%s.png" % label)
                image = d.screenshot(path).crop(tip.x, tip.y, tip.width, tip.height)
                expect(image.ink_box() is not None, "the tooltip has words in it: %s" % path)
                print("screenshot: %s" % path, flush=True)
                return tip

            def tooltips():
                return [w for w in d.windows(pid=app.pid) if w.id != icon.id and w.height > 10]

            idle = hover("idle")
            subprocess.run([args.app, "--for", "15m"], env=d.env, timeout=60, check=True)
            timed = hover("timed")
            expect(timed.height > idle.height, "a line more while the timed keep-awake runs (%d, was %d px)" % (
                timed.height, idle.height))
            d.park_mouse()
        with_desktop("xembed", body)

    checks.run("tooltip: a timed keep-awake's time left to the minute, told to the host once a minute",
               timed_keep_awake_to_the_minute_told_once_a_minute)
    checks.run("tooltip: the wait for the administrator's password is said", waiting_for_the_password_is_said)
    checks.run("tooltip: the XEmbed tray's tooltip on hover gives the time left", xembed_tooltip_on_hover)
    print("%d passed, %d failed" % (checks.passed, checks.failed), flush=True)
    return 1 if checks.failed else 0


if __name__ == "__main__":
    sys.exit(main())
