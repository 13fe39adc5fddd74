"""End-to-end tests: the program on a headless desktop, used as a person uses it (clicks,
keys, screenshots), with recording fake tools in its tool folder. The checks under a host
that draws the menu itself (xfce4-panel: sni, lxqt-panel: lxqt) are in host_menu.py.

  e2e.py --host xembed|sni|lxqt --app BIN --tools DIR --fake FAKE_TOOL --out DIR

The screenshots of the run stay in --out, which is printed first. Prints one line per
check and a closing "N passed, N failed"; exits non-zero on any failure."""

import argparse
import collections
import contextlib
import glob
import os
import shutil
import signal
import sys
import time
import traceback

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from desktop import Desktop, Image, wait_for  # noqa: E402

KEEP_AWAKE_ARGS = ["-d", "-i", "-m", "-s", "-u", "-w"]
LID_SCRIPT = 'do shell script "pmset -a disablesleep %d" with administrator privileges'


class Tools:
    """The program's tool folder, filled with the recording fake."""

    def __init__(self, folder, fake):
        self.folder, self.fake = os.path.abspath(folder), os.path.abspath(fake)

    def reset(self):
        os.makedirs(self.folder, exist_ok=True)
        for path in glob.glob(os.path.join(self.folder, "*")):
            os.remove(path)
        for name in ("caffeinate", "pmset", "osascript"):
            os.symlink(self.fake, os.path.join(self.folder, name))
        # Launch asks whether the sleep setting is on: answer "no" at once.
        self.configure("pmset", ["exit 0"])
        self.configure("osascript", ["exit 0"])

    def configure(self, name, lines):
        with open(os.path.join(self.folder, name + ".conf"), "w") as f:
            f.write("\n".join(lines) + "\n")

    def runs(self, name):
        found = []
        for path in glob.glob(os.path.join(self.folder, name + "-*.rec")):
            pid = int(path.rsplit("-", 1)[1].split(".")[0])
            with open(path) as f:
                lines = f.read().split("\n")
            args = lines[:lines.index("--fds")]
            fds = [int(x) for x in lines[lines.index("--fds") + 1:lines.index("--notes")] if x]
            notes = lines[lines.index("--notes") + 1:] if "--notes" in lines else []
            found.append({"pid": pid, "args": args, "fds": fds, "notes": [n for n in notes if n],
                          "time": os.path.getmtime(path)})
        return sorted(found, key=lambda r: r["time"])

    def wait_runs(self, name, count, timeout=10):
        return wait_for(lambda: len(self.runs(name)) >= count and self.runs(name), timeout,
                        what="%d run(s) of %s" % (count, name))

    def got_term(self, name, pid):
        return os.path.exists(os.path.join(self.folder, "%s-%d.term" % (name, pid)))


class Checks:
    def __init__(self, recover):
        self.passed, self.failed = 0, 0
        self.recover = recover

    def run(self, name, fn):
        start = time.monotonic()
        try:
            fn()
            self.passed += 1
            print("PASS %s (%.1f s)" % (name, time.monotonic() - start), flush=True)
        except Exception:
            self.failed += 1
            print("FAIL %s" % name, flush=True)
            traceback.print_exc()
            sys.stdout.flush()
            # The next check starts from a running program with its menu closed.
            try:
                self.recover()
            except Exception:
                traceback.print_exc()


def expect(condition, message):
    if not condition:
        raise AssertionError(message)


def settled(shoot, what, timeout=10):
    """shoot() once drawing is over: two pictures in a row alike, with ink in them."""
    last = []

    def alike():
        image = shoot()
        done = (bool(last) and (last[-1].width, last[-1].height) == (image.width, image.height)
                and image.diff_box(last[-1]) is None and image.ink_box() is not None)
        last.append(image)
        return image if done else None

    return wait_for(alike, timeout, interval=0.1, what=what + " to be drawn")


def program_arguments(parser):
    """The arguments every run of the program here is given by CTest."""
    parser.add_argument("--app", required=True)
    parser.add_argument("--tools", required=True)
    parser.add_argument("--fake", required=True)
    parser.add_argument("--out", required=True)
    return parser


@contextlib.contextmanager
def autostart_blocked(desktop):
    """A file where the autostart folder should be: turning launch at login on fails."""
    blocker = os.path.join(desktop.env["XDG_CONFIG_HOME"], "autostart")
    if os.path.isdir(blocker):
        os.rmdir(blocker)
    with open(blocker, "w") as f:
        f.write("a file where the folder should be\n")
    try:
        yield
    finally:
        os.remove(blocker)


def alive(pid):
    try:
        os.kill(pid, 0)
    except ProcessLookupError:
        return False
    # A zombie of ours is gone for every purpose here.
    try:
        with open("/proc/%d/stat" % pid) as f:
            return f.read().split(")")[-1].split()[0] != "Z"
    except FileNotFoundError:
        return False


