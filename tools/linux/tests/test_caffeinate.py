"""caffeinate against a mocked systemd-logind on a private system bus and mocked
desktop services on a private session bus."""

import signal
import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

import dbus

from zbtools import (HELPERS_DIR, TOOLS_DIR, PrivateBus, end, one_line, sleeper, stop, tool_env,
                     wait_until)

CAFFEINATE = str(TOOLS_DIR / 'caffeinate')
NO_PIDFD = str(HELPERS_DIR / 'no_pidfd')
GATED_SERVICES = Path(__file__).with_name('gated_services.py')
ALL_FLAGS = ['-d', '-i', '-m', '-s', '-u']
GNOME_COOKIE = 4242
SCREENSAVER_COOKIE = 77
MATE_COOKIE = 5353
POWER_COOKIE = 31
PORTAL_REQUEST = '/org/freedesktop/portal/desktop/request/1_1/zb'
SUSPEND, IDLE = 4, 8  # the session managers' and the portal's Inhibit flags


ENDING_SIGNALS = (signal.SIGTERM, signal.SIGINT, signal.SIGHUP)


def ignore_ending_signals():
    for signo in ENDING_SIGNALS:
        signal.signal(signo, signal.SIG_IGN)


def start(args, env, launcher=(), preexec_fn=None):
    return subprocess.Popen([*launcher, CAFFEINATE, *args], env=env, text=True, preexec_fn=preexec_fn,
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE)


def finish(process, timeout=10):
    out, err = process.communicate(timeout=timeout)
    return process.returncode, out, err


class Services:
    """logind on a system bus; GNOME's session manager and the freedesktop
    screen saver on a session bus; each part optional. every_desktop_service adds
    MATE's session manager, the freedesktop power manager and the portal."""

    def __init__(self, logind=True, desktop=True, every_desktop_service=False):
        self.system = PrivateBus('system')
        self.session = PrivateBus('session')
        self.logind = None
        self.gnome = None
        self.screensaver = None
        self.mate = None
        self.power = None
        self.portal = None
        self.portal_request = None
        if logind:
            self.system.spawn_mock('--template', 'logind')
            self.logind = dbus.Interface(
                self.system.connection.get_object('org.freedesktop.login1', '/org/freedesktop/login1'),
                dbus_interface='org.freedesktop.login1.Manager')
        if desktop:
            self.session.spawn_mock('org.gnome.SessionManager', '/org/gnome/SessionManager',
                                    'org.gnome.SessionManager')
            self.gnome = self.session.mock_object('org.gnome.SessionManager', '/org/gnome/SessionManager')
            self.gnome.AddMethods('', [('Inhibit', 'susu', 'u', f'ret = {GNOME_COOKIE}'),
                                       ('Uninhibit', 'u', '', '')])
            self.session.spawn_mock('org.freedesktop.ScreenSaver', '/org/freedesktop/ScreenSaver',
                                    'org.freedesktop.ScreenSaver')
            self.screensaver = self.session.mock_object('org.freedesktop.ScreenSaver',
                                                        '/org/freedesktop/ScreenSaver')
            self.screensaver.AddMethods('', [('Inhibit', 'ss', 'u', f'ret = {SCREENSAVER_COOKIE}'),
                                             ('UnInhibit', 'u', '', ''),
                                             ('SimulateUserActivity', '', '', '')])
        if every_desktop_service:
            self.mate = self.cookie_service('org.mate.SessionManager', '/org/mate/SessionManager',
                                            'org.mate.SessionManager', 'susu', MATE_COOKIE, 'Uninhibit')
            self.power = self.cookie_service('org.freedesktop.PowerManagement',
                                             '/org/freedesktop/PowerManagement/Inhibit',
                                             'org.freedesktop.PowerManagement.Inhibit', 'ss', POWER_COOKIE,
                                             'UnInhibit')
            name, path = 'org.freedesktop.portal.Desktop', '/org/freedesktop/portal/desktop'
            self.session.spawn_mock(name, path, 'org.freedesktop.portal.Inhibit')
            self.portal = self.session.mock_object(name, path)
            self.portal.AddMethods('', [('Inhibit', 'sua{sv}', 'o', f'ret = dbus.ObjectPath("{PORTAL_REQUEST}")')])
            self.portal.AddObject(PORTAL_REQUEST, 'org.freedesktop.portal.Request', {}, [('Close', '', '', '')])
            self.portal_request = self.session.mock_object(name, PORTAL_REQUEST)

    def cookie_service(self, name, path, interface, signature, cookie, release):
        self.session.spawn_mock(name, path, interface)
        mock = self.session.mock_object(name, path)
        mock.AddMethods('', [('Inhibit', signature, 'u', f'ret = {cookie}'), (release, 'u', '', '')])
        return mock

    def desktop_inhibitions(self):
        """What each desktop service was asked to inhibit and what it was given back:
        {service: (Inhibit's flags, or True where it takes none; the releases)}."""
        got = {}
        for label, mock, release, flags_at in (('gnome', self.gnome, 'Uninhibit', 3),
                                               ('mate', self.mate, 'Uninhibit', 3),
                                               ('screensaver', self.screensaver, 'UnInhibit', None),
                                               ('power', self.power, 'UnInhibit', None),
                                               ('portal', self.portal, None, 1)):
            for args in self.calls(mock, 'Inhibit'):
                released = ([cookie for cookie, in self.calls(mock, release)] if release
                            else len(self.portal_request.GetMethodCalls('Close')))
                got.setdefault(label, []).append((True if flags_at is None else args[flags_at], released))
        return got

    def env(self):
        return tool_env(system=self.system.address, session=self.session.address)

    def inhibitors(self):
        """(what, who, mode) of each lock logind holds; a lock goes once its descriptor is closed."""
        return [(str(i[0]), str(i[1]), str(i[3])) for i in self.logind.ListInhibitors()]

    def calls(self, mock, method):
        return [[int(a) if isinstance(a, (dbus.UInt32, dbus.Int32)) else str(a) for a in args]
                for _, args in mock.GetMethodCalls(method)] if mock else []

    def clear(self):
        for mock in (self.gnome, self.screensaver, self.mate, self.power, self.portal, self.portal_request):
            if mock:
                mock.ClearCalls()

    def close(self):
        self.session.close()
        self.system.close()


