"""caffeinate against the idle managers of the two desktops too heavy for CI,
headless on Xvfb with a private session bus and the real systemd-logind and
polkitd on a private system bus (private_system.py). Run by
scripts/prove-heavy-desktops, which installs them; one class at a time:
`heavy_desktops.py -v Gnome`.

GNOME: gnome-session (its own session manager, not systemd's) with GNOME Shell
alone. The session goes idle after org.gnome.desktop.session idle-delay
(mutter's idle monitor) and GNOME Shell then raises its screen shield.

KDE Plasma: kwin_x11, ksmserver with its screen locker, and PowerDevil with
the real upowerd. The locker locks after kscreenlockerrc's Timeout (whole
minutes); PowerDevil's policy agent lists what inhibits it."""

import glob
import subprocess
import sys
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent.parent))

from desktop_world import Desktop  # noqa: E402
from idle_proof import MARGIN, PRESENCE_AVAILABLE, ProofMixin, presence, session_manager_inhibited  # noqa: E402
from private_system import SYSTEM_BUS, PrivateSystem, why_not  # noqa: E402
from xdisplay import watch  # noqa: E402
from zbtools import stop, wait_until  # noqa: E402

GDM_TEMPLATE = Path(__file__).resolve().parent / 'gdm_manager.py'
UPOWERD = Path('/usr/libexec/upowerd')

world = None
services = []


def setUpModule():
    global world
    reason = why_not()
    if reason:
        raise unittest.SkipTest(reason)
    world = ProofMixin.world = PrivateSystem(idle_seconds=3600, owns=['org.gnome.DisplayManager'])
    # GNOME Shell offers its screen shield only under systemd-logind with seats and a GDM that
    # answers; the shield it then raises is its own.
    Path('/run/systemd/seats').mkdir(parents=True, exist_ok=True)
    env = {'PATH': '/usr/bin:/bin', 'DBUS_SYSTEM_BUS_ADDRESS': SYSTEM_BUS}
    services.append(subprocess.Popen(['/usr/bin/python3', '-m', 'dbusmock', '--system', '--template',
                                      str(GDM_TEMPLATE)], env=env, stdout=subprocess.DEVNULL))
    # PowerDevil does not start without UPower.
    services.append(subprocess.Popen([str(UPOWERD)], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))
    for name in ('org.gnome.DisplayManager', 'org.freedesktop.UPower'):
        wait_until(lambda n=name: world.bus.name_has_owner(n), name, timeout=15)


def tearDownModule():
    for process in services:
        stop(process)
    if world:
        world.close()


class Gnome(ProofMixin, unittest.TestCase):
    IDLE = 10  # seconds of org.gnome.desktop.session idle-delay
    SHIELD = ('org.gnome.Shell.ScreenShield', '/org/gnome/ScreenSaver', 'org.gnome.ScreenSaver')

    def setUp(self):
        self.desktop = d = Desktop(system_address=SYSTEM_BUS)
        self.addCleanup(d.close)
        d.gsettings(('org.gnome.desktop.session', 'idle-delay', str(self.IDLE)),
                    ('org.gnome.desktop.screensaver', 'idle-activation-enabled', 'true'),
                    ('org.gnome.desktop.screensaver', 'lock-enabled', 'false'))
        sessions = d.home / '.config/gnome-session/sessions'
        sessions.mkdir(parents=True)
        (sessions / 'zb-idle.session').write_text(
            '[GNOME Session]\nName=zb-idle\nRequiredComponents=org.gnome.Shell;\n')
        autostart = d.home / 'autostart'  # none of the machine's autostarted programs
        autostart.mkdir()
        d.spawn(['gnome-session', '--builtin', '--session=zb-idle', f'--autostart={autostart}',
                 '--disable-acceleration-check'], log='gnome-session.log', XDG_SESSION_TYPE='x11',
                XDG_CURRENT_DESKTOP='GNOME', XDG_SESSION_DESKTOP='gnome', LIBGL_ALWAYS_SOFTWARE='1')
        wait_until(lambda: d.session.has_owner('org.gnome.SessionManager') and d.session.has_owner(self.SHIELD[0]),
                   'gnome-session and GNOME Shell with its screen shield', timeout=90)

    def shield(self, method, *args):
        return self.desktop.call(*self.SHIELD, method, *args)

    def shielded(self):
        return bool(self.shield('GetActive'))

    def wake(self):
        self.shield('SetActive', False)
        self.desktop.x.wake()

    def idle_ms(self):
        """How long mutter's idle monitor has seen no input."""
        return int(self.desktop.call('org.gnome.Mutter.IdleMonitor', '/org/gnome/Mutter/IdleMonitor/Core',
                                     'org.gnome.Mutter.IdleMonitor', 'GetIdletime') or 0)

    def held(self):
        # idle for longer than idle-delay, and yet the session is present
        return (session_manager_inhibited(self.desktop) and presence(self.desktop) == PRESENCE_AVAILABLE
                and self.idle_ms() > self.IDLE * 1000)

    def test_no_screen_shield_while_held_and_it_comes_after_the_end(self):
        self.assertIsNotNone(watch(self.shielded, self.IDLE + MARGIN), 'GNOME Shell raises its shield at all')
        self.prove(self.desktop, self.shielded, self.wake, held_for=3 * self.IDLE, release_within=self.IDLE + MARGIN,
                   ready=lambda: session_manager_inhibited(self.desktop), held=self.held)


