"""A private headless desktop for the program: Xvfb, a session bus, openbox and a tray
(trayer, an XEmbed tray; xfce4-panel with only its status tray, a GTK StatusNotifierItem
host; or lxqt-panel with only its status notifier, a Qt one), with HOME and the XDG folders in a folder of its own. Everything it starts is
stopped again by stop(), and dies with this process if it is killed.

Standard library only; run with the system's /usr/bin/python3."""

import ctypes
import os
import select
import shutil
import signal
import subprocess
import time

PR_SET_PDEATHSIG = 1
_libc = ctypes.CDLL(None, use_errno=True)


def _die_with_parent():
    # In the child, before exec: a killed test run must not leave a desktop behind.
    _libc.prctl(PR_SET_PDEATHSIG, signal.SIGTERM)


def wait_for(predicate, timeout, interval=0.05, what="condition"):
    """Polls until predicate() is truthy; returns its value or raises TimeoutError."""
    end = time.monotonic() + timeout
    while True:
        value = predicate()
        if value:
            return value
        if time.monotonic() >= end:
            raise TimeoutError("timed out waiting for " + what)
        time.sleep(interval)


class Image:
    """An RGB screenshot (or a part of one) as plain bytes."""

    def __init__(self, width, height, data):
        self.width, self.height, self.data = width, height, data

    @staticmethod
    def load(path):
        ppm = subprocess.run(["/usr/bin/convert", path, "-depth", "8", "ppm:-"], check=True,
                             stdout=subprocess.PIPE).stdout
        # P6 header: magic, width, height, maxval, each separated by whitespace.
        fields, pos = [], 0
        while len(fields) < 4:
            while ppm[pos:pos + 1].isspace():
                pos += 1
            start = pos
            while not ppm[pos:pos + 1].isspace():
                pos += 1
            fields.append(ppm[start:pos])
        pos += 1
        width, height = int(fields[1]), int(fields[2])
        return Image(width, height, ppm[pos:pos + width * height * 3])

    def pixel(self, x, y):
        i = (y * self.width + x) * 3
        return tuple(self.data[i:i + 3])

    def crop(self, x, y, w, h):
        x, y = max(0, x), max(0, y)
        w, h = min(w, self.width - x), min(h, self.height - y)
        rows = [self.data[((y + r) * self.width + x) * 3:((y + r) * self.width + x + w) * 3] for r in range(h)]
        return Image(w, h, b"".join(rows))

    def ink_box(self, background=None, tolerance=40):
        """Bounding box (x0, y0, x1, y1) of pixels that differ from the background colour
        (by default the top-left corner's), or None."""
        bg = background or self.pixel(0, 0)
        xs, ys = [], []
        for y in range(self.height):
            for x in range(self.width):
                p = self.pixel(x, y)
                if sum(abs(p[i] - bg[i]) for i in range(3)) > tolerance:
                    xs.append(x)
                    ys.append(y)
        if not xs:
            return None
        return min(xs), min(ys), max(xs), max(ys)

    def diff_box(self, other, tolerance=30):
        """Bounding box of the pixels where two images of one size differ, or None."""
        assert (self.width, self.height) == (other.width, other.height)
        xs, ys = [], []
        a, b = self.data, other.data
        for y in range(self.height):
            row = y * self.width * 3
            if a[row:row + self.width * 3] == b[row:row + self.width * 3]:
                continue
            for x in range(self.width):
                i = row + x * 3
                if abs(a[i] - b[i]) + abs(a[i + 1] - b[i + 1]) + abs(a[i + 2] - b[i + 2]) > tolerance:
                    xs.append(x)
                    ys.append(y)
        if not xs:
            return None
        return min(xs), min(ys), max(xs), max(ys)


class Window:
    def __init__(self, wid, x, y, width, height):
        self.id, self.x, self.y, self.width, self.height = wid, x, y, width, height

    def __repr__(self):
        return "Window(%s %dx%d+%d+%d)" % (self.id, self.width, self.height, self.x, self.y)

    @property
    def centre(self):
        return self.x + self.width // 2, self.y + self.height // 2


