"""The Debian package installed into a throwaway root as a user installs it, used, and removed.

  install_deb.py --deb FILE --out DIR

The test moves into a mount namespace of its own and lays an overlay over / whose changes go to
a tmpfs that vanishes with the namespace; it gives that root an empty /run and /tmp and changes
root into it. Nothing of the machine changes. There, with a system bus, polkitd and
systemd-logind of its own (already running, as on a real system):

- `apt-get install ./zanbaruq_*.deb`: polkitd knows the sleep keeper's actions, and the system
  bus starts the installed keeper on a call;
- the installed program on a headless desktop (Xvfb, openbox, the trayer XEmbed tray): its icon
  appears in the tray; keep-awake chosen in its menu runs the installed caffeinate, which holds
  systemd-logind's sleep inhibitor, and the icon turns to the "on" picture;
- lid-closed mode chosen in its menu has the keeper switch the setting on (the program runs as
  root, whom polkit never asks), and however the program then ends (SIGTERM, SIGHUP, SIGKILL,
  its X server or its session bus gone) the keeper switches it off within a second or two;
- launch at login chosen in its menu writes the user's autostart entry, which names the installed
  program in TryExec, passes desktop-file-validate and is read by GLib as a program to start;
- `apt-get remove` switches off a sleep-disable setting left on (the drop-ins in /run and an old
  one in /etc), and polkitd forgets the action; the autostart entry, the user's file, is left,
  and GLib's reader (through which GNOME's session manager reads autostart entries) skips it
  now that the program its TryExec names is gone;
- after `dpkg --purge` nothing of the package is left: no entry of the overlay's upper layer
  names the package, is one of its files, or was added to or taken from a place the package
  owns or writes (its folders, the drop-in folders, the lock, autostart, the caches its
  triggers rebuild), and no file outside the package manager's records holds its name. What
  the package manager and its hooks record elsewhere depends on the machine's history, and is
  only listed.

Needs root and the right to make a mount namespace. Screenshots and logs stay in --out. Prints
one line per check and a closing "N passed, N failed"."""

import argparse
import configparser
import os
import re
import shutil
import signal
import stat
import subprocess
import sys
import tempfile
import time
import traceback

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from desktop import Desktop, wait_for  # noqa: E402
from private_buses import SystemServices, logind_conf  # noqa: E402

PACKAGE = "zanbaruq"
PROGRAM = "/usr/bin/zanbaruq"
TOOL_DIR = "/usr/libexec/zanbaruq"
ACTIONS = ["org.zanbaruq.disable-sleep", "org.zanbaruq.allow-sleep"]
ACTIONS_FILE = "org.zanbaruq.sleep-keeper.policy"
KEEPER = "org.zanbaruq.SleepKeeper"
ACTIONS_DIR = "/usr/share/polkit-1/actions"
KEEP_AWAKE_ARGS = ["-d", "-i", "-m", "-s", "-u", "-w"]
DROP_INS = ["/run/systemd/logind.conf.d/zanbaruq.conf", "/run/systemd/sleep.conf.d/zanbaruq.conf"]
OLD_DROP_IN = "/etc/systemd/logind.conf.d/zanbaruq.conf"
PMSET_LOCK = "/run/zanbaruq-pmset.lock"

# The package manager's own records and logs (apt's hooks included: PackageKit's records its
# first apt run), and fontconfig's cache, which the program (run as root here) may refresh.
# They are not read for our name: dpkg's records keep it by design.
BOOKKEEPING = re.compile(r"^(var/lib/dpkg|var/lib/apt|var/cache/apt|var/cache/debconf|var/log|var/cache/fontconfig"
                         r"|var/lib/PackageKit|var/cache/PackageKit)(/|$)")

# Places the package writes besides its own files (relative to /): anything added there or taken
# from there is ours, whatever its name. The caches that triggers rebuild there are judged by
# what they hold.
WRITES = ["run/systemd/logind.conf.d", "run/systemd/sleep.conf.d", "etc/systemd/logind.conf.d",
          "etc/systemd/sleep.conf.d", PMSET_LOCK.lstrip("/"), "etc/xdg/autostart", ACTIONS_DIR.lstrip("/"),
          "usr/share/applications", "usr/share/icons/hicolor", "usr/share/metainfo", "usr/share/man/man1"]
