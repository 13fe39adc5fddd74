"""caffeinate against the real idle managers of Linux desktops, each on a
private X server (Xvfb) with a private session bus, and the real systemd-logind
and polkitd on a private system bus (private_system.py).

For each: with keep-awake on, nothing blanks or acts within several times the
manager's timeout; once the watched process ends, or the tool is ended by
SIGTERM or SIGKILL, it does within its timeout plus a margin (idle_proof.py).
Run one class at a time: `test_idle_managers.py -v XServerAndLogind`; CI runs
them side by side (side_by_side.py)."""

import glob
import os
import select
import subprocess
import unittest

from desktop_world import KEEP_AWAKE, Desktop
from idle_proof import (ALL_ENDINGS, ENDINGS, MARGIN, PRESENCE_AVAILABLE, SUSPEND, ProofMixin, presence,
                        session_manager_inhibited)
from private_system import SYSTEM_BUS, PrivateSystem, why_not
from xdisplay import watch
from zbtools import end, one_line, sleeper, wait_until

IDLE = 4  # seconds: logind's IdleActionSec and the X server's screen-saver timeout
NOBODY = 65534
# as the program starts it when the person lets the display sleep
SCREEN_FREE = [flag for flag in KEEP_AWAKE if flag != '-d']

world = None


def read_until(pipe, text, timeout=30):
    """Reads a text pipe until text has come (or it ends); returns what was read."""
    got = b''

    def arrived():
        nonlocal got
        while select.select([pipe], [], [], 0)[0]:
            chunk = os.read(pipe.fileno(), 4096)
            if not chunk:
                return True  # ended: what was read tells the rest
            got += chunk
        return text in got.decode(errors='replace')
    wait_until(arrived, repr(text), timeout=timeout)
    return got.decode(errors='replace')


def setUpModule():
    global world
    reason = why_not()
    if reason:
        raise unittest.SkipTest(reason)
    world = ProofMixin.world = PrivateSystem(idle_seconds=IDLE)


def tearDownModule():
    if world:
        world.close()


