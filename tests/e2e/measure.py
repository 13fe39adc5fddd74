"""Figures of the program beside a peer, caffeine-indicator (Debian's keep-awake tray
program), on two headless desktops at once: trayer (an XEmbed tray) and xfce4-panel's status
tray (a StatusNotifierItem host). Printed, never judged.

Start-up figures come from rounds that interleave the two programs (each round flips their
order) on both desktops, then the same starts to the icon on the StatusNotifierItem desktop
with a settings service (xsettingsd) giving the font, as a desktop session has; each figure
is the median over the rounds. Then phases of
--seconds each: both programs idle side by side, ours idle with keep-awake on, and ours
counting down side by side with the floor (a bare GTK tray program relabelling one entry
once a second) on each desktop, and on LXQt's panel (a Qt host, which says when its menu
closes). Idle also with the fullscreen and media conditions on, and with a program list (read
from the preference file at the start). On the XEmbed tray a second floor holds as much more
memory as ours holds than the floor (--hold-mb): on some machines a wake-up costs more the bigger the process. Last on
that tray, the floor with the kinds of entries ours has (--rich-menu: a checked entry with an
emoji, a submenu) shows what any GTK 3 tray program holds before and after its menu is first
drawn, and what it then costs per tick beside the bare floor.

"Painted" is when the X server has drawn the new pixels (DAMAGE events on the root window,
checked against what was there before); a click is sent through XTEST on the same
connection, so both ends are on one clock. CPU is the whole process: all its threads'
run time from /proc/PID/task/*/schedstat (a thread that ended before the reading is not
counted; children are not counted). Wake-ups are the times a thread was put on a CPU.

  measure.py --app BIN --tools DIR --fake FAKE_TOOL --floor FLOOR_BIN
             [--peer /usr/bin/caffeine-indicator] [--rounds 16] [--seconds 60]"""

import argparse
import collections
import glob
import os
import signal
import statistics
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from desktop import Desktop, wait_for  # noqa: E402
from e2e import Tools  # noqa: E402
from screen_watch import Region, Screen  # noqa: E402

SIZE = (800, 480)
STRIP = 40  # the panel or tray along the top
PRESET = "ربع ساعة"

FIRST_CLIENT = """
import gi
gi.require_version("Gtk", "3.0")
from gi.repository import Gtk
w = Gtk.Window(title="first GTK client")
w.set_default_size(200, 100)
w.connect("destroy", Gtk.main_quit)
w.show_all()
Gtk.main()
"""


# ---- the process, from /proc ----

def threads(pid):
    """{thread id: (ns on a CPU, times put on a CPU)} of the process's threads."""
    found = {}
    for path in glob.glob("/proc/%d/task/*/schedstat" % pid):
        try:
            fields = open(path).read().split()
        except (FileNotFoundError, ProcessLookupError):
            continue
        found[int(path.split("/")[4])] = (int(fields[0]), int(fields[2]))
    return found


def schedstat(pid):
    """(ns on a CPU, times put on a CPU) summed over the process's threads."""
    values = threads(pid).values()
    return sum(v[0] for v in values), sum(v[1] for v in values)


def cpu_ms(pid):
    return schedstat(pid)[0] / 1e6


def memory_mb(pid):
    """Resident and proportional set sizes, in MB."""
    rss = pss = 0
    for line in open("/proc/%d/smaps_rollup" % pid):
        if line.startswith("Rss:"):
            rss = int(line.split()[1])
        elif line.startswith("Pss:"):
            pss = int(line.split()[1])
    return rss / 1024.0, pss / 1024.0


def machine_busy():
    """(busy, total) jiffies of the whole machine so far."""
    fields = [int(x) for x in open("/proc/stat").readline().split()[1:]]
    idle = fields[3] + fields[4]
    return sum(fields) - idle, sum(fields)


# ---- one desktop ----

class NoIcon(TimeoutError):
    """A start whose icon never showed; the program has been killed."""


def skipped(figures, name, host, error):
    """A start without an icon is counted and told, and the rounds go on without it."""
    figures[(name, host, "no_icon")].append(1)
    print(error, file=sys.stderr, flush=True)