CACHE = re.compile(r"\.cache$")


def log(message):
    print(message, flush=True)


def run(*argv, check=True, env=None):
    result = subprocess.run(argv, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, env=env,
                            stdin=subprocess.DEVNULL, timeout=600)
    if check and result.returncode != 0:
        raise AssertionError("%s: exit %d\n%s" % (" ".join(argv), result.returncode, result.stdout))
    return result


def expect(condition, message):
    if not condition:
        raise AssertionError(message)


# ---- the throwaway root ----

def enter_throwaway_root(scratch, out):
    """Overlay over /, fresh /run and /tmp, the real /dev, /proc and /sys, and --out kept on
    disk; changes root into it. Returns descriptors of the overlay's upper layer and of the root
    as it was (its lower layer)."""
    run("mount", "--make-rprivate", "/")
    run("mount", "-t", "tmpfs", "-o", "mode=0755", "tmpfs", scratch)
    upper, work, root = (os.path.join(scratch, name) for name in ("upper", "work", "root"))
    for folder in (upper, work, root):
        os.mkdir(folder)
    run("mount", "-t", "overlay", "overlay", "-o", "lowerdir=/,upperdir=%s,workdir=%s" % (upper, work), root)
    run("mount", "--rbind", "/dev", root + "/dev")
    run("mount", "-t", "proc", "proc", root + "/proc")
    run("mount", "--rbind", "/sys", root + "/sys")
    run("mount", "-t", "tmpfs", "-o", "mode=0755", "tmpfs", root + "/run")
    run("mount", "-t", "tmpfs", "-o", "mode=1777", "tmpfs", root + "/tmp")
    os.makedirs(root + out, exist_ok=True)  # under the new /tmp, say
    run("mount", "--bind", out, root + out)
    upper_fd = os.open(upper, os.O_RDONLY | os.O_DIRECTORY)
    lower_fd = os.open("/", os.O_RDONLY | os.O_DIRECTORY)
    os.chroot(root)
    os.chdir("/")
    return upper_fd, lower_fd


def layer_entries(upper_fd):
    """Every entry of the overlay's upper layer: relative path -> kind."""
    top = "/proc/self/fd/%d" % upper_fd
    found = {}
    for folder, dirs, files in os.walk(top):
        for name in dirs + files:
            path = os.path.join(folder, name)
            info = os.lstat(path)
            if stat.S_ISCHR(info.st_mode) and info.st_rdev == 0:
                kind = "removed"  # a whiteout: a file of the root was deleted
            elif stat.S_ISDIR(info.st_mode):
                kind = "folder"
            else:
                kind = "file"
            found[os.path.relpath(path, top)] = kind
    return found


class System(SystemServices):
    """The root's own system bus, polkitd and systemd-logind, as on a booted system; the bus has
    the system's configuration, so that it starts the installed keeper. logind acts on nothing:
    no keys, lid, idle or terminals of the machine."""

    def __init__(self, out):
        super().__init__(out, logind_conf("ignore"), system_conf=True)

    def inhibitors(self):
        """(what, who, mode, pid) of each lock systemd-logind holds."""
        return [(str(i[0]), str(i[1]), str(i[3]), int(i[5])) for i in self.manager.ListInhibitors()]


def polkit_knows(action):
    return run("pkaction", "--action-id", action, check=False).returncode == 0


# The application search of GLib (what GNOME's and others' app menus use): the desktop ids found
# for each term, one line per term.
SEARCH = """
import sys
from gi.repository import Gio
for term in sys.argv[1:]:
    print(" ".join(i for group in Gio.DesktopAppInfo.search(term) for i in group))
"""


# Whether GLib's reader of desktop entries takes the file as a program to start: a constructor
# that returns NULL raises TypeError.
READS_ENTRY = """
import sys
from gi.repository import Gio
try:
    Gio.DesktopAppInfo.new_from_filename(sys.argv[1])
    print("starts")
except TypeError:
    print("skipped")
"""


def entry_key(path, key):
    """A key of a desktop entry's [Desktop Entry] group, None when it is not there."""
    entry = configparser.ConfigParser(interpolation=None)
    entry.optionxform = str
    entry.read(path, encoding="utf-8")
    return entry.get("Desktop Entry", key, fallback=None)