class XServerAndLogind(ProofMixin, unittest.TestCase):
    """The X server's own screen saver (xset s IDLE) and logind's IdleAction."""

    def setUp(self):
        self.desktop = Desktop(saver_seconds=IDLE, system_address=SYSTEM_BUS)
        self.addCleanup(self.desktop.close)

    def test_nothing_blanks_or_acts_while_held_and_both_do_after_the_end(self):
        x = self.desktop.x
        self.assertIsNotNone(watch(x.blanked, IDLE + MARGIN), 'the X server blanks at all')
        actions = []

        def acted():
            # logind's decision is its idle hint; the action it logs follows at its next check
            return x.blanked() and world.idle_hint()

        def wake():
            x.wake()
            actions.append(world.idle_actions())

        def held():
            return (not world.idle_hint() and world.inhibitors() == [('sleep:idle', 'block', 0)]
                    and world.idle_actions() == actions[-1])

        self.prove(self.desktop, acted, wake, held_for=3 * IDLE, release_within=IDLE + MARGIN, held=held)
        # logind checks for idle every IdleActionSec, with 30 s of leeway for its timer
        self.assertIsNotNone(watch(lambda: world.idle_actions() > actions[-1], IDLE + 30 + MARGIN),
                             'logind acted on idle after the end')

    def test_without_d_the_screen_blanks_while_logind_stays_held(self):
        x = self.desktop.x
        waited = sleeper(self)
        tool = self.desktop.caffeinate(waited.pid, SCREEN_FREE)
        self.addCleanup(lambda: tool.poll() is None and tool.kill())
        wait_until(world.inhibitors, 'the logind lock', timeout=30)
        actions = world.idle_actions()
        x.wake()
        self.assertIsNotNone(watch(x.blanked, IDLE + MARGIN), 'the screen blanks while kept awake')
        self.assertIsNone(watch(world.idle_hint, IDLE), 'logind stays busy')
        self.assertEqual((world.inhibitors(), world.idle_actions()), ([('sleep:idle', 'block', 0)], actions))
        end(waited)
        self.assertEqual(tool.communicate(timeout=15), ('', ''))

    def test_user_activity_wakes_a_blanked_display(self):
        x = self.desktop.x
        x.xset('s', 'activate')
        wait_until(x.blanked, 'the screen to blank')
        waited = sleeper(self)
        tool = self.desktop.caffeinate(waited.pid, ['-u'])
        wait_until(lambda: not x.blanked(), 'the screen to wake')
        end(waited)
        self.assertEqual(tool.communicate(timeout=15), ('', ''))

    def test_the_x_server_going_away_keeps_the_rest(self):
        waited = sleeper(self)
        tool = self.desktop.caffeinate(waited.pid)
        wait_until(lambda: world.inhibitors() and self.desktop.screen_saver_suspended_by(tool),
                   'the logind lock and the X screen saver', timeout=30)
        self.desktop.x.process.kill()
        self.desktop.x.process.wait(10)
        said = read_until(tool.stderr, 'X display went away')
        self.assertIsNone(tool.poll(), 'the logind lock still keeps the computer awake')
        self.assertEqual(world.inhibitors(), [('sleep:idle', 'block', 0)])
        end(waited)
        _, err = tool.communicate(timeout=15)
        err = said + err
        self.assertEqual(tool.returncode, 0)
        self.assertTrue(one_line(err) and 'X display went away; keeping the rest' in err, err)

    def test_the_x_server_going_away_with_nothing_else_held_ends_it(self):
        waited = sleeper(self)
        # no system bus, no desktop services: only the X server's screen saver is held
        tool = self.desktop.caffeinate(waited.pid, ['-d'], DBUS_SYSTEM_BUS_ADDRESS='unix:path=/nonexistent')
        wait_until(lambda: tool.poll() is not None or self.desktop.screen_saver_suspended_by(tool),
                   'the X screen saver', timeout=30)
        self.assertIsNone(tool.poll())
        self.desktop.x.process.kill()
        self.desktop.x.process.wait(10)
        _, err = tool.communicate(timeout=15)
        self.assertEqual(tool.returncode, 69)
        self.assertTrue(one_line(err) and 'nothing keeps the computer awake' in err, err)


