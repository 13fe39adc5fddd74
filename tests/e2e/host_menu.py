"""Checks of the program under a StatusNotifierItem host that draws the icon and the menu
itself: xfce4-panel's status tray (GTK) or lxqt-panel's status notifier (Qt). Judged by
what the program exports (the item's properties, the menu's layout through
com.canonical.dbusmenu GetLayout) and by screenshots of what the host draws.

Used by e2e.py for --host sni and --host lxqt."""

import glob
import os
import shutil
import signal

import dbus  # python3-dbus, Debian's

from desktop import Desktop, wait_for
from e2e import KEEP_AWAKE_ARGS, check_off_glyph, expect, moved, text_bands

RLM = "\u200f"
ITEM = "org.kde.StatusNotifierItem"
TITLE = "زنبروق"
KEEP_AWAKE_HINT = "ستبقى الشاشة مفتوحة طالما اللابتوب مفتوح"
LID_HINT = "ستبقى الشاشة مفتوحة حتى وإن أغلقت اللابتوب"
PANELS = {"sni": "xfce4-panel", "lxqt": "lxqt-panel"}


def plain(value):
    """D-Bus values as plain Python ones."""
    if isinstance(value, (dbus.Array, list)):
        return [plain(v) for v in value]
    if isinstance(value, (dbus.Struct, tuple)):
        return tuple(plain(v) for v in value)
    if isinstance(value, dbus.Dictionary):
        return {str(k): plain(v) for k, v in value.items()}
    if isinstance(value, dbus.Boolean):
        return bool(value)
    if isinstance(value, (dbus.Int32, dbus.UInt32, dbus.Int64, dbus.Byte)):
        return int(value)
    if isinstance(value, (dbus.String, dbus.ObjectPath)):
        return str(value)
    return value


class Exported:
    """The item and its menu as the program exports them."""

    def __init__(self, desktop):
        self.bus = dbus.bus.BusConnection(desktop.env["DBUS_SESSION_BUS_ADDRESS"])
        # "service/path", or "service@/path" as GNOME Shell's extension lists them.
        item = desktop.sni_items()[0]
        service, path = item.split("@", 1) if "@" in item else (item.split("/", 1)[0], "/" + item.split("/", 1)[1])
        self.props = dbus.Interface(self.bus.get_object(service, path), "org.freedesktop.DBus.Properties")
        menu = self.bus.get_object(service, self.prop("Menu"))
        self.menu = dbus.Interface(menu, "com.canonical.dbusmenu")
        self.menu_props = dbus.Interface(menu, "org.freedesktop.DBus.Properties")

    def close(self):
        self.bus.close()

    def prop(self, name):
        return plain(self.props.Get(ITEM, name))

    def entries(self, node=None):
        """The visible entries of the menu (or of one entry's submenu), separators left out:
        dicts of their properties with "id" and "children"."""
        if node is None:
            # As a host does before it shows the menu: a program may send a host that said its
            # menu is closed no changes until then.
            self.menu.AboutToShow(0)
            node = plain(self.menu.GetLayout(0, -1, []))[1]
        found = []
        for ident, props, children in node[2]:
            if props.get("type") == "separator" or not props.get("visible", True):
                continue
            found.append(dict(props, id=ident, children=self.entries((ident, props, children))))
        return found

    def labels(self):
        return [e.get("label", "") for e in self.entries()]

    def click(self, entry):
        self.menu.Event(entry["id"], "clicked", dbus.String("", variant_level=1), dbus.UInt32(0))

    def entry(self, label):
        return next(e for e in self.entries() if e.get("label") == RLM + label)

    def start_preset(self, words=None):
        """Clicks a preset of the duration submenu: the first, or the one whose label holds
        `words`."""
        presets = next(e for e in self.entries() if e.get("children-display") == "submenu")["children"]
        self.click(next(p for p in presets if words in p.get("label", "")) if words else presets[0])


def band_ink(image, band):
    """How dark the darkest ink of a text band is (0 black .. 765 white)."""
    top, bottom, left, right = band
    return min(sum(image.pixel(x, y)) for y in range(top, bottom + 1) for x in range(left, right + 1))


