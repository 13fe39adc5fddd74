"""What the real systemd-logind answers about each kind of sleep before the
sleep-disable setting is switched on, while it is on, and after it is off again.

Lid-closed mode must keep the machine from suspending, while the system's
critical-battery action still works: UPower asks systemd-logind for
HybridSleep, else Hibernate, else PowerOff, and a laptop left on battery with
its lid shut must still save its session.

The shipped pmset switches the setting, as root, in a private system
(private_system.py: the real systemd-logind and polkitd in a mount namespace of
the test's own). That system is made to look able to sleep, by what
systemd-logind 252 reads: /sys/power/state and /sys/power/disk list every
kind; /sys/power/resume names no device, so it takes the swap device in
/proc/swaps, a 1 TiB partition (a device node of the test's), which any
machine's Active(anon) fits. The machine's own sleep.conf and its drop-ins are
hidden, so that only the systemd defaults and ours count. logind also asks
systemd for the load state of each sleep target; PID 1's manager is not on the
private bus, so a stand-in answers "loaded", as on any Debian system.

Suspend-then-hibernate also needs CLOCK_BOOTTIME_ALARM (a real-time clock that
can wake the machine), which no namespace can lend: without one logind answers
"na" for it with or without our drop-in.

Asked as two callers:
- root, as upowerd asks: logind grants a caller with CAP_SYS_BOOT without polkit ("yes");
- nobody, a user without a session: polkit answers by the login1 actions'
  allow_any, auth_admin_keep in Debian's policy ("challenge")."""

import json
import os
import subprocess
import time
import unittest
from pathlib import Path

import dbus

from private_system import SYSTEM_BUS, PrivateSystem, why_not
from zbtools import TOOLS_DIR, stop, wait_until

PMSET = str(TOOLS_DIR / 'pmset')
NOBODY = 65534
CLOCK_BOOTTIME_ALARM = 9
HERE = Path('/run/zb-sleep-kinds')  # on the private /run
SWAP_DEVICE = HERE / 'swap'

# Each kind of sleep, and whether lid-closed mode must forbid it: suspend, and
# suspend-then-hibernate, which starts with one, are forbidden; what the
# critical-battery action asks for is not.
KINDS = [('Suspend', True), ('SuspendThenHibernate', True), ('Hibernate', False), ('HybridSleep', False),
         ('PowerOff', False)]
# caller: (uid to ask as, None for the test's own root; what logind answers it for a possible action)
CALLERS = {'root': (None, 'yes'), 'nobody': (NOBODY, 'challenge')}

SLEEP_CONFIG = ['/etc/systemd', '/usr/lib/systemd/sleep.conf.d', '/usr/local/lib/systemd/sleep.conf.d']
POWER_FILES = {
    'state': 'freeze mem disk\n',
    'disk': '[platform] shutdown reboot suspend test_resume\n',
    'resume': '0:0\n',
}
SWAPS = ('Filename\t\t\t\tType\t\tSize\t\tUsed\t\tPriority\n'
         f'{SWAP_DEVICE}\t\t\tpartition\t1073741824\t0\t\t-2\n')
TARGETS = ['suspend', 'hibernate', 'hybrid-sleep', 'suspend-then-hibernate']

system = manager = None

# Run as the caller: prints logind's answer to each Can method named.
ASK = '''
import dbus, json, sys
bus = dbus.bus.BusConnection(sys.argv[1])
manager = dbus.Interface(bus.get_object('org.freedesktop.login1', '/org/freedesktop/login1'),
                         'org.freedesktop.login1.Manager')
print(json.dumps({kind: str(getattr(manager, 'Can' + kind)()) for kind in sys.argv[2:]}))
'''


def mount(*argv):
    subprocess.run(['mount', *argv], check=True, capture_output=True)


def has_wake_alarm():
    try:
        time.clock_gettime(CLOCK_BOOTTIME_ALARM)
        return True
    except OSError:
        return False


def unit_path(name):
    """The object path systemd gives a unit: every byte but letters and digits as _xx."""
    return '/org/freedesktop/systemd1/unit/' + ''.join(c if c.isalnum() else f'_{ord(c):02x}' for c in name)


