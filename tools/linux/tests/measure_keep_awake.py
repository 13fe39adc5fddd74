"""Figures of caffeinate on a private desktop with the real systemd-logind
(private_system.py): start-up until everything is taken, and CPU and wake-ups
while it holds. Printed, never asserted. Run by scripts/measure-keep-awake."""

import os
import statistics
import subprocess
import sys
import time
from pathlib import Path

from desktop_world import KEEP_AWAKE, Desktop
from private_system import SYSTEM_BUS, PrivateSystem, why_not
from zbtools import end

POLL = 7  # x86_64 poll(2): the tool's main loop waits there on 4 descriptors, and nowhere else


def in_main_loop(pid):
    try:
        fields = Path(f'/proc/{pid}/syscall').read_text().split()
    except OSError:
        return False
    return len(fields) > 3 and fields[0] == str(POLL) and int(fields[2], 16) == 4


def cpu_and_switches(pid):
    stat = Path(f'/proc/{pid}/stat').read_text().rsplit(')', 1)[1].split()
    ticks = int(stat[11]) + int(stat[12])
    status = dict(line.split(':', 1) for line in Path(f'/proc/{pid}/status').read_text().splitlines() if ':' in line)
    switches = int(status['voluntary_ctxt_switches']) + int(status['nonvoluntary_ctxt_switches'])
    return ticks * 1000 / os.sysconf('SC_CLK_TCK'), switches


def main():
    reason = why_not()
    if reason:
        sys.exit(f'measure-keep-awake: {reason}')
    system = PrivateSystem(idle_seconds=3600)
    desktop = Desktop(saver_seconds=600, system_address=SYSTEM_BUS)
    try:
        startups = []
        for _ in range(20):
            waited = subprocess.Popen(['sleep', '600'])
            start = time.perf_counter()
            tool = desktop.caffeinate(waited.pid)
            while not in_main_loop(tool.pid):
                if tool.poll() is not None:
                    sys.exit(f'caffeinate ended: {tool.communicate()}')
                time.sleep(0.0002)
            startups.append((time.perf_counter() - start) * 1000)
            end(waited)
            tool.communicate(timeout=10)
        print(f'start-up until everything is taken: median {statistics.median(startups):.1f} ms '
              f'(min {min(startups):.1f}, max {max(startups):.1f}; 20 runs; logind, X, empty session bus)')

        waited = subprocess.Popen(['sleep', '600'])
        tool = desktop.caffeinate(waited.pid, KEEP_AWAKE)
        while not in_main_loop(tool.pid):
            time.sleep(0.001)
        cpu0, switches0 = cpu_and_switches(tool.pid)
        time.sleep(60)
        cpu1, switches1 = cpu_and_switches(tool.pid)
        print(f'60 s holding: {cpu1 - cpu0:.0f} ms CPU, {switches1 - switches0} wake-ups (context switches)')
        end(waited)
        tool.communicate(timeout=10)
    finally:
        desktop.close()
        system.close()


if __name__ == '__main__':
    main()