class Desktop:
    def __init__(self, workdir, host="xembed", size=(1024, 768), log=print, scale=1, lang="C.UTF-8"):
        self.workdir = os.path.abspath(workdir)
        self.host = host
        # Device pixels per logical pixel for everything on the desktop (GDK_SCALE, QT_SCALE_FACTOR).
        self.scale = scale
        # The desktop's locale: under a right-to-left one the hosts mirror what they draw.
        self.lang = lang
        self.size = size
        self.log = log
        self.procs = []  # (name, Popen), in start order
        self.env = {}

    # ---- start and stop ----

    def start(self):
        try:
            self._start()
        except BaseException:
            self.stop()
            raise
        return self

    def _start(self):
        home = os.path.join(self.workdir, "home")
        if os.path.exists(home):
            shutil.rmtree(home)
        dirs = {
            "HOME": home,
            "XDG_CONFIG_HOME": os.path.join(home, ".config"),
            "XDG_DATA_HOME": os.path.join(home, ".local", "share"),
            "XDG_CACHE_HOME": os.path.join(home, ".cache"),
            "XDG_STATE_HOME": os.path.join(home, ".local", "state"),
            "XDG_RUNTIME_DIR": os.path.join(self.workdir, "run"),
            "XDG_CONFIG_DIRS": os.path.join(self.workdir, "etc-xdg"),
        }
        for d in dirs.values():
            os.makedirs(d, exist_ok=True)
        os.chmod(dirs["XDG_RUNTIME_DIR"], 0o700)
        self.env = dict(dirs)
        self.env.update({
            "PATH": os.environ.get("PATH", "/usr/bin:/bin"),
            "LANG": self.lang,
            "TMPDIR": self.workdir,
            # GTK would otherwise look for the accessibility bus and start it.
            "NO_AT_BRIDGE": "1",
            "GDK_BACKEND": "x11",
            "XDG_SESSION_TYPE": "x11",
        })
        if self.scale != 1:
            self.env.update({"GDK_SCALE": str(self.scale), "QT_SCALE_FACTOR": str(self.scale)})
        for name in ("ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"):
            if name in os.environ:
                self.env[name] = os.environ[name]

        # Xvfb picks a free display itself and tells us which.
        r, w = os.pipe()
        xvfb = self._spawn("Xvfb", ["Xvfb", "-displayfd", str(w), "-noreset", "-nolisten", "tcp",
                                    "-screen", "0", "%dx%dx24" % self.size], pass_fds=(w,))
        os.close(w)
        number = b""
        end = time.monotonic() + 15
        while not number.endswith(b"\n"):
            ready, _, _ = select.select([r], [], [], max(0.0, end - time.monotonic()))
            if not ready:
                raise TimeoutError("Xvfb did not start")
            chunk = os.read(r, 64)
            if not chunk:
                raise RuntimeError("Xvfb ended: exit %s" % xvfb.poll())
            number += chunk
        os.close(r)
        self.env["DISPLAY"] = ":" + number.decode().strip()

        # A private session bus; services it starts (xfconfd) see our folders.
        bus = self._spawn("dbus-daemon", ["dbus-daemon", "--session", "--nofork", "--print-address=1"],
                          stdout=subprocess.PIPE)
        line = bus.stdout.readline().decode().strip()
        if not line:
            raise RuntimeError("dbus-daemon did not start")
        self.env["DBUS_SESSION_BUS_ADDRESS"] = line

        self._spawn("openbox", ["openbox", "--sm-disable"])
        wait_for(lambda: self._root_has("_NET_SUPPORTING_WM_CHECK"), 15, what="openbox")

        if self.host == "xembed":
            self._spawn("trayer", ["trayer", "--edge", "top", "--align", "right", "--widthtype", "request",
                                   "--height", str(24 * self.scale), "--SetDockType", "true", "--transparent", "false",
                                   "--tint", "0xd8d8d8"])
            wait_for(lambda: self.selection_owned("_NET_SYSTEM_TRAY_S0"), 15, what="the XEmbed tray")
        elif self.host == "sni":
            self._write_panel_config()
            self._spawn("xfce4-panel", ["xfce4-panel", "--disable-wm-check"])
            wait_for(self.sni_host_ready, 30, what="the StatusNotifierItem host")
        elif self.host == "lxqt":
            self.write_lxqt_panel_config()
            self._spawn("lxqt-panel", ["lxqt-panel"])
            wait_for(self.sni_host_ready, 30, what="the StatusNotifierItem host")
        elif self.host != "none":
            raise ValueError(self.host)
        return self

    def stop(self):
        for name, proc in reversed(self.procs):
            if proc.poll() is None:
                try:
                    os.killpg(proc.pid, signal.SIGTERM)
                except ProcessLookupError:
                    pass
        for name, proc in reversed(self.procs):
            try:
                proc.wait(timeout=5)
            except subprocess.TimeoutExpired:
                try:
                    os.killpg(proc.pid, signal.SIGKILL)
                except ProcessLookupError:
                    pass
                proc.wait()
            for stream in (proc.stdout, proc.stderr):
                if stream:
                    stream.close()
        self.procs = []

    def __enter__(self):
        return self.start()

    def __exit__(self, *exc):
        self.stop()

    def spawn(self, name, argv, **kw):
        """Starts a process of the desktop's session; stopped with the desktop."""
        return self._spawn(name, argv, **kw)

    def log_tail(self, name, lines=20):
        """The last lines a process of the session started as `name` wrote."""
        try:
            with open(os.path.join(self.workdir, name + ".log"), "rb") as f:
                return b"".join(f.readlines()[-lines:]).decode(errors="replace")
        except FileNotFoundError:
            return ""

    def _spawn(self, name, argv, stdout=None, pass_fds=()):
        log = open(os.path.join(self.workdir, name + ".log"), "ab")
        proc = subprocess.Popen(argv, env=self.env, stdin=subprocess.DEVNULL, stdout=stdout or log, stderr=log,
                                pass_fds=pass_fds, start_new_session=True, preexec_fn=_die_with_parent)
        log.close()
        self.procs.append((name, proc))
        return proc

    def kill_x(self):
        """Ends the X server, as the end of a session does."""
        for name, proc in self.procs:
            if name == "Xvfb":
                proc.terminate()
                proc.wait(timeout=10)

    # ---- looking ----

    def run(self, argv, check=True):
        return subprocess.run(argv, env=self.env, check=check, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                              timeout=30).stdout.decode()

    def _root_has(self, prop):
        out = subprocess.run(["xprop", "-root", prop], env=self.env, stdout=subprocess.PIPE,
                             stderr=subprocess.DEVNULL).stdout.decode()
        return "window id" in out

    def selection_owned(self, selection):
        x11 = ctypes.CDLL("libX11.so.6")
        x11.XOpenDisplay.restype = ctypes.c_void_p
        x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
        x11.XInternAtom.restype = ctypes.c_ulong
        x11.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
        x11.XGetSelectionOwner.restype = ctypes.c_ulong
        x11.XGetSelectionOwner.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
        x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
        display = x11.XOpenDisplay(self.env["DISPLAY"].encode())
        if not display:
            return False
        try:
            return x11.XGetSelectionOwner(display, x11.XInternAtom(display, selection.encode(), 0)) != 0
        finally:
            x11.XCloseDisplay(display)

    def bus_call(self, dest, path, method, *args):
        cmd = ["dbus-send", "--session", "--print-reply", "--dest=" + dest, path, method] + list(args)
        proc = subprocess.run(cmd, env=self.env, stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=10)
        return proc.stdout.decode() if proc.returncode == 0 else None

    def sni_host_ready(self):
        out = self.bus_call("org.kde.StatusNotifierWatcher", "/StatusNotifierWatcher",
                            "org.freedesktop.DBus.Properties.Get", "string:org.kde.StatusNotifierWatcher",
                            "string:IsStatusNotifierHostRegistered")
        return out is not None and "boolean true" in out

    def sni_items(self):
        out = self.bus_call("org.kde.StatusNotifierWatcher", "/StatusNotifierWatcher",
                            "org.freedesktop.DBus.Properties.Get", "string:org.kde.StatusNotifierWatcher",
                            "string:RegisteredStatusNotifierItems") or ""
        return [line.split('"')[1] for line in out.splitlines() if line.strip().startswith('string "')]

    def windows(self, pid=None, classname=None):
        """Mapped windows, by the owning process's pid or by class name."""
        argv = ["xdotool", "search", "--onlyvisible"]
        argv += ["--pid", str(pid)] if pid is not None else ["--classname", classname]
        out = subprocess.run(argv, env=self.env, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL).stdout.decode()
        found = []
        for wid in out.split():
            info = subprocess.run(["xwininfo", "-id", wid], env=self.env, stdout=subprocess.PIPE,
                                  stderr=subprocess.DEVNULL).stdout.decode()
            fields = {}
            for line in info.splitlines():
                if ":" in line:
                    k, v = line.split(":", 1)
                    fields[k.strip()] = v.strip()
            if fields.get("Map State") != "IsViewable":
                continue
            try:
                found.append(Window(wid, int(fields["Absolute upper-left X"]), int(fields["Absolute upper-left Y"]),
                                    int(fields["Width"]), int(fields["Height"])))
            except (KeyError, ValueError):
                continue
        return found

    def screenshot(self, path):
        subprocess.run(["import", "-window", "root", path], env=self.env, check=True, timeout=30,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        return Image.load(path)

    # ---- acting ----

    def click(self, x, y, button=1):
        self.run(["xdotool", "mousemove", "--sync", str(x), str(y), "click", str(button)])

    def key(self, *keys):
        for k in keys:
            self.run(["xdotool", "key", k])
            time.sleep(0.08)

    def park_mouse(self):
        """Moves the pointer where it highlights nothing."""
        x, y = 5, self.size[1] - 5
        # A --sync move to where the pointer already is waits for a motion that never comes.
        if self.run(["xdotool", "getmouselocation", "--shell"]).startswith("X=%d\nY=%d\n" % (x, y)):
            return
        self.run(["xdotool", "mousemove", "--sync", str(x), str(y)])

    def _write_panel_config(self):
        # One panel along the top with the status tray as its only plugin.
        folder = os.path.join(self.env["XDG_CONFIG_HOME"], "xfce4", "xfconf", "xfce-perchannel-xml")
        os.makedirs(folder, exist_ok=True)
        with open(os.path.join(folder, "xfce4-panel.xml"), "w") as f:
            f.write("""<?xml version="1.0" encoding="UTF-8"?>
<channel name="xfce4-panel" version="1.0">
  <property name="configver" type="int" value="2"/>
  <property name="panels" type="array">
    <value type="int" value="1"/>
    <property name="panel-1" type="empty">
      <property name="position" type="string" value="p=6;x=0;y=0"/>
      <property name="length" type="uint" value="100"/>
      <property name="position-locked" type="bool" value="true"/>
      <property name="size" type="uint" value="26"/>
      <property name="plugin-ids" type="array">
        <value type="int" value="1"/>
      </property>
    </property>
  </property>
  <property name="plugins" type="empty">
    <property name="plugin-1" type="string" value="systray"/>
  </property>
</channel>
""")

    def write_lxqt_panel_config(self):
        # One panel along the top with the status notifier as its only plugin.
        folder = os.path.join(self.env["XDG_CONFIG_HOME"], "lxqt")
        os.makedirs(folder, exist_ok=True)
        with open(os.path.join(folder, "panel.conf"), "w") as f:
            f.write("""[General]
__userfile__=true
panels=panel1

[panel1]
plugins=statusnotifier
position=Top
alignment=1
panelSize=28
iconSize=22
width=100
width-percent=true
desktop=0

[statusnotifier]
alignment=Right
type=statusnotifier
""")