def host_checks(s, checks):
    t = s.tools
    state = {}
    panel_class = PANELS[s.host]

    def find_icon(desktop, before, panel, label):
        def drawn():
            now = desktop.screenshot(os.path.join(s.out, label + ".png"))
            return before.crop(panel.x, panel.y, panel.width, panel.height).diff_box(
                now.crop(panel.x, panel.y, panel.width, panel.height))
        box = wait_for(drawn, 10, what="the host to draw the icon")
        return panel.x + box[0], panel.y + box[1], box[2] - box[0] + 1, box[3] - box[1] + 1

    def exported_to_host():
        t.reset()
        panel = wait_for(lambda: s.desktop.windows(classname=panel_class), 10, what="the panel")[0]
        before, _ = s.shot("panel-empty")
        s.start_app()
        expect(s.desktop.windows(classname="zanbaruq") == [], "no XEmbed icon of our own")
        s.sni_icon_box = find_icon(s.desktop, before, panel, "panel-with-icon")
        state["panel"], state["panel_empty"] = panel, before.crop(panel.x, panel.y, panel.width, panel.height)
        state["icon_off"] = s.icon_image("icon-off")
        state["exported"] = e = Exported(s.desktop)
        expect(e.prop("Title") == TITLE, "the item's title: %r" % e.prop("Title"))
        expect(e.prop("ItemIsMenu") is True, "the item is a menu: a left click opens it")
        expect(plain(e.menu_props.Get("com.canonical.dbusmenu", "TextDirection")) == "rtl",
               "the menu is marked right to left")
        sizes = sorted({w for w, h, data in e.prop("IconPixmap") if len(data) == w * h * 4})
        expect(len(sizes) >= 4 and sizes[-1] >= 44, "the host can pick the icon's size: %s" % sizes)
        tip = e.prop("ToolTip")
        expect(tip[2] == TITLE and "☐ اسهر" in tip[3], "the tooltip gives the state: %r" % (tip,))

    def exported_layout():
        e = state["exported"]
        entries = wait_for(lambda: (lambda x: x if len(x) >= 11 else None)(e.entries()), 5, what="the layout")
        labels = [x.get("label", "") for x in entries]
        expect(all(label.startswith(RLM) for label in labels), "every label is marked right to left: %r" % labels)
        expect(all("\n" not in label for label in labels), "no label has a line break")
        keep = next(i for i, x in enumerate(entries) if x.get("shortcut") == [["Control", "t"]])
        expect(entries[keep]["label"] == RLM + "اسهر", "Ctrl+T is keep-awake's: %r" % entries[keep])
        for i, hint in ((keep + 1, KEEP_AWAKE_HINT), (keep + 3, LID_HINT)):
            expect(entries[i]["label"] == RLM + hint and entries[i].get("enabled") is False
                   and "toggle-type" not in entries[i], "a disabled hint entry right below its entry: %r" % entries[i])
        expect(entries[-1].get("shortcut") == [["Control", "q"]], "Ctrl+Q is quit's")
        checkable = [x["label"] for x in entries if x.get("toggle-type") == "checkmark"]
        expect(len(checkable) == 4, "four entries with a check mark: %r" % checkable)
        presets = next(x for x in entries if x.get("children-display") == "submenu")["children"]
        expect([p["label"] for p in presets] == [RLM + p for p in ("ربع ساعة", "نصف ساعة", "ساعة", "ثلاث ساعات")],
               "the presets submenu: %r" % presets)

    def host_menu_shows_hints():
        s.open_menu()
        image, _ = s.menu_image("host-menu")
        state["menu_off"] = image
        bands = text_bands(image)
        # header, keep-awake, its hint, lid mode, its hint, duration, login, hints, web page, credit, quit
        expect(len(bands) == 11, "eleven lines of text, none run into another: %s" % (bands,))
        for entry, hint in ((1, 2), (3, 4)):
            expect(band_ink(image, bands[hint]) > band_ink(image, bands[entry]) + 60,
                   "the hint is dimmed (%d vs %d)" % (band_ink(image, bands[hint]), band_ink(image, bands[entry])))
        s.close_menu()

    def host_menu_starts_keep_awake():
        s.open_menu()
        # The header and the hints are disabled: the first Down is keep-awake.
        s.desktop.key("Down", "Return")
        runs = t.wait_runs("caffeinate", 1)
        expect(runs[-1]["args"] == KEEP_AWAKE_ARGS + [str(s.app.pid)], "caffeinate ran with %s" % runs[-1]["args"])
        state["child"] = runs[-1]["pid"]
        wait_for(lambda: s.icon_image("icon-on").diff_box(state["icon_off"]), 5, what="the icon to change")
        e = state["exported"]
        expect(e.entry("اسهر").get("toggle-state") == 1, "keep-awake is exported ticked")
        expect("☑ اسهر" in e.prop("ToolTip")[3], "the tooltip says keep-awake is on")
        s.open_menu()
        image, _ = s.menu_image("host-menu-keep-awake-on")
        expect(image.diff_box(state["menu_off"]) is not None, "the host's menu shows the check mark")
        s.close_menu()

    def killed_child_turns_off():
        os.kill(state["child"], signal.SIGKILL)
        wait_for(lambda: s.icon_image("icon-after-kill").diff_box(state["icon_off"]) is None, 5,
                 what="the icon to show keep-awake off")

    def countdown_moves_in_host_menu():
        e = state["exported"]
        before = len(t.runs("caffeinate"))
        e.start_preset()
        runs = t.wait_runs("caffeinate", before + 1)
        wait_for(lambda: "لن أنام إلا بعد" in e.labels()[1], 5, what="the countdown's label")
        s.open_menu()
        shots = [s.menu_image("host-countdown-1")]
        for i in (2, 3):
            shots.append(wait_for(lambda: moved(s.menu_image("host-countdown-%d" % i), shots[-1][0]), 10,
                                  what="the countdown to move in the host's menu while it is open (%d)" % i))
        expect(s.menu_window() is not None, "the host's menu stayed open")
        for (a, menu), (b, _) in zip(shots, shots[1:]):
            expect((a.width, a.height) == (b.width, b.height), "the host's menu kept its size")
            changed = a.diff_box(b)
            expect(changed[3] < menu.height * 0.4, "only the keep-awake entry changed (%s)" % (changed,))
        expect("☑ اسهر" in e.prop("ToolTip")[3], "the tooltip gives the state, not the count")
        s.close_menu()
        e.click(e.entries()[1])
        expect(wait_for(lambda: t.got_term("caffeinate", runs[-1]["pid"]), 5, what="SIGTERM"), "child stopped")

    def hints_off_removes_hint_entries():
        e = state["exported"]
        e.click(e.entry("أظهر التوضيحات"))
        wait_for(lambda: len(e.entries()) == 8, 5, what="the hint entries and the credit to go")
        s.open_menu()
        image, _ = s.menu_image("host-menu-hints-off")
        expect(len(text_bands(image)) == 8, "eight lines of text with the hints off")
        s.close_menu()
        e.click(e.entry("أظهر التوضيحات"))
        wait_for(lambda: len(e.entries()) == 11, 5, what="the hint entries to come back")

    def left_click_opens_a_menu():
        x, y, w, h = s.icon_box()
        s.desktop.park_mouse()
        s.desktop.click(x + w // 2, y + h // 2, 1)
        if s.host == "lxqt":
            # LXQt asks the item to act instead of opening the menu: ours opens there.
            wait_for(s.own_menu_window, 5, what="our own menu on a left click")
            image = s.settle(s.own_menu_window, "our own menu")
            s.shot("left-click-own-menu")
            expect(len(text_bands(image)) >= 8, "our own menu with its entries")
            s.desktop.key("Escape")
            wait_for(lambda: s.own_menu_window() is None, 5, what="our menu to close")
        else:
            wait_for(s.menu_window, 5, what="the host's menu on a left click")
            s.shot("left-click-host-menu")
            s.close_menu()

    def quit_entry():
        state["exported"].close()
        s.open_menu()
        # Up from nothing selected lands on the last entry, quit.
        s.desktop.key("Up", "Return")
        s.app.wait(timeout=15)
        expect(s.app.returncode == 0, "the program ended with status 0 (%s)" % s.app.returncode)
        s.app = None

    def glyph_for_host():
        # Without icon files the glyph is drawn and handed to the host as pixels.
        prefix = os.path.join(s.out, "desktop", "prefix")
        os.makedirs(os.path.join(prefix, "bin"), exist_ok=True)
        copy = os.path.join(prefix, "bin", os.path.basename(s.args.installed_app))
        shutil.copy2(s.args.installed_app, copy)
        s.app = s.desktop.spawn("app-glyph", [copy])
        panel = state["panel"]
        wait_for(lambda: s.desktop.sni_items(), 10, what="registration")

        s.desktop.park_mouse()

        def drawn():
            now, _ = s.shot("host-glyph")
            now = now.crop(panel.x, panel.y, panel.width, panel.height)
            box = now.diff_box(state["panel_empty"])
            return box and (now, box)

        # The host's drawing, not merely something new on the panel: its stand-in for a
        # missing icon would be that too.
        now, (x0, y0, x1, y1) = wait_for(drawn, 10, what="the host to draw the glyph")
        x0, y0, x1, y1 = max(0, x0 - 2), max(0, y0 - 2), x1 + 2, y1 + 2
        check_off_glyph(now.crop(x0, y0, x1 - x0 + 1, y1 - y0 + 1),
                        state["panel_empty"].crop(x0, y0, x1 - x0 + 1, y1 - y0 + 1), "the glyph the host draws")
        expect(s.stop_app() == 0, "the program ends cleanly")
        expect(not glob.glob(os.path.join(s.desktop.env["TMPDIR"], "zanbaruq-*")), "and leaves no files behind")

    def icon_at_scale_two():
        # The whole desktop at twice the pixels: the host picks a bigger pixmap.
        _, _, width, height = s.sni_icon_box
        with Desktop(os.path.join(s.out, "desktop-scale-2"), host=s.host, scale=2) as desktop:
            panel = wait_for(lambda: desktop.windows(classname=panel_class), 10, what="the panel")[0]
            before = desktop.screenshot(os.path.join(s.out, "scale-2-panel-empty.png"))
            app = desktop.spawn("app", [s.args.app])
            try:
                box = find_icon(desktop, before, panel, "scale-2-panel-with-icon")
            finally:
                app.terminate()
                app.wait(timeout=15)
        expect(box[2] >= width * 1.7 and box[3] >= height * 1.7,
               "the icon is twice as big at scale 2 (%dx%d, was %dx%d)" % (box[2], box[3], width, height))

    checks.run("%s: the item is exported (title, menu, pixmaps, tooltip); the host draws it" % s.host,
               exported_to_host)
    checks.run("%s: the exported layout: marks, hint entries, shortcuts, check marks" % s.host, exported_layout)
    checks.run("%s: the host's menu shows the hints dimmed, each on a line of its own" % s.host,
               host_menu_shows_hints)
    checks.run("%s: the host's menu starts keep-awake with our pid; icon and tooltip change" % s.host,
               host_menu_starts_keep_awake)
    checks.run("%s: killing the child turns keep-awake off on screen" % s.host, killed_child_turns_off)
    checks.run("%s: a preset's countdown moves while the host's menu is open" % s.host, countdown_moves_in_host_menu)
    checks.run("%s: hints off removes the hint entries, hints on brings them back" % s.host,
               hints_off_removes_hint_entries)
    checks.run("%s: a left click opens a menu" % s.host, left_click_opens_a_menu)
    checks.run("%s: the quit entry ends the program" % s.host, quit_entry)
    checks.run("%s: without icon files the host shows the drawn glyph" % s.host, glyph_for_host)
    checks.run("%s: the icon is twice as big at scale 2" % s.host, icon_at_scale_two)