def glib_reads(path):
    return subprocess.run(["/usr/bin/python3", "-c", READS_ENTRY, path], env={"PATH": "/usr/bin:/bin"}, check=True,
                          text=True, stdout=subprocess.PIPE, timeout=60).stdout.strip()


def children(pid):
    """(pid, executable, arguments) of each child of pid."""
    found = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open("/proc/%s/stat" % entry) as f:
                parent = int(f.read().rsplit(")", 1)[1].split()[1])
            if parent != pid:
                continue
            exe = os.readlink("/proc/%s/exe" % entry)
            with open("/proc/%s/cmdline" % entry, "rb") as f:
                args = [a.decode() for a in f.read().split(b"\0")[:-1]]
        except (FileNotFoundError, ProcessLookupError, PermissionError):
            continue
        found.append((int(entry), exe, args))
    return found


def warm_pixels(image):
    """How many pixels of the picture are the warm orange of the "on" cup."""
    count = 0
    for y in range(image.height):
        for x in range(image.width):
            r, g, b = image.pixel(x, y)
            count += r > 190 and 100 < g < 200 and b < 120 and r - b > 100
    return count


# ---- the steps ----

class Run:
    def __init__(self, args, upper_fd, lower_fd):
        self.args, self.upper_fd, self.lower_fd = args, upper_fd, lower_fd
        self.passed, self.failed = 0, 0
        self.env = dict(os.environ, DEBIAN_FRONTEND="noninteractive", LC_ALL="C.UTF-8")
        self.system = None
        self.desktop = None
        self.app = None
        self.shots = 0

    def check(self, name, fn):
        start = time.monotonic()
        try:
            fn()
            self.passed += 1
            log("PASS %s (%.1f s)" % (name, time.monotonic() - start))
            return True
        except Exception:
            self.failed += 1
            log("FAIL %s" % name)
            traceback.print_exc()
            sys.stdout.flush()
            return False

    def prepare(self):
        # man-db would index every manual page at each install; nothing here reads them.
        if os.path.exists("/var/lib/man-db/auto-update"):
            os.remove("/var/lib/man-db/auto-update")
        os.makedirs(os.path.dirname(OLD_DROP_IN), exist_ok=True)
        self.system = System(self.args.out)
        self.before = layer_entries(self.upper_fd)

    def install(self):
        expect(not os.path.exists(PROGRAM), PROGRAM + " is there before the package")
        run("apt-get", "install", "-y", "--no-install-recommends", self.args.deb, env=self.env)
        status = run("dpkg-query", "-W", "-f=${db:Status-Status}", PACKAGE).stdout
        expect(status == "installed", "dpkg says " + status)
        self.files = [f.lstrip("/") for f in run("dpkg-query", "-L", PACKAGE).stdout.split("\n") if f.strip("/.")]

    def polkit_knows_the_actions(self):
        expect(os.path.isfile(os.path.join(ACTIONS_DIR, ACTIONS_FILE)), "the actions are in " + ACTIONS_DIR)
        for action in ACTIONS:
            wait_for(lambda: polkit_knows(action), 15, what="polkitd to read " + action)
        # the bus starts the installed keeper as root on the first call (an introspection)
        run("dbus-send", "--system", "--print-reply", "--dest=" + KEEPER, "/org/zanbaruq/SleepKeeper",
            "org.freedesktop.DBus.Introspectable.Introspect")
        pid = int(run("dbus-send", "--system", "--print-reply=literal", "--dest=org.freedesktop.DBus",
                      "/org/freedesktop/DBus", "org.freedesktop.DBus.GetConnectionUnixProcessID",
                      "string:" + KEEPER).stdout.split()[-1])
        expect(os.readlink("/proc/%d/exe" % pid) == TOOL_DIR + "/sleep-keeper", "the keeper runs from " + TOOL_DIR)

    def app_menu_finds_it(self):
        # (desktop language, words typed into the app menu's search)
        cases = [("C", ["sleep", "awake", "keep awake"]),
                 ("ar", ["نوم", "النوم", "مستيقظ", "سهر", "زنبروق", "sleep", "awake"])]
        home = tempfile.mkdtemp(prefix="search-home-")
        try:
            for language, terms in cases:
                env = {"PATH": "/usr/bin:/bin", "HOME": home, "LANG": "C.UTF-8", "LANGUAGE": language}
                found = subprocess.run(["/usr/bin/python3", "-c", SEARCH, *terms], env=env, check=True, text=True,
                                       stdout=subprocess.PIPE, timeout=60).stdout.split("\n")
                missed = [t for t, ids in zip(terms, found) if PACKAGE + ".desktop" not in ids.split()]
                expect(not missed, "under LANGUAGE=%s the app search misses it for %s" % (language, missed))
        finally:
            shutil.rmtree(home)

    def shot(self, label):
        self.shots += 1
        return self.desktop.screenshot(os.path.join(self.args.out, "%02d-%s.png" % (self.shots, label)))

    def icon_window(self):
        found = [w for w in self.desktop.windows(classname="zanbaruq") if w.height < 64]
        return found[0] if found else None

    def icon_image(self, label):
        window = wait_for(self.icon_window, 5, what="the tray icon")
        return self.shot(label).crop(window.x, window.y, window.width, window.height)

    def icon_appears(self):
        # The desktop's session (HOME, XDG folders, logs) is kept with the screenshots.
        self.desktop = Desktop(os.path.join(self.args.out, "desktop"), host="xembed", log=log).start()
        self.app = self.desktop.spawn("zanbaruq", [PROGRAM])
        wait_for(self.icon_window, 20, what="the tray icon")
        # The idle picture: something is drawn (the tray may show the window a moment before its
        # picture), and it is not the warm "on" cup.
        icon = wait_for(lambda: [i for i in [self.icon_image("icon-idle")] if i.ink_box()], 5,
                        what="the icon to be drawn")[0]
        expect(warm_pixels(icon) == 0, "the idle icon has no warm pixels")

    def choose_in_menu(self, *keys):
        """Opens the menu from the tray icon and types keys there; False when it did not open."""
        self.desktop.click(*self.icon_window().centre)
        try:
            wait_for(lambda: [w for w in self.desktop.windows(classname="zanbaruq") if w.height >= 64], 3,
                     what="the menu")
        except TimeoutError:
            self.desktop.key("Escape")
            return False
        self.desktop.key(*keys)
        return True

    def keep_awake_runs_the_installed_caffeinate(self):
        wait_for(lambda: self.choose_in_menu("ctrl+t"), 30, interval=0.5, what="keep-awake chosen in the menu")
        child = wait_for(lambda: [c for c in children(self.app.pid) if c[1] == TOOL_DIR + "/caffeinate"], 10,
                         what="the caffeinate child")[0]
        pid, _, args = child
        expect(args[1:] == KEEP_AWAKE_ARGS + [str(self.app.pid)], "caffeinate's arguments: %s" % args)
        wait_for(lambda: [i for i in self.system.inhibitors() if i[1] == "Zanbaruq" and i[3] == pid], 10,
                 what="caffeinate's inhibitor in systemd-logind")
        inhibitor = [i for i in self.system.inhibitors() if i[3] == pid][0]
        expect(set(inhibitor[0].split(":")) == {"idle", "sleep"} and inhibitor[2] == "block",
               "the inhibitor: %s" % (inhibitor,))
        # The "on" picture, read from the installed share/zanbaruq (the glyph that stands in for a
        # missing picture has no colour).
        wait_for(lambda: warm_pixels(self.icon_image("icon-on")) > 10, 5, what="the warm icon")

    def launch_at_login_names_the_program(self):
        self.autostart = os.path.join(self.desktop.env["XDG_CONFIG_HOME"], "autostart", PACKAGE + ".desktop")

        def choose_launch_at_login():
            if os.path.isfile(self.autostart):
                return True
            return self.choose_in_menu("Down", "Down", "Down", "Down", "Return") and wait_for(
                lambda: os.path.isfile(self.autostart), 5, what="the autostart entry")

        wait_for(choose_launch_at_login, 30, interval=0.5, what="launch at login switched on from the menu")
        expect(entry_key(self.autostart, "Exec") == PROGRAM and entry_key(self.autostart, "TryExec") == PROGRAM,
               "Exec and TryExec name %s:\n%s" % (PROGRAM, open(self.autostart).read()))
        run("desktop-file-validate", self.autostart)
        expect(glib_reads(self.autostart) == "starts", "GLib reads the entry as a program to start")

    def autostart_entry_skipped(self):
        expect(os.path.isfile(self.autostart), "the user's autostart entry is left to the user")
        expect(entry_key(self.autostart, "TryExec") == PROGRAM and not os.path.lexists(PROGRAM),
               "TryExec names the removed " + PROGRAM)
        expect(glib_reads(self.autostart) == "skipped", "GLib skips the entry of the removed program")

    def lid_mode_ends_with_it(self):
        def kill_session_bus():
            for name, proc in self.desktop.procs:
                if name == "dbus-daemon":
                    proc.kill()
        endings = [("SIGTERM", lambda: self.app.send_signal(signal.SIGTERM)),
                   ("SIGHUP", lambda: self.app.send_signal(signal.SIGHUP)),
                   ("SIGKILL", lambda: self.app.send_signal(signal.SIGKILL)),
                   ("its X server gone", lambda: self.desktop.kill_x()),
                   ("its session bus gone", kill_session_bus)]
        for what, end in endings:
            self.desktop = Desktop(os.path.join(self.args.out, "desktop-lid"), host="xembed", log=log).start()
            self.app = self.desktop.spawn("zanbaruq", [PROGRAM])
            wait_for(self.icon_window, 20, what="the tray icon")

            def choose_lid_mode():
                if all(os.path.isfile(p) for p in DROP_INS):
                    return True
                return self.choose_in_menu("Down", "Down", "Return") and wait_for(
                    lambda: all(os.path.isfile(p) for p in DROP_INS), 5, what="the drop-ins")

            wait_for(choose_lid_mode, 30, interval=0.5, what="lid-closed mode switched on from the menu")
            end()
            start = time.monotonic()
            wait_for(lambda: not any(os.path.lexists(p) for p in DROP_INS), 10,
                     what="sleep allowed again after the program's end by " + what)
            log("  sleep allowed again %.2f s after the program's end by %s" % (time.monotonic() - start, what))
            self.quit()

    def quit(self):
        if self.app and self.app.poll() is None:
            self.app.send_signal(signal.SIGTERM)
            self.app.wait(timeout=15)
        if self.desktop:
            self.desktop.stop()

    def setting_left_on(self):
        run(TOOL_DIR + "/pmset", "-a", "disablesleep", "1")
        with open(OLD_DROP_IN, "w") as f:
            f.write("[Login]\nHandleLidSwitch=ignore\n")
        for path in DROP_INS + [OLD_DROP_IN]:
            expect(os.path.isfile(path), path + " is there")
        expect(" SleepDisabled\t\t1\n" in run(TOOL_DIR + "/pmset", "-g").stdout, "pmset -g reports 1")

    def remove(self):
        files = run("dpkg-query", "-L", PACKAGE).stdout.split("\n")
        run("apt-get", "remove", "-y", PACKAGE, env=self.env)
        for path in DROP_INS + [OLD_DROP_IN, PMSET_LOCK]:
            expect(not os.path.lexists(path), path + " is still there")
        kept = [f for f in files if f and os.path.lexists(f) and not os.path.isdir(f)]
        expect(not kept, "files of the package are still there: %s" % kept)
        for action in ACTIONS:
            wait_for(lambda: not polkit_knows(action), 15, what="polkitd to forget " + action)

    def purge(self):
        run("dpkg", "--purge", PACKAGE, env=self.env)
        status = run("dpkg-query", "-W", "-f=${db:Status-Status}", PACKAGE, check=False)
        expect(status.returncode != 0 or status.stdout in ("", "not-installed"), "dpkg still knows it")

    def names_us(self, path):
        with open("/proc/self/fd/%d/%s" % (self.upper_fd, path), "rb") as f:
            return PACKAGE.encode() in f.read()

    def nothing_left_behind(self):
        problems, elsewhere = [], []
        ours = set(getattr(self, "files", []))
        for path, kind in sorted(layer_entries(self.upper_fd).items()):
            if self.before.get(path) == kind:
                continue
            had = os.path.lexists("/proc/self/fd/%d/%s" % (self.lower_fd, path))
            change = "removed" if kind == "removed" else "changed" if had else "new"
            in_place = any(path == place or path.startswith(place + "/") for place in WRITES)
            if kind == "folder" and had:
                continue  # a folder of the machine that a change below it copied up
            if PACKAGE in path or path in ours:
                problems.append("%s, of ours: /%s" % (change, path))
            elif kind == "file" and not BOOKKEEPING.match(path) and self.names_us(path):
                problems.append("%s, names the package: /%s" % (change, path))
            elif in_place and change != "changed" and not (kind == "file" and CACHE.search(path)):
                problems.append("%s in a place the package writes: /%s" % (change, path))
            elif not BOOKKEEPING.match(path):
                elsewhere.append("%s /%s" % (change, path))
        if elsewhere:
            log("  changed on the way, naming nothing of ours (caches, the machine's records): " + ", ".join(elsewhere))
        for folder in ("/run", "/tmp"):
            for top, dirs, names in os.walk(folder):
                if top == self.args.out or top.startswith(self.args.out + "/"):
                    dirs[:] = []
                    continue
                problems += ["left in %s: %s" % (folder, os.path.join(top, n)) for n in dirs + names if PACKAGE in n]
        expect(not problems, "left behind:\n  " + "\n  ".join(problems))

    def close(self):
        try:
            self.quit()
        finally:
            if self.system:
                self.system.close()