class WithLogindAndDesktop(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.services = Services(every_desktop_service=True)

    @classmethod
    def tearDownClass(cls):
        cls.services.close()

    def setUp(self):
        self.services.clear()
        wait_until(lambda: not self.services.inhibitors(), 'no lock left from an earlier test')

    def start_all(self, launcher=(), preexec_fn=None):
        """caffeinate with every flag, waiting for a sleeper; returns both once
        every lock is taken and the user activity declared."""
        waited = sleeper(self)
        tool = start([*ALL_FLAGS, '-w', str(waited.pid)], self.services.env(), launcher, preexec_fn)
        self.addCleanup(stop, tool, signal.SIGKILL)
        wait_until(lambda: self.services.calls(self.services.screensaver, 'SimulateUserActivity'),
                   'the user activity declaration')
        return waited, tool

    def assert_held(self, tool):
        s = self.services
        self.assertIsNone(tool.poll())
        self.assertEqual(s.inhibitors(), [('idle:sleep', 'Zanbaruq', 'block')])
        gnome = s.calls(s.gnome, 'Inhibit')
        self.assertEqual(len(gnome), 1)
        self.assertEqual(gnome[0][0:2], ['Zanbaruq', 0])
        self.assertEqual(gnome[0][3], 4 | 8, 'idle and suspend')
        self.assertEqual(len(s.calls(s.screensaver, 'Inhibit')), 1)
        self.assertEqual(len(s.calls(s.screensaver, 'SimulateUserActivity')), 1)
        self.assertEqual(s.calls(s.gnome, 'Uninhibit'), [])
        self.assertEqual(s.calls(s.screensaver, 'UnInhibit'), [])

    def assert_released(self):
        s = self.services
        self.assertEqual(s.calls(s.gnome, 'Uninhibit'), [[GNOME_COOKIE]])
        self.assertEqual(s.calls(s.screensaver, 'UnInhibit'), [[SCREENSAVER_COOKIE]])
        wait_until(lambda: not s.inhibitors(), 'the logind lock to be released')

    def test_holds_everything_until_the_process_ends(self):
        probe = subprocess.run([NO_PIDFD, '/usr/bin/python3', '-c', 'import os; os.pidfd_open(os.getpid())'],
                               capture_output=True, text=True)
        self.assertIn('Function not implemented', probe.stderr, 'the helper must hide pidfd_open')
        # how the tool learns of the end: a pidfd, or polling where the kernel has no pidfd
        for name, launcher in (('pidfd', ()), ('polled without pidfd', (NO_PIDFD,))):
            with self.subTest(name):
                self.services.clear()
                wait_until(lambda: not self.services.inhibitors(), 'no lock left from the case before')
                waited, tool = self.start_all(launcher=launcher)
                self.assert_held(tool)
                end(waited)
                self.assertEqual(finish(tool), (0, '', ''))
                self.assert_released()

    def test_ending_signals_release_and_end_by_the_same_signal(self):
        # as the program starts it, and as a shell starts a background command
        for inherited, preexec_fn in (('default', None), ('ignored', ignore_ending_signals)):
            for signo in ENDING_SIGNALS:
                with self.subTest(signal=signo.name, inherited=inherited):
                    self.services.clear()
                    _, tool = self.start_all(preexec_fn=preexec_fn)
                    tool.send_signal(signo)
                    status, _, err = finish(tool)
                    self.assertEqual(status, -signo)
                    self.assertEqual(err, '')
                    self.assert_released()

    def test_sigkill_still_releases_the_logind_lock(self):
        _, tool = self.start_all()
        tool.kill()
        self.assertEqual(finish(tool)[0], -signal.SIGKILL)
        wait_until(lambda: not self.services.inhibitors(), 'the descriptor to close with the process')

    def test_a_process_already_gone_ends_it_at_once_taking_nothing(self):
        waited = sleeper(self)
        end(waited)
        tool = start([*ALL_FLAGS, '-w', str(waited.pid)], self.services.env())
        self.assertEqual(finish(tool), (0, '', ''))
        s = self.services
        self.assertEqual(s.calls(s.gnome, 'Inhibit') + s.calls(s.screensaver, 'Inhibit'), [])
        self.assertEqual(s.inhibitors(), [])

    def test_flags_choose_what_is_held(self):
        # Without -d the desktop holds back suspend alone and the screen may blank: no idle
        # flag, no screen saver. Each service is asked once and given back what it gave.
        s = self.services
        keep_screen_on = {'gnome': [(IDLE | SUSPEND, [GNOME_COOKIE])], 'mate': [(IDLE | SUSPEND, [MATE_COOKIE])],
                          'screensaver': [(True, [SCREENSAVER_COOKIE])], 'power': [(True, [POWER_COOKIE])],
                          'portal': [(IDLE | SUSPEND, 1)]}
        suspend_only = {'gnome': [(SUSPEND, [GNOME_COOKIE])], 'mate': [(SUSPEND, [MATE_COOKIE])],
                        'power': [(True, [POWER_COOKIE])], 'portal': [(SUSPEND, 1)]}
        # flags, logind's "what" (None: no lock), the desktop's inhibitions, activity declared
        cases = [
            (ALL_FLAGS, 'idle:sleep', keep_screen_on, True),
            (['-i', '-m', '-s', '-u'], 'idle:sleep', suspend_only, True),
            (['-i'], 'idle', suspend_only, False),
            (['-s'], 'sleep', suspend_only, False),
            (['-s', '-i'], 'idle:sleep', suspend_only, False),
            (['-d'], None, keep_screen_on, False),
            (['-u'], None, {}, True),
            (['-m'], 'idle', suspend_only, False),
            ([], 'idle', suspend_only, False),
            (['-u', '-d', '-s'], 'sleep', keep_screen_on, True),
        ]
        for flags, what, desktop, activity in cases:
            with self.subTest(flags=flags):
                s.clear()
                waited = sleeper(self)
                tool = start([*flags, '-w', str(waited.pid)], s.env())
                self.addCleanup(stop, tool, signal.SIGKILL)

                def ready():
                    return ((what is None or s.inhibitors())
                            and s.desktop_inhibitions().keys() == desktop.keys()
                            and (not activity or s.calls(s.screensaver, 'SimulateUserActivity')))
                wait_until(ready, f'caffeinate {flags} to take its locks')
                self.assertEqual(s.inhibitors(), [(what, 'Zanbaruq', 'block')] if what else [])
                end(waited)
                self.assertEqual(finish(tool), (0, '', ''))
                self.assertEqual(s.desktop_inhibitions(), desktop)
                self.assertEqual(len(s.calls(s.screensaver, 'SimulateUserActivity')), int(activity))
                wait_until(lambda: not s.inhibitors(), 'the logind lock to be released')


def answered_every_desktop_call(services, screensaver_methods):
    """Waits until both desktop services have answered what caffeinate asked of them at its start.
    A mock answers one call at a time: once it lists a call, its answer to it has been sent, so a
    bus that goes away afterwards cannot turn that call into a failure of its own."""
    wait_until(lambda: services.calls(services.gnome, 'Inhibit'), 'the session manager\'s inhibition')
    for method in screensaver_methods:
        wait_until(lambda: services.calls(services.screensaver, method), f'the screen saver\'s {method}')


class WithPartsMissing(unittest.TestCase):
    def run_all_flags_until_end(self, services, env):
        waited = sleeper(self)
        tool = start([*ALL_FLAGS, '-w', str(waited.pid)], env)
        self.addCleanup(stop, tool, signal.SIGKILL)
        wait_until(services.inhibitors, 'the logind lock')
        return waited, tool

    def test_without_desktop_services_the_logind_lock_suffices(self):
        services = Services(desktop=False)
        self.addCleanup(services.close)
        for name, env in [('empty session bus', services.env()),
                          ('no session bus', tool_env(system=services.system.address))]:
            with self.subTest(name):
                waited, tool = self.run_all_flags_until_end(services, env)
                end(waited)
                self.assertEqual(finish(tool), (0, '', ''))
                wait_until(lambda: not services.inhibitors(), 'the logind lock to be released')

    def test_without_logind_the_desktop_inhibitions_go_on_with_a_warning(self):
        services = Services(logind=False)
        self.addCleanup(services.close)
        # -i alone still has the desktop's suspend inhibitor
        for flags in (ALL_FLAGS, ['-i']):
            with self.subTest(flags=flags):
                services.clear()
                waited = sleeper(self)
                tool = start([*flags, '-w', str(waited.pid)], services.env())
                self.addCleanup(stop, tool, signal.SIGKILL)
                answered_every_desktop_call(services, ['SimulateUserActivity'] if '-u' in flags else [])
                end(waited)
                status, _, err = finish(tool)
                self.assertEqual(status, 0)
                self.assertTrue(one_line(err) and 'going on without: systemd-logind' in err, err)
                self.assertEqual(services.calls(services.gnome, 'Uninhibit'), [[GNOME_COOKIE]])

    def test_losing_the_session_bus_keeps_the_logind_lock(self):
        services = Services()
        self.addCleanup(services.close)
        waited, tool = self.run_all_flags_until_end(services, services.env())
        answered_every_desktop_call(services, ['SimulateUserActivity', 'Inhibit'])
        services.session.close()
        end(waited)
        status, _, err = finish(tool)
        self.assertEqual(status, 0)
        self.assertTrue(one_line(err) and 'session bus went away' in err, err)
        wait_until(lambda: not services.inhibitors(), 'the logind lock to be released')

    def test_losing_the_session_bus_with_nothing_else_held_ends_it(self):
        services = Services(logind=False)
        self.addCleanup(services.close)
        waited = sleeper(self)
        tool = start(['-d', '-w', str(waited.pid)], services.env())
        self.addCleanup(stop, tool, signal.SIGKILL)
        answered_every_desktop_call(services, ['Inhibit'])
        services.session.close()
        status, _, err = finish(tool)
        self.assertEqual(status, 69)
        self.assertTrue(one_line(err) and 'nothing keeps the computer awake' in err, err)

    def test_nothing_to_take_fails_with_the_reason(self):
        services = Services(logind=False, desktop=False)
        self.addCleanup(services.close)
        cases = [
            ('empty buses', services.env(), 'systemd-logind'),
            ('no buses', tool_env(), 'system bus'),
        ]
        for name, env, reason in cases:
            with self.subTest(name):
                waited = sleeper(self)
                status, out, err = finish(start([*ALL_FLAGS, '-w', str(waited.pid)], env))
                self.assertEqual(status, 69)
                self.assertEqual(out, '')
                self.assertTrue(one_line(err) and err.startswith('caffeinate: ') and reason in err, err)


class OtherDesktopServices(unittest.TestCase):
    """-d takes each desktop inhibitor alone on a session bus, and gives it back at the end."""

    # name, path, interface, Inhibit's signature and reply, the arguments expected
    # (cookie-taking services), or None for the portal, which answers with a request to close.
    SERVICES = [
        ('org.mate.SessionManager', '/org/mate/SessionManager', 'org.mate.SessionManager', 'susu',
         ['Zanbaruq', 0, 'Zanbaruq keeps the computer awake', 4 | 8], 'Uninhibit'),
        ('org.freedesktop.PowerManagement', '/org/freedesktop/PowerManagement/Inhibit',
         'org.freedesktop.PowerManagement.Inhibit', 'ss', ['Zanbaruq', 'Zanbaruq keeps the computer awake'],
         'UnInhibit'),
    ]

    def setUp(self):
        self.session = PrivateBus('session')
        self.addCleanup(self.session.close)

    def run_until_end(self, ready):
        waited = sleeper(self)
        env = tool_env(session=self.session.address)
        tool = start(['-d', '-w', str(waited.pid)], env)
        self.addCleanup(stop, tool, signal.SIGKILL)
        wait_until(ready, 'the inhibition')
        end(waited)
        return finish(tool)

    def test_cookie_services(self):
        for name, path, interface, signature, expected, release in self.SERVICES:
            with self.subTest(service=name):
                self.session.spawn_mock(name, path, interface)
                mock = self.session.mock_object(name, path)
                mock.AddMethods('', [('Inhibit', signature, 'u', 'ret = 31'), (release, 'u', '', '')])
                calls = Services.calls

                self.assertEqual(self.run_until_end(lambda: calls(None, mock, 'Inhibit')), (0, '', ''))
                self.assertEqual(calls(None, mock, 'Inhibit'), [expected])
                self.assertEqual(calls(None, mock, release), [[31]])

    def test_the_portal_request_is_closed(self):
        name, path = 'org.freedesktop.portal.Desktop', '/org/freedesktop/portal/desktop'
        self.session.spawn_mock(name, path, 'org.freedesktop.portal.Inhibit')
        portal = self.session.mock_object(name, path)
        portal.AddMethods('', [('Inhibit', 'sua{sv}', 'o', f'ret = dbus.ObjectPath("{PORTAL_REQUEST}")')])
        portal.AddObject(PORTAL_REQUEST, 'org.freedesktop.portal.Request', {}, [('Close', '', '', '')])
        request = self.session.mock_object(name, PORTAL_REQUEST)

        self.assertEqual(self.run_until_end(lambda: portal.GetMethodCalls('Inhibit')), (0, '', ''))
        (_, (window, flags, options)), = portal.GetMethodCalls('Inhibit')
        self.assertEqual((str(window), int(flags), str(options['reason'])),
                         ('', 4 | 8, 'Zanbaruq keeps the computer awake'))
        self.assertEqual(len(request.GetMethodCalls('Close')), 1)

    def test_a_screen_saver_that_never_answers_user_activity_still_gets_it_without_a_wait(self):
        # mate-screensaver handles SimulateUserActivity without ever answering it
        folder = tempfile.TemporaryDirectory(prefix='zb-mock-log-')
        self.addCleanup(folder.cleanup)
        log = Path(folder.name, 'mate-screensaver.log')
        name, path = 'org.mate.ScreenSaver', '/org/mate/ScreenSaver'
        self.session.spawn_mock(name, path, name, log=log)
        self.session.mock_object(name, path).AddMethods(
            '', [('SimulateUserActivity', '', '', 'import time; time.sleep(30)')])
        waited = sleeper(self)
        tool = start(['-u', '-w', str(waited.pid)], tool_env(session=self.session.address))
        self.addCleanup(stop, tool, signal.SIGKILL)
        wait_until(lambda: log.exists() and 'SimulateUserActivity' in log.read_text(), 'the declaration')
        end(waited)
        # declared (not 69), and nothing left waiting for an answer to complain about
        self.assertEqual(finish(tool), (0, '', ''))

    def test_a_service_that_never_answers_costs_its_time_out_once(self):
        # The services answer only once all of them have been asked: a tool that waits for
        # each answer (and so for the hung one's time-out) before asking the next gets none.
        services = Services(desktop=False)
        self.addCleanup(services.close)
        folder = tempfile.TemporaryDirectory(prefix='zb-gated-')
        self.addCleanup(folder.cleanup)
        log = Path(folder.name, 'calls')
        hung = 'org.freedesktop.PowerManagement'
        gated = ['org.gnome.SessionManager', 'org.mate.SessionManager', 'org.freedesktop.ScreenSaver']
        fixture = subprocess.Popen([sys.executable, str(GATED_SERVICES), str(log), hung, *gated], env=services.env())
        self.addCleanup(stop, fixture)
        wait_until(lambda: fixture.poll() is not None or all(map(services.session.has_owner, [*gated, hung])),
                   'the gated services', timeout=15)
        self.assertIsNone(fixture.poll(), 'the gated services ended')

        def calls():
            """Each service's calls, as (member, first argument for a release)."""
            got = {name: [] for name in [*gated, hung]}
            for line in log.read_text().splitlines() if log.exists() else []:
                name, member, *args = line.split(' ')
                got[name].append((member, int(args[0])) if member.lower() == 'uninhibit' else member)
            return got

        waited = sleeper(self)
        tool = start([*ALL_FLAGS, '-w', str(waited.pid)], services.env())
        self.addCleanup(stop, tool, signal.SIGKILL)
        # what it takes is taken in full before it looks at the process again
        wait_until(lambda: any(calls().values()), 'the first call', timeout=15)
        end(waited)
        status, _, err = finish(tool, timeout=60)
        self.assertEqual(status, 0)
        # the hung one alone is given up on; every other answer came within the one deadline
        self.assertTrue(one_line(err) and err.startswith('caffeinate: going on without: power manager: ')
                        and ';' not in err, err)
        cookie = dict(zip(gated, range(100, 100 + len(gated))))
        self.assertEqual(calls(), {
            'org.gnome.SessionManager': ['Inhibit', ('Uninhibit', cookie['org.gnome.SessionManager'])],
            'org.mate.SessionManager': ['Inhibit', ('Uninhibit', cookie['org.mate.SessionManager'])],
            'org.freedesktop.ScreenSaver': ['Inhibit', 'SimulateUserActivity',
                                            ('UnInhibit', cookie['org.freedesktop.ScreenSaver'])],
            # asked once: not again, and nothing to give back
            hung: ['Inhibit'],
        })


class BadCommandLine(unittest.TestCase):
    def test_refused_with_64_and_one_line(self):
        cases = [
            ['-x'], ['-dimsu'], ['-w'], ['-d', '-w'], ['-w', 'abc'], ['-w', '0'], ['-w', '-5'], ['-w', '+5'],
            ['-w', '12x'], ['-w', ''], ['-w', '99999999999'], ['-w', '2147483648'], ['-w', '1', '-w', '1'],
            ['extra'], ['--'], [''], ['-w1'], ['-d', '-w', '1', '-q'], ['-w', '1\n2'],
        ]
        for args in cases:
            with self.subTest(args=args):
                status, out, err = finish(start(args, tool_env()))
                self.assertEqual(status, 64)
                self.assertEqual(out, '')
                self.assertTrue(one_line(err) and err.startswith('caffeinate: '), repr(err))


if __name__ == '__main__':
    from zbtools import unittest_main
    unittest_main.main()