class Session:
    """One desktop with the program in it, and the things a person does with them."""

    def __init__(self, args, host):
        self.args, self.host = args, host
        self.out = os.path.join(args.out, host)
        if os.path.exists(self.out):
            shutil.rmtree(self.out)
        os.makedirs(self.out)
        self.tools = Tools(args.tools, args.fake)
        self.desktop = Desktop(os.path.join(self.out, "desktop"), host=host)
        self.app = None
        self.shots = 0

    # ---- the program ----

    def start_app(self):
        self.app = self.desktop.spawn("app", [self.args.app])
        self.wait_icon()
        return self.app

    def stop_app(self, sig=signal.SIGTERM):
        if self.app and self.app.poll() is None:
            self.app.send_signal(sig)
            self.app.wait(timeout=15)
        code = self.app.returncode if self.app else None
        self.app = None
        return code

    def recover(self):
        if self.app is None or self.app.poll() is not None:
            self.app = None
            self.start_app()
        for _ in range(3):
            if self.menu_window() is None:
                break
            self.desktop.key("Escape")
            time.sleep(0.2)

    # ---- screen ----

    def shot(self, label):
        self.shots += 1
        path = os.path.join(self.out, "%02d-%s.png" % (self.shots, label))
        return self.desktop.screenshot(path), path

    def icon_window(self):
        if self.host == "xembed":
            found = [w for w in self.desktop.windows(classname="zanbaruq") if w.height < 64]
            return found[0] if found else None
        return None

    def wait_icon(self):
        if self.host == "xembed":
            return wait_for(self.icon_window, 15, what="the tray icon")
        return wait_for(lambda: self.desktop.sni_items(), 15, what="the indicator on the bus")

    def icon_box(self):
        """Where the icon is on screen: (x, y, w, h)."""
        if self.host == "xembed":
            # The tray may be laying its icons out anew for a moment.
            w = wait_for(self.icon_window, 5, what="the tray icon")
            return w.x, w.y, w.width, w.height
        return self.sni_icon_box

    def expose_icon(self):
        """GTK now and then leaves pixels of an earlier drawing beside the tray icon when the
        tray embeds and sizes it (its own drawing, under load): exposed once, as anything
        passing over it does, the icon is drawn again alone. For pictures that later ones
        are compared with."""
        def still():
            a = self.icon_window()
            time.sleep(0.2)
            b = self.icon_window()
            return a if a and b and (a.x, a.y, a.width, a.height) == (b.x, b.y, b.width, b.height) else None

        w = wait_for(still, 5, what="the tray icon to stand still")
        self.desktop.run(["xrefresh", "-geometry", "%dx%d+%d+%d" % (w.width, w.height, w.x, w.y)])
        # GTK draws it again when it hears of the exposure: two pictures alike, with ink.
        path = os.path.join(self.out, "exposed-icon.png")
        last = []

        def drawn_again():
            image = self.desktop.screenshot(path).crop(w.x, w.y, w.width, w.height)
            same = bool(last) and image.diff_box(last[-1]) is None and image.ink_box() is not None
            last.append(image)
            return same

        wait_for(drawn_again, 5, interval=0.1, what="the tray icon drawn again")

    def icon_image(self, label):
        # A host may frame the icon while the pointer is on it.
        if self.host != "xembed":
            self.desktop.park_mouse()
        image, _ = self.shot(label)
        return image.crop(*self.icon_box())

    def own_menu_window(self):
        """Our own GtkMenu, wherever it was opened from."""
        # On the screen: the menu's window is shown once off it while the menu is prepared.
        found = [w for w in self.desktop.windows(classname="zanbaruq")
                 if w.height >= 64 and w.x + w.width > 0 and w.y + w.height > 0]
        return max(found, key=lambda w: w.height) if found else None

    def menu_window(self):
        if self.host == "xembed":
            return self.own_menu_window()
        # xfce4-panel runs its status tray in a plugin process of its own, which draws the menu.
        names = {"sni": ("xfce4-panel", "wrapper-2.0"), "lxqt": ("lxqt-panel",)}[self.host]
        found = [w for name in names for w in self.desktop.windows(classname=name) if w.y > 0 and w.height >= 64]
        return max(found, key=lambda w: w.height) if found else None

    # The button that opens the host's menu: LXQt sends Activate on a left click instead.
    @property
    def menu_button(self):
        return 3 if self.host == "lxqt" else 1

    def open_menu(self):
        self.desktop.park_mouse()
        for attempt in range(4):
            x, y, w, h = self.icon_box()
            self.desktop.click(x + w // 2, y + h // 2, self.menu_button)
            try:
                menu = wait_for(self.menu_window, 10, what="the menu")
            except TimeoutError:
                self.desktop.key("Escape")
                time.sleep(0.3 * (attempt + 1))
                continue
            try:
                self.settle(self.menu_window, "the menu")
            except TimeoutError:
                pass  # open, with a countdown in it that a slow screenshot never sees twice alike
            return self.menu_window() or menu
        raise TimeoutError("the menu did not open")

    def close_menu(self):
        if self.menu_window():
            self.desktop.key("Escape")
        wait_for(lambda: self.menu_window() is None, 5, what="the menu to close")

    def settle(self, find, what):
        """Waits until the window find() gives is drawn in full; its picture."""
        path = os.path.join(self.out, "settling.png")

        def shoot():
            w = wait_for(find, 5, what=what)
            return self.desktop.screenshot(path).crop(w.x, w.y, w.width, w.height)

        return settled(shoot, what)

    def menu_image(self, label):
        menu = self.menu_window()
        expect(menu is not None, "the menu is open")
        # Keep the pointer off the entries so none is highlighted.
        image, path = self.shot(label)
        return image.crop(menu.x, menu.y, menu.width, menu.height), menu

    def choose(self, *keys):
        """Opens the menu and chooses with the keyboard."""
        self.open_menu()
        self.desktop.key(*keys)


def text_bands(image):
    """The horizontal bands of a menu picture that hold ink, each as (top, bottom, left, right)."""
    counts = collections.Counter(image.pixel(x, y) for y in range(0, image.height, 2) for x in range(0, image.width, 2))
    bg = counts.most_common(1)[0][0]
    rows = []
    for y in range(2, image.height - 2):
        xs = [x for x in range(3, image.width - 3) if sum(abs(a - b) for a, b in zip(image.pixel(x, y), bg)) > 90]
        rows.append((min(xs), max(xs)) if xs else None)
    bands, current = [], None
    for y, r in enumerate(rows):
        if r and current:
            current[1], current[2], current[3] = y, min(current[2], r[0]), max(current[3], r[1])
        elif r:
            current = [y, y, r[0], r[1]]
        elif current:
            bands.append(tuple(current))
            current = None
    if current:
        bands.append(tuple(current))
    # Separators are thin lines across the whole menu.
    return [b for b in bands if b[1] - b[0] >= 3]


def band_tone(image, band):
    """How dark most of a text band's ink is (0 black .. 765 white): the darkest tenth of
    it, so that an emoji or a check box's corner in the line does not decide."""
    top, bottom, left, right = band
    bg = collections.Counter(image.pixel(x, y) for y in range(0, image.height, 2)
                             for x in range(0, image.width, 2)).most_common(1)[0][0]
    ink = sorted(sum(p) for p in (image.pixel(x, y) for y in range(top, bottom + 1) for x in range(left, right + 1))
                 if sum(abs(a - b) for a, b in zip(p, bg)) > 90)
    return ink[len(ink) // 10]


def check_greyed(image, normal, label):
    """Every line of text in `normal` that can be chosen there (dark), but the last (quit), is
    greyed in `image`: its text lighter by far. Quit's stays as dark as it was."""
    before, after = text_bands(normal), text_bands(image)
    expect(len(after) == len(before), "%s: the same lines of text (%s, normally %s)" % (label, after, before))
    tones = [(band_tone(normal, a), band_tone(image, b)) for a, b in zip(before, after)]
    darkest = min(tone for tone, _ in tones)
    usable = [i for i, (tone, _) in enumerate(tones) if tone <= darkest + 120]
    expect(len(usable) >= 3 and usable[-1] == len(tones) - 1,
           "%s: entries in dark text, quit last, in the normal menu (tone per line %s)" % (label, tones))
    greyed = [i for i in usable[:-1] if tones[i][1] > tones[i][0] + 100]
    expect(greyed == usable[:-1], "%s: lines %s greyed, only %s are (tone per line, normal and now: %s)" % (
        label, usable[:-1], greyed, tones))
    expect(abs(tones[-1][1] - tones[-1][0]) <= 60, "%s: quit stays usable (tone %s)" % (label, tones[-1]))


def check_off_glyph(image, background, label):
    """Our title glyph for keep-awake off, drawn where the icon files are missing: a circle of
    dark grey strokes round an empty middle. Neither the cup picture nor a host's stand-in for
    a missing icon looks so. `background` is the same place without the icon (or None: the
    picture's corner colour)."""
    def under(x, y):
        return background.pixel(x, y) if background else image.pixel(0, 0)

    ink = [(x, y) for y in range(image.height) for x in range(image.width)
           if sum(abs(a - b) for a, b in zip(image.pixel(x, y), under(x, y))) > 60]
    expect(ink, "%s: something is drawn" % label)
    coloured = [p for p in ink if max(image.pixel(*p)) - min(image.pixel(*p)) > 40]
    expect(len(coloured) <= len(ink) // 20, "%s: drawn in greys (%d of %d pixels in colour)" % (
        label, len(coloured), len(ink)))
    dark = [(x, y) for x, y in ink if max(image.pixel(x, y)) <= 110]
    expect(dark, "%s: dark strokes" % label)
    xs, ys = [x for x, _ in dark], [y for _, y in dark]
    width, height = max(xs) - min(xs) + 1, max(ys) - min(ys) + 1
    expect(width >= 6 and 0.8 <= width / height <= 1.25,
           "%s: the strokes make a round shape (%dx%d)" % (label, width, height))
    cx, cy, r = (max(xs) + min(xs)) / 2, (max(ys) + min(ys)) / 2, min(width, height) / 4
    expect(not [1 for x, y in dark if (x - cx) ** 2 + (y - cy) ** 2 <= r * r],
           "%s: the middle of the circle is empty" % label)
    sides = {"left": lambda x, y: x < cx - r and abs(y - cy) <= r, "right": lambda x, y: x > cx + r and abs(y - cy) <= r,
             "top": lambda x, y: y < cy - r and abs(x - cx) <= r, "bottom": lambda x, y: y > cy + r and abs(x - cx) <= r}
    open_sides = [side for side, on in sides.items() if not any(on(x, y) for x, y in dark)]
    expect(not open_sides, "%s: strokes all round the middle (none %s)" % (label, open_sides))


def moved(shot, before):
    """A (picture, window) shot whose picture is not `before`, or None."""
    image = shot[0]
    if (image.width, image.height) != (before.width, before.height) or image.diff_box(before) is not None:
        return shot
    return None


def check_right_to_left(image, label):
    bands = text_bands(image)
    expect(len(bands) >= 6, "%s: entries seen in the picture (%d bands)" % (label, len(bands)))
    right_gaps = [image.width - b[3] for b in bands]
    left_gaps = [b[2] for b in bands]
    expect(max(right_gaps) < image.width * 0.2,
           "%s: every entry reaches the right edge (right gaps %s)" % (label, right_gaps))
    ragged = [g for g in left_gaps if g > image.width * 0.3]
    expect(len(ragged) >= 3, "%s: entries end short of the left edge (left gaps %s)" % (label, left_gaps))


def check_at_icon(menu, icon, screen, label, slack=3):
    """The menu lies wholly on the screen and hangs from the icon: its top at the icon's
    bottom (or its bottom at the icon's top), and one of its sides in line with the icon's."""
    x, y, w, h = icon
    expect(menu.x >= 0 and menu.y >= 0 and menu.x + menu.width <= screen[0] and menu.y + menu.height <= screen[1],
           "%s: the menu %s lies inside the %dx%d screen" % (label, menu, screen[0], screen[1]))
    expect(abs(menu.y - (y + h)) <= slack or abs(menu.y + menu.height - y) <= slack,
           "%s: the menu %s adjoins the icon %s above or below" % (label, menu, icon))
    expect(abs(menu.x + menu.width - (x + w)) <= slack or abs(menu.x - x) <= slack,
           "%s: a side of the menu %s is in line with the icon's %s" % (label, menu, icon))


# ---- the checks ----

def xembed_checks(s, checks):
    t = s.tools
    state = {}

    def icon_appears():
        t.reset()
        s.start_app()
        icon = s.icon_window()
        s.expose_icon()
        image = s.icon_image("icon-off")
        state["icon_off"] = image
        box = image.ink_box()
        expect(box is not None, "the icon shows something")
        drawn = max(box[2] - box[0], box[3] - box[1]) + 1
        tray = max(icon.width, icon.height)
        # The cup's dark outline spans most of its square; its pale body barely shows on the tray.
        expect((tray - 3) * 0.75 <= drawn <= tray - 3,
               "the image is drawn at the tray's size less 3 (%d px in %d)" % (drawn, tray))
        expect([r["args"] for r in t.runs("pmset")] == [["-g"]], "launch asked for the sleep setting once")
        # The menu is prepared after the icon, its window shown once off the screen: hidden
        # again, nothing of ours but the icon is mapped.
        wait_for(lambda: all(w.height < 64 for w in s.desktop.windows(classname="zanbaruq")), 5,
                 what="only the icon to be mapped after the menu's preparation")

    def host_that_comes_later():
        # A StatusNotifierItem host started after the program takes its icon; once it is
        # gone, the icon is back in the tray and its menu opens.
        s.desktop.write_lxqt_panel_config()
        panel = s.desktop.spawn("lxqt-panel", ["lxqt-panel"])
        try:
            item = wait_for(s.desktop.sni_items, 20, what="the item to register with the new host")[0]
            wait_for(lambda: s.icon_window() is None, 10, what="the tray icon to go")
            # A host may ask for the menu at a point (Activate): the menu prepared while in
            # the tray opens there, hanging to the left of it.
            name, _, path = item.partition("/")
            x, y = 600, 300
            s.desktop.bus_call(name, "/" + (path or "StatusNotifierItem"), "org.kde.StatusNotifierItem.Activate",
                               "int32:%d" % x, "int32:%d" % y)
            menu = wait_for(s.own_menu_window, 5, what="the menu at the point")
            expect(abs(menu.x + menu.width - x) <= 2 and abs(menu.y - y) <= 2,
                   "the menu hangs from the point to its left (%d,%d %dx%d for %d,%d)" % (
                       menu.x, menu.y, menu.width, menu.height, x, y))
            s.desktop.key("Escape")
            wait_for(lambda: s.own_menu_window() is None, 5, what="the menu to close")
        finally:
            os.killpg(panel.pid, signal.SIGTERM)
            panel.wait(timeout=15)
        wait_for(s.icon_window, 10, what="the tray icon to come back")
        s.expose_icon()
        wait_for(lambda: s.icon_image("icon-back").diff_box(state["icon_off"]) is None, 5, what="the same picture")
        s.open_menu()
        s.close_menu()

    def icon_at_scale_two():
        # A screen at twice the pixels: the icon is drawn from pixels of that size, at the
        # tray's size less 3 (in logical pixels), not blown up from the small file.
        with Desktop(os.path.join(s.out, "desktop-scale-2"), host="xembed", scale=2) as desktop:
            app = desktop.spawn("app", [s.args.app])

            def icon():
                found = [w for w in desktop.windows(classname="zanbaruq") if w.height < 96]
                return found[0] if found else None

            last = {}

            def settled():
                # The tray may still be placing or sizing the icon (slowly under the sanitizers):
                # a picture counts once the window stood still across the screenshot.
                before = wait_for(icon, 15, what="the tray icon")
                image = desktop.screenshot(os.path.join(s.out, "scale-2-icon.png"))
                after = icon()
                if after is None or (before.x, before.y, before.width, before.height) != (
                        after.x, after.y, after.width, after.height):
                    return None
                box = image.crop(after.x, after.y, after.width, after.height).ink_box()
                drawn = max(box[2] - box[0], box[3] - box[1]) + 1 if box else 0
                side = (max(after.width, after.height) // 2 - 3) * 2
                last.update(drawn=drawn, side=side)
                if drawn > side and not last.get("exposed"):
                    # GTK now and then leaves a picture of an earlier size beside the new one
                    # when the tray resizes the icon at start (under load; its own drawing,
                    # not ours): drawn again from scratch, as anything passing over it does.
                    print("stale pixels around the icon (%d px in %d): exposing it once" % (drawn, side), flush=True)
                    desktop.run(["xrefresh", "-geometry", "%dx%d+%d+%d" % (after.width, after.height, after.x, after.y)])
                    last["exposed"] = True
                    return None
                return side * 0.8 <= drawn <= side

            try:
                try:
                    wait_for(settled, 10, interval=0.25, what="the icon at its size")
                except TimeoutError:
                    pass
            finally:
                app.terminate()
                app.wait(timeout=15)
        expect(last.get("drawn", 0) > 0, "the icon shows something")
        drawn, side = last.get("drawn", 0), last.get("side", 0)
        expect(side * 0.8 <= drawn <= side, "drawn at (tray − 3) × 2 device pixels (%d px, side %d)" % (drawn, side))

    def menu_right_to_left():
        s.open_menu()
        image, menu = s.menu_image("menu")
        state["menu_off"], state["menu_height"] = image, menu.height
        check_right_to_left(image, "main menu")
        s.desktop.key("Down", "Down", "Down", "Return")
        wait_for(lambda: len(s.desktop.windows(classname="zanbaruq")) >= 3, 5, what="the presets submenu")

        def submenu():
            found = [w for w in s.desktop.windows(classname="zanbaruq") if w.height >= 64]
            return min(found, key=lambda w: w.height) if len(found) >= 2 else None

        s.settle(submenu, "the presets submenu")
        s.shot("presets-submenu")
        sub = submenu()
        expect(sub.x + sub.width <= menu.x + 5, "the submenu opens to the left of the menu")
        s.close_menu()
        s.close_menu()

    def keep_awake_starts_child():
        s.open_menu()
        s.desktop.key("ctrl+t")
        runs = t.wait_runs("caffeinate", 1)
        expect(runs[-1]["args"] == KEEP_AWAKE_ARGS + [str(s.app.pid)],
               "caffeinate ran with %s" % runs[-1]["args"])
        # The X connection, the session bus and the rest stay ours.
        expect(set(runs[-1]["fds"]) <= {0, 1, 2}, "only 0, 1 and 2 reach the child: %s" % runs[-1]["fds"])
        wait_for(lambda: s.menu_window() is None, 5, what="Ctrl+T to close the menu")
        state["child"] = runs[-1]["pid"]
        on = wait_for(lambda: (lambda i: i if i.diff_box(state["icon_off"]) else None)(s.icon_image("icon-on")), 5,
                      what="the icon to change")
        state["icon_on"] = on
        s.open_menu()
        image, _ = s.menu_image("menu-keep-awake-on")
        changed = image.diff_box(state["menu_off"])
        expect(changed is not None, "the menu shows keep-awake on")
        expect(changed[0] > image.width * 0.75, "the check mark is at the right edge (changed %s)" % (changed,))
        s.close_menu()

    def killed_child_turns_off():
        os.kill(state["child"], signal.SIGKILL)
        wait_for(lambda: s.icon_image("icon-after-kill").diff_box(state["icon_off"]) is None, 5,
                 what="the icon to show keep-awake off")
        s.open_menu()
        image, _ = s.menu_image("menu-after-kill")
        expect(image.diff_box(state["menu_off"]) is None, "the menu shows keep-awake off again")
        s.close_menu()

    def countdown_moves_while_open():
        before = len(t.runs("caffeinate"))
        s.choose("Down", "Down", "Down", "Return", "Return")
        runs = t.wait_runs("caffeinate", before + 1)
        expect(runs[-1]["args"] == KEEP_AWAKE_ARGS + [str(s.app.pid)], "the preset started keep-awake")
        s.open_menu()
        shots = [s.menu_image("countdown-1")]
        for i in (2, 3):
            shots.append(wait_for(lambda: moved(s.menu_image("countdown-%d" % i), shots[-1][0]), 10,
                                  what="the countdown to move while the menu is open (%d)" % i))
        expect(s.menu_window() is not None, "the menu stayed open")
        for (a, menu), (b, _) in zip(shots, shots[1:]):
            expect((a.width, a.height) == (b.width, b.height), "the menu kept its size")
            changed = a.diff_box(b)
            expect(changed[3] < menu.height * 0.4, "only the keep-awake entry changed (%s)" % (changed,))
        s.desktop.key("ctrl+t")
        expect(wait_for(lambda: t.got_term("caffeinate", runs[-1]["pid"]), 5, what="SIGTERM"), "child stopped")
        wait_for(lambda: s.menu_window() is None, 5, what="the menu to close")

    def hints_survive_restart():
        s.choose("Down", "Down", "Down", "Down", "Down", "Return")
        wait_for(lambda: s.menu_window() is None, 5, what="the menu to close")
        prefs = os.path.join(s.desktop.env["XDG_CONFIG_HOME"], "zanbaruq", "preferences.conf")
        wait_for(lambda: os.path.exists(prefs), 5, what="the preference file")
        expect("showHints=false" in open(prefs).read(), "hints off is stored")
        s.open_menu()
        _, menu = s.menu_image("hints-off")
        short = menu.height
        expect(short < state["menu_height"], "hints off makes the menu shorter")
        s.close_menu()
        expect(s.stop_app() == 0, "the program ends cleanly on SIGTERM")
        s.start_app()
        s.open_menu()
        image, menu = s.menu_image("hints-off-after-restart")
        check_at_icon(menu, s.icon_box(), s.desktop.size, "the first opening, hints off")
        expect(menu.height == short, "hints stay off after a restart")
        s.desktop.key("Down", "Down", "Down", "Down", "Down", "Return")
        wait_for(lambda: s.menu_window() is None, 5, what="the menu to close")
        s.stop_app()
        s.start_app()
        s.open_menu()
        image, menu = s.menu_image("hints-on-after-restart")
        check_at_icon(menu, s.icon_box(), s.desktop.size, "the first opening, hints on")
        expect(menu.height == state["menu_height"], "hints are on again after a restart")
        s.close_menu()

    def menu_at_icon_whatever_its_size():
        # The hints change the menu's width and height while it is closed: each opening,
        # the first after the change and the next, hangs from the icon inside the screen.
        sizes = {}
        shown = "on"
        try:
            for hints in ("off", "on"):
                s.choose("Down", "Down", "Down", "Down", "Down", "Return")
                wait_for(lambda: s.menu_window() is None, 5, what="the menu to close")
                shown = hints
                for opening in ("first", "second"):
                    s.open_menu()
                    label = "hints-%s-%s-opening" % (hints, opening)
                    _, menu = s.menu_image(label)
                    check_at_icon(menu, s.icon_box(), s.desktop.size, label)
                    sizes.setdefault(hints, (menu.width, menu.height))
                    s.close_menu()
        finally:
            # The checks after this one read the menu with its hints.
            if shown == "off":
                s.recover()
                s.choose("Down", "Down", "Down", "Down", "Down", "Return")
                wait_for(lambda: s.menu_window() is None, 5, what="the menu to close")
        expect(sizes["off"][0] < sizes["on"][0] and sizes["off"][1] < sizes["on"][1],
               "the hints change the menu's size (%s)" % sizes)

    def login_entry_writes_autostart():
        s.choose("Down", "Down", "Down", "Down", "Return")
        entry = os.path.join(s.desktop.env["XDG_CONFIG_HOME"], "autostart", "zanbaruq.desktop")
        wait_for(lambda: os.path.exists(entry), 5, what="the autostart entry")
        text = open(entry).read()
        expect("Exec=" + s.args.app + "\n" in text, "the entry starts this program:\n" + text)
        s.choose("Down", "Down", "Down", "Down", "Return")
        wait_for(lambda: not os.path.exists(entry), 5, what="the autostart entry to go")

    def waiting_for_a_tool_holds_choices():
        # A change that takes its time (the password dialog): the fake waits for SIGTERM.
        t.configure("osascript", ["wait"])
        keep_awake_runs = len(t.runs("caffeinate"))
        changes = len(t.runs("osascript"))
        s.choose("Down", "Down", "Return")
        tool = t.wait_runs("osascript", changes + 1)[-1]["pid"]
        s.open_menu()
        greyed, _ = s.menu_image("menu-while-waiting")
        check_greyed(greyed, state["menu_off"], "the menu while the change waits")
        s.desktop.key("ctrl+t")
        s.app.send_signal(signal.SIGTERM)
        time.sleep(1.0)
        expect(len(t.runs("caffeinate")) == keep_awake_runs, "a choice made meanwhile is ignored")
        expect(s.app.poll() is None, "SIGTERM waits for the change to finish")
        s.close_menu()
        os.kill(tool, signal.SIGTERM)
        s.app.wait(timeout=15)
        expect(s.app.returncode == 0, "then the program ends (%s)" % s.app.returncode)
        expect(len(t.runs("osascript")) == changes + 1, "no change at quit: lid mode never came on")
        s.app = None
        s.start_app()

    def login_failure_shows_alert():
        with autostart_blocked(s.desktop):
            s.choose("Down", "Down", "Down", "Down", "Return")

            def alert():
                found = [w for w in s.desktop.windows(classname="zanbaruq") if w.height >= 64]
                return found[0] if found else None

            wait_for(alert, 10, what="the alert")
            # Drawn in full: two pictures alike, with ink; kept for a look.
            s.settle(alert, "the alert")
            s.shot("login-alert")
            s.desktop.key("Return")
            wait_for(lambda: not [w for w in s.desktop.windows(classname="zanbaruq") if w.height >= 64], 10,
                     what="the alert to close")
            s.open_menu()
            image, _ = s.menu_image("menu-after-alert")
            expect(image.diff_box(state["menu_off"]) is None, "launch at login stays off")
            s.close_menu()

    def lid_refused_changes_nothing():
        t.configure("osascript", ["exit 1"])
        keep_awake_runs = len(t.runs("caffeinate"))
        s.open_menu()
        before, _ = s.menu_image("lid-before")
        s.desktop.key("Down", "Down", "Return")
        runs = t.wait_runs("osascript", 1)
        expect(runs[-1]["args"] == ["-e", LID_SCRIPT % 1], "the change asked for digit 1: %s" % runs[-1]["args"])
        # The change is over once the menu is as it was, no longer greyed: by then nothing
        # else may have started.
        s.open_menu()
        wait_for(lambda: moved(s.menu_image("lid-refused"), before) is None, 10, what="the menu as it was before")
        expect(len(t.runs("caffeinate")) == keep_awake_runs, "no keep-awake started")
        s.close_menu()
        expect(s.icon_image("icon-lid-refused").diff_box(state["icon_off"]) is None, "the icon is unchanged")

    def lid_accepted_turns_on():
        t.configure("osascript", ["exit 0"])
        keep_awake_runs = len(t.runs("caffeinate"))
        changes = len(t.runs("osascript"))
        s.choose("Down", "Down", "Return")
        runs = t.wait_runs("osascript", changes + 1)
        expect(runs[-1]["args"] == ["-e", LID_SCRIPT % 1], "the change asked for digit 1")
        started = t.wait_runs("caffeinate", keep_awake_runs + 1)
        expect(started[-1]["args"] == KEEP_AWAKE_ARGS + [str(s.app.pid)], "lid mode started keep-awake")
        state["lid_child"] = started[-1]["pid"]
        wait_for(lambda: s.icon_image("icon-lid-on").diff_box(state["icon_on"]) is None, 5, what="the icon to turn on")
        s.open_menu()
        image, _ = s.menu_image("lid-on")
        changed = image.diff_box(state["menu_off"])
        expect(changed is not None and changed[0] > image.width * 0.75, "check marks on the right")

    def second_instance_leaves_first_alone():
        # The setting reads as on (the first instance switched it on): a second instance
        # must not switch it off, nor show a second icon.
        on = os.path.join(t.folder, "pmset-on.txt")
        with open(on, "w") as f:
            f.write("System-wide power settings:\n SleepDisabled\t\t1\n")
        t.configure("pmset", ["print " + on, "exit 0"])
        changes = len(t.runs("osascript"))
        second = s.desktop.spawn("app-second", [s.args.app])
        second.wait(timeout=30)
        t.configure("pmset", ["exit 0"])
        expect(second.returncode == 0, "the second instance ended quietly (%s)" % second.returncode)
        # It asked the first one for its settings window; closed again as a person would (the
        # menu, open meanwhile, takes the first Escape), and the menu opened again for what follows.
        title = "^إعدادات زنبروق$"

        def settings_windows():
            return s.desktop.run(["xdotool", "search", "--onlyvisible", "--name", title], check=False).split()

        wait_for(settings_windows, 15, what="the settings window")

        def closed():
            for wid in settings_windows():
                s.desktop.run(["xdotool", "windowactivate", "--sync", wid], check=False)
                s.desktop.key("Escape")
            return not settings_windows()

        wait_for(closed, 20, what="the settings window to close")
        if s.menu_window() is None:
            s.open_menu()
        expect(len(t.runs("osascript")) == changes, "the second instance changed no setting")
        icons = [w for w in s.desktop.windows(classname="zanbaruq") if w.height < 64]
        expect(len(icons) == 1, "one icon in the tray (%d)" % len(icons))
        expect(s.app.poll() is None, "the first instance runs on")

    def quit_key_with_lid_on():
        # The change must come after the child was signalled: the fake waits for the mark.
        t.configure("osascript", ["await-term caffeinate", "exit 0"])
        changes = len(t.runs("osascript"))
        expect(s.menu_window() is not None, "the menu is still open")
        s.desktop.key("ctrl+q")
        s.app.wait(timeout=20)
        expect(s.app.returncode == 0, "the program ended with status 0 (%s)" % s.app.returncode)
        s.app = None
        expect(t.got_term("caffeinate", state["lid_child"]), "the child got SIGTERM")
        runs = t.runs("osascript")
        expect(len(runs) == changes + 1, "one change at quit")
        expect(runs[-1]["args"] == ["-e", LID_SCRIPT % 0], "the change asked for digit 0: %s" % runs[-1]["args"])
        expect("saw-term" in runs[-1]["notes"], "the child was signalled before the change ran")

    def installed_layout_and_glyph():
        # A copy outside the build tree looks for its icons in ../share/zanbaruq.
        prefix = os.path.join(s.out, "desktop", "prefix")
        os.makedirs(os.path.join(prefix, "bin"), exist_ok=True)
        copy = os.path.join(prefix, "bin", os.path.basename(s.args.installed_app))
        shutil.copy2(s.args.installed_app, copy)
        icons = os.path.join(prefix, "share", "zanbaruq")
        os.makedirs(icons, exist_ok=True)
        for icon in glob.glob(os.path.join(os.path.dirname(s.args.app), "menubar*.*")):
            shutil.copy2(icon, icons)
        t.configure("osascript", ["exit 0"])
        s.app = s.desktop.spawn("app-installed", [copy])
        s.wait_icon()
        s.expose_icon()
        wait_for(lambda: s.icon_image("installed-icon").diff_box(state["icon_off"]) is None, 5,
                 what="the installed copy to show the same icon")
        s.stop_app()
        # Without its icon files the title glyph is drawn instead.
        shutil.rmtree(icons)
        s.app = s.desktop.spawn("app-glyph", [copy])
        s.wait_icon()
        off = wait_for(lambda: (lambda i: i if i.ink_box() else None)(s.icon_image("glyph-off")), 5,
                       what="the glyph to be drawn")
        check_off_glyph(off, None, "the drawn glyph")
        s.choose("ctrl+t")
        wait_for(lambda: s.icon_image("glyph-on").diff_box(off), 5, what="the glyph to change")
        s.stop_app()

    def session_end_runs_termination():
        t.configure("osascript", ["exit 0"])
        s.start_app()
        s.choose("ctrl+t")
        child = t.wait_runs("caffeinate", 1)[-1]["pid"]
        wait_for(lambda: s.menu_window() is None, 5, what="the menu to close")
        app = s.app
        s.desktop.kill_x()
        wait_for(lambda: app.poll() is not None, 15, what="the program to end with the session")
        expect(wait_for(lambda: t.got_term("caffeinate", child), 5, what="SIGTERM"), "the child got SIGTERM")
        s.app = None

    checks.run("xembed: the icon appears at the tray's size less 3", icon_appears)
    checks.run("xembed: a host that comes later takes the icon; the tray gets it back", host_that_comes_later)
    checks.run("xembed: at scale 2 the icon has twice the pixels", icon_at_scale_two)
    checks.run("xembed: the menu opens, right to left, submenu to the left", menu_right_to_left)
    checks.run("xembed: Ctrl+T starts the child with our pid; icon and check mark change", keep_awake_starts_child)
    checks.run("xembed: killing the child turns keep-awake off on screen", killed_child_turns_off)
    checks.run("xembed: a preset's countdown moves while the menu is open", countdown_moves_while_open)
    checks.run("xembed: hints off and on survive a restart", hints_survive_restart)
    checks.run("xembed: every opening hangs from the icon inside the screen, hints off and on",
               menu_at_icon_whatever_its_size)
    checks.run("xembed: the login entry writes and removes the autostart entry", login_entry_writes_autostart)
    checks.run("xembed: a failed login change shows an alert and changes nothing", login_failure_shows_alert)
    checks.run("xembed: while a change waits, the menu is greyed; choices and quit wait", waiting_for_a_tool_holds_choices)
    checks.run("xembed: lid mode refused (exit 1) changes nothing", lid_refused_changes_nothing)
    checks.run("xembed: lid mode accepted (exit 0) turns on with keep-awake", lid_accepted_turns_on)
    checks.run("xembed: a second instance leaves the first and its setting alone", second_instance_leaves_first_alone)
    checks.run("xembed: Ctrl+Q with lid mode on signals the child, then changes with 0", quit_key_with_lid_on)
    checks.run("xembed: an installed copy finds its icons; without them the glyph is drawn", installed_layout_and_glyph)
    checks.run("xembed: the end of the session runs the termination sequence", session_end_runs_termination)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--host", choices=["xembed", "sni", "lxqt"], required=True)
    parser.add_argument("--installed-app", required=True, help="the build of the program that is installed")
    program_arguments(parser)
    args = parser.parse_args()

    if args.host == "xembed":
        return run_session(Session(args, args.host), xembed_checks)
    from host_menu import host_checks
    return run_session(Session(args, args.host), host_checks)


def run_session(s, run_checks):
    """Starts the session's desktop, runs run_checks(s, checks) in it and stops everything
    again; prints the tally and returns the exit status."""
    print("screenshots: %s" % s.out, flush=True)
    checks = Checks(s.recover)
    try:
        s.desktop.start()
        run_checks(s, checks)
    except Exception:
        checks.failed += 1
        traceback.print_exc()
    finally:
        if s.app and s.app.poll() is None:
            s.stop_app()
        s.desktop.stop()
    print("%d passed, %d failed" % (checks.passed, checks.failed), flush=True)
    return 1 if checks.failed else 0

if __name__ == "__main__":
    sys.exit(main())