def inside(args):
    r = Run(args, *enter_throwaway_root(args.scratch, args.out))
    try:
        r.prepare()
        steps = [
            ("apt-get install ./%s" % os.path.basename(args.deb), r.install),
            ("polkitd reads the actions from %s; the system bus starts the installed keeper" % ACTIONS_DIR,
             r.polkit_knows_the_actions),
            ("the app menu's search finds it by sleep and awake, in English and Arabic", r.app_menu_finds_it),
            ("the installed program shows its icon in the tray", r.icon_appears),
            ("keep-awake runs the installed caffeinate, which holds logind's sleep inhibitor; the icon turns on",
             r.keep_awake_runs_the_installed_caffeinate),
            ("launch at login chosen in the menu writes an autostart entry naming the installed program",
             r.launch_at_login_names_the_program),
            ("lid-closed mode ends with the program, however it ends", lambda: (r.quit(), r.lid_mode_ends_with_it())),
            ("the program ends; a sleep-disable setting is left on", r.setting_left_on),
            ("apt-get remove: the setting is off, the files and the action are gone", r.remove),
            ("the autostart entry left behind is skipped by desktops: its TryExec names the removed program",
             r.autostart_entry_skipped),
            ("dpkg --purge", r.purge),
            ("nothing of the package is left behind", r.nothing_left_behind),
        ]
        for name, fn in steps:
            if not r.check(name, fn) and fn == r.install:
                break
    finally:
        r.close()
    log("%d passed, %d failed" % (r.passed, r.failed))
    return 1 if r.failed else 0


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--deb", required=True)
    parser.add_argument("--out", required=True)
    parser.add_argument("--inside", action="store_true", help=argparse.SUPPRESS)
    parser.add_argument("--scratch", help=argparse.SUPPRESS)
    args = parser.parse_args()
    args.deb, args.out = os.path.abspath(args.deb), os.path.abspath(args.out)
    if args.inside:
        return inside(args)

    if os.geteuid() != 0 or not shutil.which("unshare"):
        print("install_deb.py needs root and unshare", file=sys.stderr)
        return 1
    if os.path.exists(args.out):
        shutil.rmtree(args.out)
    os.makedirs(args.out)
    log("screenshots and logs: " + args.out)
    # The out folder is the one place of the machine the throwaway root sees as it is.
    deb = os.path.join(args.out, os.path.basename(args.deb))
    shutil.copy(args.deb, deb)
    scratch = tempfile.mkdtemp(prefix="zb-deb-root-")
    try:
        env = dict(os.environ, PYTHONDONTWRITEBYTECODE="1")
        return subprocess.run(["unshare", "--mount", "--propagation", "private", sys.executable, os.path.abspath(__file__),
                               "--inside", "--deb", deb, "--out", args.out, "--scratch", scratch],
                              env=env).returncode
    finally:
        os.rmdir(scratch)


if __name__ == "__main__":
    sys.exit(main())
