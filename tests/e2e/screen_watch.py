"""When something is painted on a headless X screen, learnt from the server's DAMAGE events
on the root window (nothing is polled), and clicks and keys sent through XTEST on the same
connection, so that a click and what it paints are timed on one clock.

Measurement only; needs python3-xlib (Debian's /usr/bin/python3)."""

import array
import collections
import select
import time

from Xlib import X, display
from Xlib.ext import damage, xtest  # noqa: F401  (loads the extensions' methods)
from Xlib import XK


class Region:
    def __init__(self, x, y, width, height):
        self.x, self.y, self.width, self.height = x, y, width, height

    def meets(self, area):
        return (area.x < self.x + self.width and self.x < area.x + area.width and
                area.y < self.y + self.height and self.y < area.y + area.height)


class Screen:
    def __init__(self, name):
        self.display = display.Display(name)
        self.root = self.display.screen().root
        self.size = (self.display.screen().width_in_pixels, self.display.screen().height_in_pixels)
        self.display.damage_query_version()
        self.damage = self.root.damage_create(damage.DamageReportRawRectangles)
        self.display.sync()
        self.drain()

    def close(self):
        self.display.damage_destroy(self.damage)
        self.display.close()

    # ---- pixels ----

    def pixels(self, region):
        """The region's pixel values (32-bit words), row by row."""
        image = self.root.get_image(region.x, region.y, region.width, region.height, X.ZPixmap, 0xFFFFFFFF)
        values = array.array("I")
        values.frombytes(image.data)
        return values

    def palette(self, region):
        return set(self.pixels(region))

    def new_ink(self, region, palette):
        """Pixels of colours that `palette` lacks: how many, of how many colours, and their box."""
        values = self.pixels(region)
        counts = collections.Counter(values)
        fresh = {v for v in counts if v not in palette}
        if not fresh:
            return 0, 0, None
        xs, ys = [], []
        for i, v in enumerate(values):
            if v in fresh:
                xs.append(i % region.width)
                ys.append(i // region.width)
        box = (region.x + min(xs), region.y + min(ys), max(xs) - min(xs) + 1, max(ys) - min(ys) + 1)
        return sum(counts[v] for v in fresh), len(fresh), box

    # ---- events ----

    def drain(self):
        while self.display.pending_events():
            self.display.next_event()

    def when(self, event):
        """When the server reported the damage, on time.monotonic()'s clock: the server's
        timestamps are CLOCK_MONOTONIC in milliseconds (32 bits), as this clock is. So the
        time is that of the paint, however late this process reads it."""
        now = time.monotonic()
        ago = ((int(now * 1000) & 0xFFFFFFFF) - event.timestamp) & 0xFFFFFFFF
        return now - ago / 1000.0 if ago < 10000 else now

    def damaged(self, region, deadline):
        """Waits for damage that meets `region`; when it was painted, or None at the deadline."""
        while True:
            while self.display.pending_events():
                event = self.display.next_event()
                if getattr(event, "area", None) is not None and region.meets(event.area):
                    return self.when(event)
            left = deadline - time.monotonic()
            if left <= 0:
                return None
            select.select([self.display.fileno()], [], [], left)

    def latest(self, region, since):
        """The latest paint in `region` among the damage that has arrived, or `since`."""
        self.display.sync()
        while self.display.pending_events():
            event = self.display.next_event()
            if getattr(event, "area", None) is not None and region.meets(event.area):
                since = max(since, self.when(event))
        return since

    def wait_ink(self, region, palette, timeout, min_pixels=30, min_colours=1):
        """The time the region first shows at least `min_pixels` pixels of at least
        `min_colours` colours not in `palette` (what was there before), and their box;
        (None, None) at the timeout. Checked after each damage, so the time is that of the
        paint that completed it."""
        deadline = time.monotonic() + timeout
        while True:
            when = self.damaged(region, deadline)
            if when is None:
                return None, None
            when = self.latest(region, when)
            count, colours, box = self.new_ink(region, palette)
            if count >= min_pixels and colours >= min_colours:
                return when, box

    def wait_quiet(self, region, quiet=0.3, timeout=5.0):
        """Until nothing has been painted in the region for `quiet` seconds."""
        end = time.monotonic() + timeout
        while time.monotonic() < end:
            if self.damaged(region, min(end, time.monotonic() + quiet)) is None:
                return True
        return False

    # ---- input ----

    def move(self, x, y):
        xtest.fake_input(self.display, X.MotionNotify, x=x, y=y)
        self.display.sync()

    def click(self, x, y, button=1):
        """Moves there, then presses and releases; the time of the press."""
        self.move(x, y)
        time.sleep(0.05)
        self.drain()
        when = time.monotonic()
        xtest.fake_input(self.display, X.ButtonPress, button)
        self.display.sync()
        xtest.fake_input(self.display, X.ButtonRelease, button)
        self.display.sync()
        return when

    def key(self, name):
        code = self.display.keysym_to_keycode(XK.string_to_keysym(name))
        xtest.fake_input(self.display, X.KeyPress, code)
        xtest.fake_input(self.display, X.KeyRelease, code)
        self.display.sync()