# No idle action of PowerDevil's: on this machine each would be refused for want of
# a logind session, DPMS or a backlight, and none may suspend it.
POWERDEVIL_PROFILES = ''.join(f'[{profile}]\nicon=battery\n\n' for profile in ('AC', 'Battery', 'LowBattery'))
KDE_ENV = {'XDG_CURRENT_DESKTOP': 'KDE', 'KDE_FULL_SESSION': 'true', 'KDE_SESSION_VERSION': '5',
           'QT_QPA_PLATFORM': 'xcb'}


class Kde(ProofMixin, unittest.TestCase):
    TIMEOUT = 60  # kscreenlockerrc's Timeout, in minutes there
    LOCKER = ('org.freedesktop.ScreenSaver', '/ScreenSaver', 'org.freedesktop.ScreenSaver')
    POLICY_AGENT = ('org.kde.Solid.PowerManagement.PolicyAgent', '/org/kde/Solid/PowerManagement/PolicyAgent',
                    'org.kde.Solid.PowerManagement.PolicyAgent')

    def setUp(self):
        self.desktop = d = Desktop(system_address=SYSTEM_BUS)
        self.addCleanup(d.close)
        config = d.home / '.config'
        config.mkdir(exist_ok=True)
        # Input within LockGrace seconds of locking unlocks without a password: how wake() unlocks.
        (config / 'kscreenlockerrc').write_text(
            f'[Daemon]\nAutolock=true\nTimeout={self.TIMEOUT // 60}\nLockGrace=300\nLockOnResume=false\n')
        (config / 'powermanagementprofilesrc').write_text(POWERDEVIL_PROFILES)
        d.spawn(['kwin_x11', '--replace'], log='kwin.log', **KDE_ENV)
        wait_until(lambda: d.session.has_owner('org.kde.KWin'), 'kwin_x11', timeout=30)
        d.spawn(['ksmserver'], log='ksmserver.log', **KDE_ENV)
        powerdevil, = glob.glob('/usr/lib/*/libexec/org_kde_powerdevil')
        d.spawn([powerdevil], log='powerdevil.log', **KDE_ENV)
        wait_until(lambda: d.session.has_owner(self.LOCKER[0]) and d.session.has_owner(self.POLICY_AGENT[0]),
                   'ksmserver and PowerDevil', timeout=30)

    def locked(self):
        return bool(self.desktop.call(*self.LOCKER, 'GetActive'))

    def pointer(self, x, y):
        subprocess.run(['xdotool', 'mousemove', str(x), str(y)], env=self.desktop.env, check=True)

    def wake(self):
        self.pointer(10, 10)
        self.pointer(20, 20)
        wait_until(lambda: not self.locked(), 'the locker to let input in within its grace time', timeout=15)

    def powerdevil_inhibitors(self):
        """Who inhibits PowerDevil, as its policy agent lists them."""
        return [str(who) for who, _ in self.desktop.call(*self.POLICY_AGENT, 'ListInhibitions') or []]

    def held(self):
        return not self.locked() and 'Zanbaruq' in self.powerdevil_inhibitors()

    def test_no_lock_while_held_and_it_locks_after_the_end(self):
        self.assertIsNotNone(watch(self.locked, self.TIMEOUT + MARGIN), 'the screen locker locks at all')
        # PowerDevil takes an inhibition into account only after a few seconds.
        self.prove_minute_manager(self.desktop, self.TIMEOUT, self.locked, self.wake, 'SIGKILL', held=self.held,
                                  ready=lambda: 'Zanbaruq' in self.powerdevil_inhibitors())
        wait_until(lambda: 'Zanbaruq' not in self.powerdevil_inhibitors(), 'PowerDevil to forget the inhibition')


if __name__ == '__main__':
    unittest.main()