def look_able_to_sleep(system):
    for path in SLEEP_CONFIG:
        if Path(path).is_dir():
            mount('-t', 'tmpfs', '-o', 'mode=0755', 'tmpfs', path)
    mount('-t', 'tmpfs', '-o', 'mode=0755', 'tmpfs', '/sys/power')
    for name, text in POWER_FILES.items():
        Path('/sys/power', name).write_text(text)
    HERE.mkdir()
    os.mknod(SWAP_DEVICE, 0o600 | 0o060000, os.makedev(7, 250))  # a block device, never opened
    (HERE / 'swaps').write_text(SWAPS)
    mount('--bind', str(HERE / 'swaps'), '/proc/swaps')

    manager = subprocess.Popen(['/usr/bin/python3', '-m', 'dbusmock', '--system', 'org.freedesktop.systemd1',
                                '/org/freedesktop/systemd1', 'org.freedesktop.systemd1.Manager'],
                               env={**os.environ, 'DBUS_SYSTEM_BUS_ADDRESS': SYSTEM_BUS}, stdout=subprocess.DEVNULL)
    try:
        wait_until(lambda: manager.poll() is not None or system.bus.name_has_owner('org.freedesktop.systemd1'),
                   'the stand-in for systemd on the private system bus', timeout=15)
        if manager.poll() is not None:
            raise RuntimeError(f'the stand-in for systemd ended with status {manager.returncode}')
        mock = dbus.Interface(system.bus.get_object('org.freedesktop.systemd1', '/org/freedesktop/systemd1'),
                              'org.freedesktop.DBus.Mock')
        for target in TARGETS:
            name = f'{target}.target'
            mock.AddObject(unit_path(name), 'org.freedesktop.systemd1.Unit', {'Id': name, 'LoadState': 'loaded'}, [])
    except BaseException:
        stop(manager)
        raise
    return manager


def setUpModule():
    global system, manager
    reason = why_not()
    if reason:
        raise unittest.SkipTest(reason)
    system = PrivateSystem(idle_seconds=3600)
    try:
        manager = look_able_to_sleep(system)
    except BaseException:
        system.close()
        raise


def tearDownModule():
    if manager:
        stop(manager)
    if system:
        system.close()


def ask(uid):
    """logind's answer to each kind, asked over a connection of the caller's own."""
    result = subprocess.run(['/usr/bin/python3', '-c', ASK, SYSTEM_BUS, *(kind for kind, _ in KINDS)], user=uid,
                            capture_output=True, text=True, timeout=30)
    if result.returncode != 0:
        raise AssertionError(f'asking logind as uid {uid} failed: {result.stderr}')
    return json.loads(result.stdout)


def switch(digit):
    result = subprocess.run([PMSET, '-a', 'disablesleep', digit], capture_output=True, text=True, timeout=30)
    if (result.returncode, result.stderr) != (0, ''):
        raise AssertionError(f'pmset -a disablesleep {digit}: exit {result.returncode}\n{result.stderr}')


class SleepKinds(unittest.TestCase):
    def test_drop_ins_forbid_suspend_and_leave_the_critical_battery_action(self):
        wake_alarm = has_wake_alarm()
        expected, seen = {}, {}
        for caller, (uid, possible) in CALLERS.items():
            for kind, forbidden in KINDS:
                without = 'na' if kind == 'SuspendThenHibernate' and not wake_alarm else possible
                expected[caller, kind] = (without, 'na' if forbidden else without, without)

        answers = {caller: [ask(uid)] for caller, (uid, _) in CALLERS.items()}
        switch('1')
        for caller, (uid, _) in CALLERS.items():
            answers[caller].append(ask(uid))
        switch('0')
        for caller, (uid, _) in CALLERS.items():
            answers[caller].append(ask(uid))
        for caller, rounds in answers.items():
            for kind, _ in KINDS:
                seen[caller, kind] = tuple(answer[kind] for answer in rounds)

        table = '\n'.join(f'{caller:7} {kind:21} without={s[0]:9} with={s[1]:9} after={s[2]}'
                          for (caller, kind), s in seen.items())
        print(f'\nsystemd-logind answers (CLOCK_BOOTTIME_ALARM {"present" if wake_alarm else "absent"}):\n{table}')
        self.assertEqual(seen, expected, table)


if __name__ == '__main__':
    from zbtools import unittest_main
    unittest_main.main()