class Bench:
    def __init__(self, work, host):
        self.host = host
        self.desktop = Desktop(os.path.join(work, host), host=host, size=SIZE, log=lambda *a: None)
        self.screen = None
        self.strip = Region(0, 0, SIZE[0], STRIP)
        self.below = Region(0, STRIP, SIZE[0], SIZE[1] - STRIP)

    def start(self, floor):
        self.desktop.start()
        first = self.desktop.spawn("first-client", ["/usr/bin/python3", "-c", FIRST_CLIENT])
        wait_for(lambda: self.desktop.windows(pid=first.pid), 20, what="the first GTK client")
        self.screen = Screen(self.desktop.env["DISPLAY"])
        # The floor stays in the tray throughout: the tray is never empty, so a newcomer's
        # icon is the only new ink there, and the floor is warm for the countdown phase.
        self.floor_path = floor
        self.floor = self.desktop.spawn("floor", [floor])
        # LXQt's panel here has only its status notifier, no XEmbed tray: the floor ticks
        # unseen there, its menu closed just as on the others.
        if self.host != "lxqt":
            self.screen.wait_ink(self.strip, self.screen.palette(self.strip), 20)
        self.desktop.park_mouse()
        self.screen.wait_quiet(self.strip, quiet=1.0, timeout=10)

    def stop(self):
        if self.screen:
            self.screen.close()
        self.desktop.stop()

    def launch(self, name, argv):
        """Starts a program; returns it, with the time and box of its icon's first paint
        and its CPU by then."""
        self.screen.wait_quiet(self.strip, quiet=0.5, timeout=10)
        palette = self.screen.palette(self.strip)
        start = time.monotonic()
        proc = self.desktop.spawn(name, argv)
        when, box = self.screen.wait_ink(self.strip, palette, 30)
        if when is None:
            proc.kill()
            proc.wait(timeout=10)
            raise NoIcon("%s: no icon on the %s desktop in 30 s; the end of its log:\n%s"
                         % (name, self.host, self.desktop.log_tail(name)))
        return proc, (when - start) * 1000, cpu_ms(proc.pid), box, start

    def open_menu(self, pid, box):
        """Clicks the icon; (ms from the click until the menu is painted, CPU ms from just
        before the click until 0.3 s after). Closes it again."""
        self.screen.wait_quiet(self.below, quiet=0.3)
        palette = self.screen.palette(self.below)
        cpu0 = cpu_ms(pid)
        clicked = self.screen.click(box[0] + box[2] // 2, box[1] + box[3] // 2)
        # A menu's words are many colours of anti-aliased ink.
        when, _ = self.screen.wait_ink(self.below, palette, 10, min_pixels=400, min_colours=8)
        if when is None:
            raise TimeoutError("no menu on the %s desktop" % self.host)
        time.sleep(0.3)
        cpu = cpu_ms(pid) - cpu0
        self.screen.key("Escape")
        self.screen.wait_quiet(self.below, quiet=0.3)
        self.desktop.park_mouse()
        return (when - clicked) * 1000, cpu

    @staticmethod
    def terminate(proc):
        start = time.monotonic()
        proc.send_signal(signal.SIGTERM)
        proc.wait(timeout=15)
        return (time.monotonic() - start) * 1000


def countdown_from_host_menu(bench, argv, tools, runs, seconds, after_choice=None):
    """Ours started on a host's desktop, a preset chosen in its exported menu (the tool's
    runs-th start), then CPU and wake-ups per tick beside the floor: (ours, floor)."""
    from host_menu import Exported
    proc, _, _, box, _ = bench.launch("ours", argv)
    time.sleep(2)
    exported = Exported(bench.desktop)
    exported.start_preset(PRESET)
    exported.close()
    tools.wait_runs("caffeinate", runs)
    if after_choice:
        after_choice(box)
    time.sleep(3)
    m = over([proc.pid, bench.floor.pid], seconds)
    bench.terminate(proc)
    return m[proc.pid], m[bench.floor.pid]


def one_start(bench, name, argv, figures, before_end=None):
    """A start of one program on one desktop: icon, memory, menu opens, SIGTERM. The
    running program is given to `before_end`, if any, just before it is ended."""
    key = (name, bench.host)
    try:
        proc, icon_ms, cpu, box, start = bench.launch(name, argv)
    except NoIcon as error:
        skipped(figures, name, bench.host, error)
        return
    figures[key + ("icon_ms",)].append(icon_ms)
    figures[key + ("icon_cpu",)].append(cpu)
    time.sleep(max(0.0, start + 5.0 - time.monotonic()))
    rss, pss = memory_mb(proc.pid)
    figures[key + ("rss",)].append(rss)
    figures[key + ("pss",)].append(pss)
    if bench.host == "xembed":
        first, first_cpu = bench.open_menu(proc.pid, box)
        second, _ = bench.open_menu(proc.pid, box)
        figures[key + ("open1",)].append(first)
        figures[key + ("open1_cpu",)].append(first_cpu)
        figures[key + ("open2",)].append(second)
        figures[key + ("rss_menu",)].append(memory_mb(proc.pid)[0])
    if before_end:
        before_end(proc)
    figures[key + ("term_ms",)].append(bench.terminate(proc))


def icons_under_a_settings_service(bench, programs, work, rounds, figures):
    """Starts to the icon on the SNI desktop with an XSETTINGS service giving the font, as
    a desktop session runs one (xfsettingsd, GNOME's or Cinnamon's); GTK's default font."""
    conf = os.path.join(work, "xsettingsd.conf")
    with open(conf, "w") as f:
        f.write('Gtk/FontName "Sans 10"\n')
    service = bench.desktop.spawn("xsettingsd", ["xsettingsd", "-c", conf])
    try:
        for r in range(-1, rounds):  # the first, uncounted, once the service is up
            order = list(programs) if r % 2 == 0 else list(reversed(programs))
            for name in order:
                try:
                    proc, icon_ms, cpu, _, _ = bench.launch(name, programs[name])
                except NoIcon as error:
                    skipped(figures, name, "sni-settings", error)
                    continue
                if r >= 0:
                    figures[(name, "sni-settings", "icon_ms")].append(icon_ms)
                    figures[(name, "sni-settings", "icon_cpu")].append(cpu)
                bench.terminate(proc)
    finally:
        service.terminate()
        service.wait(timeout=10)


def over(pids, seconds):
    """CPU ms, wake-ups and threads that came or went, of each process over `seconds`. A thread
    that started meanwhile counts from zero; one that ended counts up to the first reading."""
    before = {p: threads(p) for p in pids}
    time.sleep(seconds)
    after = {p: threads(p) for p in pids}
    out = {}
    for p in pids:
        b, a = before[p], after[p]
        ns = sum(a[t][0] - b.get(t, (0, 0))[0] for t in a)
        runs = sum(a[t][1] - b.get(t, (0, 0))[1] for t in a)
        out[p] = (ns / 1e6, runs, len(set(a) ^ set(b)))
    return out


def write_conditions(desktop, fullscreen=False, media=False, programs=()):
    """The program's preference file with the conditions given on (none: no file)."""
    path = os.path.join(desktop.env["XDG_CONFIG_HOME"], "zanbaruq", "preferences.conf")
    if not (fullscreen or media or programs):
        if os.path.exists(path):
            os.remove(path)
        return
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w") as f:
        f.write("[Preferences]\nkeepAwakeWhileFullscreen=%s\nkeepAwakeWhileMediaPlays=%s\nkeepAwakeWhileRunning=%s\n"
                % (str(fullscreen).lower(), str(media).lower(), "".join(p + ";" for p in programs)))


# ---- the table ----

def median(values):
    return statistics.median(values) if values else float("nan")


def ratio(a, b):
    return a / b if b else float("nan")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--app", required=True)
    parser.add_argument("--tools", required=True)
    parser.add_argument("--fake", required=True)
    parser.add_argument("--floor", required=True)
    parser.add_argument("--peer", default="/usr/bin/caffeine-indicator")
    parser.add_argument("--rounds", type=int, default=16, help="even: each program starts first as often")
    parser.add_argument("--seconds", type=float, default=60.0)
    args = parser.parse_args()

    tools = Tools(args.tools, args.fake)
    tools.reset()
    programs = {"ours": [os.path.abspath(args.app)], "peer": [args.peer]}
    figures = collections.defaultdict(list)
    phases = {}
    load_before = os.getloadavg()
    busy0 = machine_busy()
    with tempfile.TemporaryDirectory(prefix="zanbaruq-measure-") as work:
        benches = {h: Bench(work, h) for h in ("xembed", "sni")}
        try:
            for b in benches.values():
                b.start(os.path.abspath(args.floor))
            # One start each that is not counted: the files are in the page cache after it.
            for b in benches.values():
                for name, argv in programs.items():
                    one_start(b, name, argv, collections.defaultdict(list))
            for r in range(args.rounds):
                order = list(programs) if r % 2 == 0 else list(reversed(programs))
                for b in benches.values():
                    for name in order:
                        one_start(b, name, programs[name], figures)
                print("round %d of %d done" % (r + 1, args.rounds), file=sys.stderr, flush=True)
            icons_under_a_settings_service(benches["sni"], programs, work, args.rounds, figures)

            x = benches["xembed"]
            # Idle side by side: ours with keep-awake off, the peer as it starts.
            ours, _, _, box, _ = x.launch("ours", programs["ours"])
            peer, _, _, _, _ = x.launch("peer", programs["peer"])
            time.sleep(5)
            m = over([ours.pid, peer.pid], args.seconds)
            phases["idle_off"], phases["idle_peer"] = m[ours.pid], m[peer.pid]
            x.terminate(peer)
            # Keep-awake on (open-ended), chosen with its key while the menu is open.
            x.screen.click(box[0] + box[2] // 2, box[1] + box[3] // 2)
            time.sleep(0.5)
            x.desktop.key("ctrl+t")
            tools.wait_runs("caffeinate", 1)
            time.sleep(3)
            phases["idle_on"] = over([ours.pid], args.seconds)[ours.pid]
            x.terminate(ours)

            # Idle with conditions on, read from the preference file at the start: fullscreen
            # and media follow the X server's and the session bus's events only; a program
            # list is looked for in /proc every 10 s.
            for phase, conditions in (("idle_conditions", {"fullscreen": True, "media": True}),
                                      ("idle_programs", {"programs": ["zb-no-such-program"]})):
                write_conditions(x.desktop, **conditions)
                ours, _, _, _, _ = x.launch("ours", programs["ours"])
                # Past the start's own last X event, about 5 s after the start with or without
                # conditions: only what they add is counted.
                time.sleep(10)
                phases[phase] = over([ours.pid], args.seconds)[ours.pid]
                x.terminate(ours)
            write_conditions(x.desktop)

            # A countdown on the XEmbed tray, beside the floor.
            ours, _, _, box, _ = x.launch("ours", programs["ours"])
            time.sleep(2)
            x.screen.click(box[0] + box[2] // 2, box[1] + box[3] // 2)
            time.sleep(0.5)
            x.desktop.key("Down", "Down", "Down", "Return", "Return")
            tools.wait_runs("caffeinate", 2)
            time.sleep(3)
            # Beside it also a floor that holds as much memory as ours more than the floor:
            # what ours costs per tick for its size alone.
            extra = max(0.0, memory_mb(ours.pid)[0] - memory_mb(x.floor.pid)[0])
            sized = x.desktop.spawn("floor-sized", [x.floor_path, "--hold-mb", "%d" % round(extra)])
            time.sleep(3)
            m = over([ours.pid, x.floor.pid, sized.pid], args.seconds)
            phases["tick_xembed"], phases["floor_xembed"] = m[ours.pid], m[x.floor.pid]
            phases["floor_sized_xembed"], phases["floor_sized_mb"] = m[sized.pid], extra
            x.terminate(sized)
            x.terminate(ours)

            # The floor with ours' kinds of entries, started as ours is; once its menu has been
            # drawn, its tick beside the bare floor.
            def rich_tick(rich):
                phases["floor_rss"] = memory_mb(x.floor.pid)[0]
                time.sleep(3)
                m = over([rich.pid, x.floor.pid], args.seconds)
                phases["tick_rich"], phases["floor_rich"] = m[rich.pid], m[x.floor.pid]

            one_start(x, "floor-rich", [x.floor_path, "--rich-menu"], figures, before_end=rich_tick)

            # The same under the StatusNotifierItem host, chosen in the exported menu.
            phases["tick_sni"], phases["floor_sni"] = countdown_from_host_menu(
                benches["sni"], programs["ours"], tools, 3, args.seconds)

            # A Qt host says when its menu closes: LXQt's panel, its menu opened and closed
            # once after the choice, as after any choice made in it.
            q = Bench(work, "lxqt")
            benches["lxqt"] = q
            q.start(os.path.abspath(args.floor))

            def open_and_close(box):
                q.screen.click(box[0] + box[2] // 2, box[1] + box[3] // 2, button=3)
                time.sleep(1)
                q.screen.key("Escape")

            phases["tick_lxqt"], phases["floor_lxqt"] = countdown_from_host_menu(
                q, programs["ours"], tools, 4, args.seconds, after_choice=open_and_close)
        finally:
            for b in benches.values():
                b.stop()
    busy1 = machine_busy()
    load_after = os.getloadavg()

    print_table(args, figures, phases)
    busy = 100.0 * (busy1[0] - busy0[0]) / max(1, busy1[1] - busy0[1])
    print("\nmachine: %d cores; load average %.2f before, %.2f after; all CPUs %.0f%% busy over the run "
          "(both desktops and the measuring included)" % (os.cpu_count(), load_before[0], load_after[0], busy))
    return 0


def print_table(args, f, phases):
    def fig(name, host, what):
        return median(f[(name, host, what)])

    rows = []

    def row(label, ours, peer, goal="", floor="", fmt="%.0f ms", compare=True):
        r = ratio(ours, peer) if compare and isinstance(peer, float) else ""
        rows.append((label, fmt % ours, fmt % peer if isinstance(peer, float) else peer,
                     "%.2f" % r if r != "" else "", floor, goal))

    for host, label in (("xembed", "XEmbed tray"), ("sni", "SNI host"),
                        ("sni-settings", "SNI host, desktop settings service")):
        row("icon painted, %s" % label, fig("ours", host, "icon_ms"), fig("peer", host, "icon_ms"), "≤ 0.30")
    for host, label in (("xembed", "XEmbed"), ("sni", "SNI"), ("sni-settings", "SNI, settings service")):
        row("CPU until the icon shows, %s" % label, fig("ours", host, "icon_cpu"), fig("peer", host, "icon_cpu"))
    for host, label in (("xembed", "XEmbed"), ("sni", "SNI")):
        row("RSS 5 s after start, %s" % label, fig("ours", host, "rss"), fig("peer", host, "rss"), "≤ 0.50",
            fmt="%.1f MB")
        row("PSS 5 s after start, %s" % label, fig("ours", host, "pss"), fig("peer", host, "pss"), fmt="%.1f MB")
    row("RSS after two menu opens, XEmbed", fig("ours", "xembed", "rss_menu"), fig("peer", "xembed", "rss_menu"),
        fmt="%.1f MB")
    o1, o2 = fig("ours", "xembed", "open1"), fig("ours", "xembed", "open2")
    p1, p2 = fig("peer", "xembed", "open1"), fig("peer", "xembed", "open2")
    row("click to menu painted, first open", o1, p1, "ours ≤ 25 ms", fmt="%.1f ms")
    row("click to menu painted, second open", o2, p2, fmt="%.1f ms")
    row("first open ÷ second open", ratio(o1, o2), ratio(p1, p2), "ours ≤ 1.2", fmt="%.2f", compare=False)
    row("CPU during the first open", fig("ours", "xembed", "open1_cpu"), fig("peer", "xembed", "open1_cpu"),
        fmt="%.1f ms")
    for host, label in (("xembed", "XEmbed"), ("sni", "SNI")):
        row("SIGTERM to exit, %s" % label, fig("ours", host, "term_ms"), fig("peer", host, "term_ms"),
            "ours ≤ 100 ms", fmt="%.1f ms")
    s = args.seconds
    if phases:
        io, ip, ion = phases["idle_off"], phases["idle_peer"], phases["idle_on"]
        rows.append(("idle %.0f s, keep-awake off: CPU / wake-ups (threads come or gone)" % s,
                     "%.1f ms / %d (%d)" % io, "%.1f ms / %d (%d)" % ip, "", "", "ours 0 wake-ups"))
        rows.append(("idle %.0f s, keep-awake on: CPU / wake-ups (threads come or gone)" % s,
                     "%.1f ms / %d (%d)" % ion, "—", "", "", "ours 0 wake-ups"))
        if "idle_conditions" in phases:
            ic, ipr = phases["idle_conditions"], phases["idle_programs"]
            rows.append(("idle %.0f s, fullscreen and media conditions on: CPU / wake-ups (threads come or gone)" % s,
                         "%.1f ms / %d (%d)" % ic, "—", "", "", "ours 0 wake-ups"))
            rows.append(("idle %.0f s, a program list of one name: CPU / wake-ups (threads come or gone)" % s,
                         "%.1f ms / %d (%d)" % ipr, "—", "", "%.2f ms CPU per look" % (ipr[0] / max(1.0, s / 10)),
                         "1 wake-up per 10 s"))
        for host, label in (("xembed", "XEmbed"), ("sni", "SNI (xfce4-panel)"), ("lxqt", "SNI (LXQt)")):
            ours, floor = phases["tick_" + host], phases["floor_" + host]
            rows.append(("countdown: CPU per tick, %s" % label, "%.3f ms" % (ours[0] / s), "(no countdown)",
                         "%.2f × floor" % ratio(ours[0], floor[0]), "%.3f ms" % (floor[0] / s), "≤ 1.25 × floor"))
            rows.append(("countdown: wake-ups per tick, %s" % label, "%.1f" % (ours[1] / s), "", "", "%.1f" % (floor[1] / s),
                         ""))
            if host == "xembed":
                ours, sized = phases["tick_xembed"], phases["floor_sized_xembed"]
                rows.append(("countdown: CPU per tick, XEmbed, beside the floor holding %.0f MB more (ours' size)"
                             % phases["floor_sized_mb"], "%.3f ms" % (ours[0] / s), "",
                             "%.2f × that floor" % ratio(ours[0], sized[0]), "%.3f ms" % (sized[0] / s), ""))
    if "tick_rich" in phases:
        # Rows of floors alone: their ratio is the floor's to caffeine-indicator's or the bare floor's.
        peer_rss, peer_rss_menu = fig("peer", "xembed", "rss"), fig("peer", "xembed", "rss_menu")
        rich_rss, rich_rss_menu = fig("floor-rich", "xembed", "rss"), fig("floor-rich", "xembed", "rss_menu")
        rich_open1, rich_open2 = fig("floor-rich", "xembed", "open1"), fig("floor-rich", "xembed", "open2")
        rows.append(("the bare floor: RSS, XEmbed", "", "%.1f MB" % peer_rss,
                     "%.2f" % ratio(phases["floor_rss"], peer_rss), "%.1f MB" % phases["floor_rss"], ""))
        rows.append(("the floor with ours' kinds of entries: RSS 5 s after start, XEmbed", "", "%.1f MB" % peer_rss,
                     "%.2f" % ratio(rich_rss, peer_rss), "%.1f MB" % rich_rss, ""))
        rows.append(("the same floor: RSS after two menu opens", "", "%.1f MB" % peer_rss_menu,
                     "%.2f" % ratio(rich_rss_menu, peer_rss_menu), "%.1f MB" % rich_rss_menu, ""))
        rows.append(("the same floor: first open ÷ second open", "", "", "%.2f" % ratio(rich_open1, rich_open2),
                     "%.1f ÷ %.1f ms" % (rich_open1, rich_open2), ""))
        rich, floor = phases["tick_rich"], phases["floor_rich"]
        rows.append(("the same floor, its menu drawn: CPU per tick beside the bare floor, XEmbed", "", "",
                     "%.2f × floor" % ratio(rich[0], floor[0]), "%.3f ms" % (rich[0] / s), ""))

    print("\nZanbaruq (%s) beside %s; medians over %d rounds" % (os.path.basename(args.app), args.peer, args.rounds))
    failed = ["%s on %s: %d" % (k[0], k[1], len(v)) for k, v in sorted(f.items()) if k[2] == "no_icon"]
    if failed:
        print("starts without an icon in 30 s, left out of the medians: " + ", ".join(failed))
    head = ("figure", "ours", "caffeine-indicator", "ratio", "floor", "goal")
    widths = [max(len(r[i]) for r in rows + [head]) for i in range(len(head))]
    line = "| " + " | ".join("%-*s" % (w, h) for w, h in zip(widths, head)) + " |"
    print(line)
    print("|" + "|".join("-" * (w + 2) for w in widths) + "|")
    for r in rows:
        print("| " + " | ".join("%-*s" % (w, c) for w, c in zip(widths, r)) + " |")


if __name__ == "__main__":
    sys.exit(main())