class PolkitRefusal(unittest.TestCase):
    """A caller outside any session, as polkit sees it: the idle block is granted, the sleep block is not."""

    def run_as_nobody(self, flags):
        waited = sleeper(self)
        env = {'PATH': '/usr/bin:/bin', 'DBUS_SYSTEM_BUS_ADDRESS': SYSTEM_BUS,
               'DBUS_SESSION_BUS_ADDRESS': 'unix:path=/nonexistent'}
        for key in ('ASAN_OPTIONS', 'UBSAN_OPTIONS'):
            if key in os.environ:
                env[key] = os.environ[key]

        def become_nobody():
            os.setgroups([])
            os.setgid(NOBODY)
            os.setuid(NOBODY)

        from desktop_world import CAFFEINATE
        tool = subprocess.Popen([CAFFEINATE, *flags, '-w', str(waited.pid)], env=env, preexec_fn=become_nobody,
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        self.addCleanup(lambda: tool.poll() is None and tool.kill())
        return waited, tool

    def test_what_is_granted_is_kept_and_the_refusal_said(self):
        waited, tool = self.run_as_nobody(KEEP_AWAKE)
        wait_until(world.inhibitors, 'the idle lock')
        self.assertEqual(world.inhibitors(), [('idle', 'block', NOBODY)])
        end(waited)
        _, err = tool.communicate(timeout=15)
        self.assertEqual(tool.returncode, 0)
        self.assertTrue(one_line(err) and 'going on without: systemd-logind refused the sleep lock' in err, err)
        wait_until(lambda: not world.inhibitors(), 'the idle lock to be released')

    def test_nothing_granted_fails_with_the_refusal(self):
        waited, tool = self.run_as_nobody(['-s'])
        _, err = tool.communicate(timeout=15)
        self.assertEqual(tool.returncode, 69)
        self.assertTrue(one_line(err) and 'refused the sleep lock' in err, err)
        self.assertEqual(world.inhibitors(), [])


class XScreenSaver(ProofMixin, unittest.TestCase):
    """xscreensaver 6 and the xscreensaver-systemd it starts, its freedesktop screen-saver service.

    While inhibited, xscreensaver-systemd deactivates the saver every 50 s, so
    only timeouts of a minute and more (the shortest its settings offer) are kept."""

    TIMEOUT = 60

    def setUp(self):
        self.desktop = d = Desktop(system_address=SYSTEM_BUS)
        self.addCleanup(d.close)
        (d.home / '.xscreensaver').write_text(
            f'timeout: 0:00:{self.TIMEOUT}\ncycle: 0:00:00\nlock: False\nmode: blank\n'
            'dpmsEnabled: False\nsplash: False\nfade: False\nunfade: False\n')
        d.spawn(['xscreensaver', '-no-splash', '-verbose'], log='xscreensaver.log')
        wait_until(lambda: d.session.has_owner('org.freedesktop.ScreenSaver'), 'xscreensaver-systemd', timeout=20)

    def command(self, flag):
        return subprocess.run(['xscreensaver-command', flag], env=self.desktop.env, capture_output=True, text=True)

    def blanked(self):
        return 'screen blanked' in self.command('-time').stdout

    def test_nothing_blanks_while_held_and_it_does_after_the_end(self):
        log = self.desktop.log

        def proof(endings, held_for):
            inhibited = log('xscreensaver.log').count('inhibited by "Zanbaruq" (')
            self.prove(self.desktop, self.blanked, lambda: self.command('-deactivate'), held_for=held_for,
                       release_within=self.TIMEOUT + MARGIN, endings=endings,
                       ready=lambda: log('xscreensaver.log').count('inhibited by "Zanbaruq" (') > inhibited)

        if ALL_ENDINGS:
            proof(ENDINGS, 3 * self.TIMEOUT)
        else:
            # held across two of its deactivations; released by the tool, then by the bus on a SIGKILL
            proof(['the watched process ends'], 2 * self.TIMEOUT)
            proof(['SIGKILL'], 5)


class XfcePowerManager(ProofMixin, unittest.TestCase):
    """xfce4-power-manager: blanking after a minute (the X server's timeout it sets), suspended while inhibited."""

    BLANK_MINUTES = 1

    def setUp(self):
        self.desktop = d = Desktop(system_address=SYSTEM_BUS)
        self.addCleanup(d.close)
        xfconfd, = glob.glob('/usr/lib/*/xfce4/xfconf/xfconfd')
        d.spawn([xfconfd], log='xfconfd.log')
        wait_until(lambda: d.session.has_owner('org.xfce.Xfconf'), 'xfconfd', timeout=15)
        for key, kind, value in [('blank-on-ac', 'int', str(self.BLANK_MINUTES)), ('dpms-enabled', 'bool', 'true'),
                                 ('lock-screen-suspend-hibernate', 'bool', 'false')]:
            subprocess.run(['xfconf-query', '-c', 'xfce4-power-manager', '-p', f'/xfce4-power-manager/{key}', '-n',
                            '-t', kind, '-s', value], env=d.env, check=True)
        d.spawn(['xfce4-power-manager', '--no-daemon'], log='xfce4-power-manager.log')
        wait_until(lambda: d.x.saver_timeout() == 60 * self.BLANK_MINUTES, 'the blanking time it sets', timeout=15)

    def test_blanking_is_off_while_held_and_back_after_the_end(self):
        timeout = 60 * self.BLANK_MINUTES
        d = self.desktop

        def blanking_set():
            return d.x.saver_timeout() == timeout

        # Its decision is the timeout it gives the X server: 0 (never) while inhibited.
        # Now and then it keeps the inhibition of a caller that was SIGKILLed (its timeout
        # stays 0 for good; nothing a caller can do once killed), so CI proves the endings
        # the tool carries out itself, and the figures scripts prove all three.
        endings = ENDINGS if ALL_ENDINGS else ('the watched process ends', 'SIGTERM')
        self.prove(d, blanking_set, d.x.wake, held_for=10, release_within=MARGIN,
                   ready=lambda: d.x.saver_timeout() == 0, endings=endings)
        d.x.wake()
        self.assertIsNotNone(watch(d.x.blanked, timeout + MARGIN), 'the screen blanks again')

    def suspend_inhibited(self):
        return self.desktop.call('org.freedesktop.PowerManagement', '/org/freedesktop/PowerManagement/Inhibit',
                                 'org.freedesktop.PowerManagement.Inhibit', 'HasInhibit')

    def test_without_d_suspend_is_inhibited_too(self):
        # It turns its blanking off for this inhibition as well (the X server's timeout is 0
        # while it is held): on Xfce the screen stays on even without -d.
        d = self.desktop
        waited = sleeper(self)
        tool = d.caffeinate(waited.pid, SCREEN_FREE)
        self.addCleanup(lambda: tool.poll() is None and tool.kill())
        wait_until(lambda: world.inhibitors() and self.suspend_inhibited(), 'keep-awake', timeout=30)
        end(waited)
        self.assertEqual(tool.communicate(timeout=15), ('', ''))
        wait_until(lambda: not self.suspend_inhibited(), 'the inhibition to end')


class SessionManagerProof(ProofMixin):
    """A screen saver that blanks once the session manager on org.gnome.SessionManager
    (mate-session, cinnamon-session) declares the session idle; keep-awake inhibits
    idle there, so the session never goes idle while it holds."""

    SAVER = None  # (name, path, interface) of the screen saver

    def saver(self, method, *args):
        name, path, interface = self.SAVER
        return self.desktop.call(name, path, interface, method, *args)

    def blanked(self):
        return bool(self.saver('GetActive'))

    def wake(self):
        self.saver('SetActive', False)
        self.desktop.x.wake()

    def inhibited(self):
        return session_manager_inhibited(self.desktop)

    def held(self):
        return self.inhibited() and presence(self.desktop) == PRESENCE_AVAILABLE


class Mate(SessionManagerProof, unittest.TestCase):
    """mate-session goes idle after org.mate.session idle-delay (whole minutes) and
    mate-screensaver then blanks. Only the session manager and the screen saver run:
    no window manager, panel or file manager."""

    TIMEOUT = 60
    SAVER = ('org.mate.ScreenSaver', '/org/mate/ScreenSaver', 'org.mate.ScreenSaver')

    def setUp(self):
        self.desktop = d = Desktop(system_address=SYSTEM_BUS)
        self.addCleanup(d.close)
        d.gsettings(('org.mate.session', 'idle-delay', str(self.TIMEOUT // 60)),
                    ('org.mate.session', 'required-components-list', '[]'),
                    ('org.mate.session', 'default-session', '[]'),
                    ('org.mate.session', 'gnome-compat-startup', '[]'),
                    ('org.mate.screensaver', 'idle-activation-enabled', 'true'),
                    ('org.mate.screensaver', 'lock-enabled', 'false'),
                    ('org.mate.screensaver', 'mode', "'blank-only'"))
        autostart = d.home / 'autostart'  # none of the machine's autostarted programs
        autostart.mkdir()
        d.spawn(['mate-session', f'--autostart={autostart}', '--disable-acceleration-check'], log='mate-session.log',
                XDG_CURRENT_DESKTOP='MATE')
        wait_until(lambda: d.session.has_owner('org.gnome.SessionManager'), 'mate-session', timeout=20)
        d.spawn(['mate-screensaver', '--no-daemon'], log='mate-screensaver.log')
        wait_until(lambda: d.session.has_owner('org.mate.ScreenSaver'), 'mate-screensaver', timeout=20)

    def test_nothing_blanks_while_held_and_it_does_after_the_end(self):
        # A SIGKILLed tool: mate-session forgets the inhibitor of a caller that left the bus.
        self.prove_minute_manager(self.desktop, self.TIMEOUT, self.blanked, self.wake, 'SIGKILL',
                                  ready=self.inhibited, held=self.held)


class Cinnamon(SessionManagerProof, unittest.TestCase):
    """cinnamon-session goes idle after org.cinnamon.desktop.session idle-delay (seconds)
    and cinnamon-screensaver then blanks. The session runs one placeholder program, as
    it needs at least one."""

    IDLE = 5
    SAVER = ('org.cinnamon.ScreenSaver', '/org/cinnamon/ScreenSaver', 'org.cinnamon.ScreenSaver')

    def setUp(self):
        self.desktop = d = Desktop(system_address=SYSTEM_BUS)
        self.addCleanup(d.close)
        d.gsettings(('org.cinnamon.desktop.session', 'idle-delay', str(self.IDLE)),
                    ('org.cinnamon.desktop.screensaver', 'idle-activation-enabled', 'true'),
                    ('org.cinnamon.desktop.screensaver', 'lock-enabled', 'false'))
        sessions = d.home / '.config/cinnamon-session/sessions'
        sessions.mkdir(parents=True)
        (sessions / 'zb-idle.session').write_text(
            '[Cinnamon Session]\nName=zb-idle\nRequiredComponents=zb-placeholder;\n')
        applications = d.home / '.local/share/applications'
        applications.mkdir(parents=True)
        (applications / 'zb-placeholder.desktop').write_text(
            '[Desktop Entry]\nType=Application\nName=placeholder\nExec=sleep 100000\n')
        autostart = d.home / 'autostart'
        autostart.mkdir()
        d.spawn(['cinnamon-session', '--session=zb-idle', f'--autostart={autostart}'], log='cinnamon-session.log',
                XDG_CURRENT_DESKTOP='X-Cinnamon')
        wait_until(lambda: d.session.has_owner('org.gnome.SessionManager'), 'cinnamon-session', timeout=20)
        d.spawn(['cinnamon-screensaver'], log='cinnamon-screensaver.log')
        wait_until(lambda: d.session.has_owner('org.cinnamon.ScreenSaver'), 'cinnamon-screensaver', timeout=30)

    def test_without_d_it_blanks_while_suspend_stays_inhibited(self):
        d = self.desktop
        waited = sleeper(self)
        tool = d.caffeinate(waited.pid, SCREEN_FREE)
        self.addCleanup(lambda: tool.poll() is None and tool.kill())
        wait_until(lambda: world.inhibitors() and session_manager_inhibited(d, SUSPEND), 'keep-awake', timeout=30)
        self.wake()
        self.assertIsNotNone(watch(self.blanked, self.IDLE + MARGIN), 'the screen blanks while kept awake')
        self.assertEqual((session_manager_inhibited(d, SUSPEND), self.inhibited()), (True, False))
        end(waited)
        self.assertEqual(tool.communicate(timeout=15), ('', ''))
        wait_until(lambda: not session_manager_inhibited(d, SUSPEND), 'the inhibition to end')

    def test_nothing_blanks_while_held_and_it_does_after_the_end(self):
        self.assertIsNotNone(watch(self.blanked, self.IDLE + MARGIN), 'cinnamon-screensaver blanks at all')
        self.prove(self.desktop, self.blanked, self.wake, held_for=3 * self.IDLE, release_within=self.IDLE + MARGIN,
                   ready=self.inhibited, held=self.held)


if __name__ == '__main__':
    from zbtools import unittest_main
    unittest_main.main()
