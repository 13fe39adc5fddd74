"""pmset with a temporary root folder: the query, the refused command lines,
the drop-ins it writes, and whom it asks to reload (a fake systemd-logind on a
private system bus). The polkit action that names it is checked here too."""

import os
import select
import shutil
import signal
import stat
import subprocess
import tempfile
import unittest
import xml.etree.ElementTree as ET
from pathlib import Path

from zbtools import HELPERS_DIR, TOOLS_DIR, PrivateBus, one_line, stop, tool_env

PMSET = str(TOOLS_DIR / 'pmset')
FAKE_LOGIND = HELPERS_DIR / 'fake_logind'
NO_PIDFD = str(HELPERS_DIR / 'no_pidfd')
NOBODY = 65534

LOGIND_DROP_IN = Path('etc/systemd/logind.conf.d/zanbaruq.conf')
SLEEP_DROP_IN = Path('etc/systemd/sleep.conf.d/zanbaruq.conf')
LOGIND_SETTINGS = ['[Login]', 'HandleLidSwitch=ignore', 'HandleLidSwitchExternalPower=ignore',
                   'HandleLidSwitchDocked=ignore', 'IdleAction=ignore']
SLEEP_SETTINGS = ['[Sleep]', 'AllowSuspend=no', 'AllowHibernation=no', 'AllowSuspendThenHibernate=no',
                  'AllowHybridSleep=no']


def report(digit):
    return f'System-wide power settings:\n SleepDisabled\t\t{digit}\n'


def is_root():
    return os.geteuid() == 0


_shared_copy = None


def pmset_for(user):
    """The tool's path, or for another user a copy that user can surely reach
    (the build tree may sit in a folder closed to others)."""
    global _shared_copy
    if user is None:
        return PMSET
    if _shared_copy is None:
        folder = tempfile.mkdtemp(prefix='zb-pmset-bin-')
        os.chmod(folder, 0o755)
        _shared_copy = Path(folder, 'pmset')
        shutil.copy(PMSET, _shared_copy)
        unittest.addModuleCleanup(shutil.rmtree, folder)
    return str(_shared_copy)


def pmset(*args, root=None, env=None, user=None, launcher=()):
    argv = [*launcher, pmset_for(user), *(['--root', str(root)] if root else []), *args]
    return subprocess.run(argv, env=env or tool_env(), user=user, capture_output=True, text=True, timeout=10)


def settings(path):
    """The file's lines that are not comments."""
    return [line for line in path.read_text().splitlines() if line and not line.startswith('#')]


class TempRoot(unittest.TestCase):
    def setUp(self):
        self.root = Path(tempfile.mkdtemp(prefix='zb-pmset-root-'))
        self.addCleanup(shutil.rmtree, self.root)

    def put(self, relative, content='[Login]\n'):
        path = self.root / relative
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_text(content)

    def created_anything(self):
        return any(self.root.iterdir())

    def query(self, **kwargs):
        done = pmset('-g', root=self.root, **kwargs)
        self.assertEqual((done.returncode, done.stderr), (0, ''))
        return done.stdout


class Query(TempRoot):
    def test_reports_1_exactly_when_both_drop_ins_are_present(self):
        cases = [([], '0'), ([LOGIND_DROP_IN], '0'), ([SLEEP_DROP_IN], '0'),
                 ([LOGIND_DROP_IN, SLEEP_DROP_IN], '1')]
        for present, digit in cases:
            with self.subTest(present=[str(p) for p in present]):
                shutil.rmtree(self.root / 'etc', ignore_errors=True)
                for path in present:
                    self.put(path)
                self.assertEqual(self.query(), report(digit))

    def test_a_folder_of_that_name_is_no_drop_in(self):
        self.put(SLEEP_DROP_IN)
        (self.root / LOGIND_DROP_IN).mkdir(parents=True)
        self.assertEqual(self.query(), report('0'))

    def test_the_machine_itself_is_queried_without_root(self):
        done = pmset('-g', user=NOBODY if is_root() else None)
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertIn(done.stdout, (report('0'), report('1')))

    @unittest.skipUnless(is_root(), 'needs root to query as another user')
    def test_an_unreadable_folder_fails_without_a_report(self):
        self.put(SLEEP_DROP_IN)
        os.chmod(self.root / 'etc/systemd', 0o700)
        os.chmod(self.root, 0o755)
        done = pmset('-g', root=self.root, user=NOBODY)
        self.assertEqual((done.returncode, done.stdout), (1, ''))
        self.assertTrue(one_line(done.stderr) and 'Permission denied' in done.stderr, done.stderr)


class CommandLine(TempRoot):
    def test_other_argument_lists_are_refused(self):
        outside = tempfile.NamedTemporaryFile(prefix='zb-pmset-file-')
        self.addCleanup(outside.close)
        link = Path(tempfile.mkdtemp(prefix='zb-pmset-link-'))
        self.addCleanup(shutil.rmtree, link)
        (link / 'root').symlink_to(self.root)
        r = str(self.root)
        cases = [
            [], ['-g', '-g'], ['-g', 'extra'], ['-G'], ['g'], [' -g'], ['-a'], ['-a', 'disablesleep'],
            ['-a', 'disablesleep', '2'], ['-a', 'disablesleep', '01'], ['-a', 'disablesleep', ' 1'],
            ['-a', 'disablesleep', '1', 'x'], ['-a', 'disablesleep', '-1'], ['-a', 'disablesleep', ''],
            ['-a', 'sleep', '1'], ['-b', 'disablesleep', '1'], ['-c', 'disablesleep', '1'],
            ['disablesleep', '1'], ['-a', 'disablesleep', '1; rm -rf /'], ['-a', 'DisableSleep', '1'],
            ['--root'], ['--root', r], ['-g', '--root', r], ['--root', r, '--root', r, '-g'],
            ['--root', 'relative/dir', '-g'], ['--root', '', '-g'], ['--root', r + '/missing', '-g'],
            ['--root', outside.name, '-g'], ['--root', str(link / 'root'), '-g'],
            ['--root=' + r, '-g'], ['--root', r, '-a', 'disablesleep', '3'],
        ]
        for args in cases:
            with self.subTest(args=args):
                done = pmset(*args)
                self.assertEqual((done.returncode, done.stdout), (64, ''))
                self.assertTrue(one_line(done.stderr) and done.stderr.startswith('pmset: '), repr(done.stderr))
                self.assertFalse(self.created_anything())

    def test_the_test_root_is_refused_under_pkexec(self):
        for args in (['-g'], ['-a', 'disablesleep', '1']):
            with self.subTest(args=args):
                done = pmset(*args, root=self.root, env=dict(tool_env(), PKEXEC_UID='1000'))
                self.assertEqual((done.returncode, done.stdout), (77, ''))
                self.assertTrue(one_line(done.stderr) and 'pkexec' in done.stderr, done.stderr)
                self.assertFalse(self.created_anything())

    def test_changing_needs_root(self):
        os.chmod(self.root, 0o777)  # so that only the root check can stop the write
        for digit in '01':
            with self.subTest(digit=digit):
                done = pmset('-a', 'disablesleep', digit, root=self.root, user=NOBODY if is_root() else None)
                self.assertEqual((done.returncode, done.stdout), (77, ''))
                self.assertTrue(one_line(done.stderr) and 'root' in done.stderr, done.stderr)
                self.assertFalse(self.created_anything())


class FakeLogind:
    """The fake systemd-logind, run from a file of the given name, optionally
    renamed in /proc/PID/comm; reads the lines it prints."""

    def __init__(self, bus, folder, name, comm=None):
        exe = Path(folder) / name
        shutil.copy(FAKE_LOGIND, exe)
        env = dict(os.environ, DBUS_SYSTEM_BUS_ADDRESS=bus.address)
        self.process = subprocess.Popen([str(exe), *(['--comm', comm] if comm else [])], env=env,
                                        stdout=subprocess.PIPE)
        if self.next_line() != 'ready':
            raise RuntimeError('the fake systemd-logind did not start')

    def next_line(self, timeout=5.0):
        fd = self.process.stdout.fileno()
        line = b''
        while not line.endswith(b'\n'):
            ready, _, _ = select.select([fd], [], [], timeout)
            chunk = os.read(fd, 1) if ready else b''
            if not chunk:
                raise AssertionError(f'no line from the fake systemd-logind within {timeout} s')
            line += chunk
        return line.decode().strip()

    def signals_so_far(self):
        """Every signal received until now: a marker signal sent now comes
        after any signal already pending (lower-numbered ones are taken first)."""
        self.process.send_signal(signal.SIGUSR1)
        lines = []
        while not lines or lines[-1] != 'USR1':
            lines.append(self.next_line())
        return lines[:-1]

    def close(self):
        stop(self.process)
        self.process.stdout.close()


@unittest.skipUnless(is_root(), 'changing the setting needs root')
class Change(TempRoot):
    @classmethod
    def setUpClass(cls):
        cls.bus = PrivateBus('system')

    @classmethod
    def tearDownClass(cls):
        cls.bus.close()

    def setUp(self):
        super().setUp()
        self.exe_dir = tempfile.mkdtemp(prefix='zb-fake-logind-')
        self.addCleanup(shutil.rmtree, self.exe_dir)

    def logind(self, name='systemd-logind', comm=None):
        fake = FakeLogind(self.bus, self.exe_dir, name, comm)
        self.addCleanup(fake.close)
        return fake

    def change(self, digit, **kwargs):
        kwargs.setdefault('env', tool_env(system=self.bus.address))
        return pmset('-a', 'disablesleep', digit, root=self.root, **kwargs)

    def assert_drop_ins(self, present):
        for path, lines in ((LOGIND_DROP_IN, LOGIND_SETTINGS), (SLEEP_DROP_IN, SLEEP_SETTINGS)):
            full = self.root / path
            self.assertEqual(full.exists(), present, path)
            if present:
                self.assertEqual(settings(full), lines)
                self.assertEqual(stat.S_IMODE(full.stat().st_mode), 0o644)
                self.assertEqual(full.stat().st_uid, 0)
        leftovers = [p.name for p in self.root.rglob('.*')]
        self.assertEqual(leftovers, [], 'temporary files left behind')

    def test_switching_writes_or_removes_the_drop_ins_and_reloads_logind(self):
        logind = self.logind()
        self.assertEqual(self.query(), report('0'))
        # on twice, off twice: repeating a change is no error
        for digit in '1100':
            with self.subTest(digit=digit):
                done = self.change(digit)
                self.assertEqual((done.returncode, done.stdout, done.stderr), (0, '', ''))
                self.assertEqual(self.query(), report(digit))
                self.assert_drop_ins(digit == '1')
                self.assertEqual(logind.signals_so_far(), ['HUP'])
        for folder in (LOGIND_DROP_IN.parent, SLEEP_DROP_IN.parent):
            self.assertEqual(stat.S_IMODE((self.root / folder).stat().st_mode), 0o755)

    def test_only_a_process_that_really_is_systemd_logind_is_signalled(self):
        # file name, name in /proc/PID/comm
        cases = [('impostor', None), ('impostor', 'systemd-logind'), ('systemd-logind', 'impostor'),
                 ('systemd-logind-x', None)]
        for name, comm in cases:
            with self.subTest(name=name, comm=comm):
                fake = self.logind(name, comm)
                done = self.change('1')
                self.assertEqual(done.returncode, 2)
                self.assertTrue(one_line(done.stderr) and 'not systemd-logind' in done.stderr, done.stderr)
                self.assertEqual(fake.signals_so_far(), [])
                # the setting stays written, for logind's next start
                self.assertEqual(self.query(), report('1'))
                fake.close()

    def test_without_pidfd_the_checked_logind_is_still_signalled(self):
        logind = self.logind()
        done = self.change('1', launcher=[NO_PIDFD])
        self.assertEqual((done.returncode, done.stderr), (0, ''))
        self.assertEqual(logind.signals_so_far(), ['HUP'])

    def test_with_no_logind_running_the_setting_waits_for_its_start(self):
        cases = [('nobody owns its name', tool_env(system=self.bus.address)),
                 ('no system bus', tool_env())]
        for name, env in cases:
            with self.subTest(name):
                done = self.change('1', env=env)
                self.assertEqual(done.returncode, 0)
                self.assertTrue(one_line(done.stderr) and 'not running' in done.stderr, done.stderr)
                self.assert_drop_ins(True)
                self.assertEqual(self.change('0', env=env).returncode, 0)

    def test_a_test_root_never_reaches_the_machines_own_bus(self):
        env = tool_env()
        del env['DBUS_SYSTEM_BUS_ADDRESS']
        done = self.change('1', env=env)
        self.assertEqual(done.returncode, 0)
        self.assertTrue(one_line(done.stderr) and 'not asked to reload' in done.stderr, done.stderr)
        self.assert_drop_ins(True)

    def test_a_failed_switch_on_is_undone(self):
        logind = self.logind()
        self.put(SLEEP_DROP_IN.parent, 'a file where the folder belongs')
        done = self.change('1')
        self.assertEqual((done.returncode, done.stdout), (1, ''))
        self.assertIn('sleep stays enabled', done.stderr)
        self.assertFalse((self.root / LOGIND_DROP_IN).exists())
        self.assertEqual(self.query(), report('0'))
        self.assertEqual(logind.signals_so_far(), [])


POLKIT_DTD = Path('/usr/share/polkit-1/policyconfig-1.dtd')


class PolkitAction(unittest.TestCase):
    @unittest.skipUnless(POLKIT_DTD.exists() and shutil.which('xmllint'), "needs polkit's DTD and xmllint")
    def test_polkit_can_read_the_action(self):
        done = subprocess.run(['xmllint', '--noout', '--dtdvalid', str(POLKIT_DTD), os.environ['ZB_POLKIT_POLICY']],
                              capture_output=True, text=True)
        self.assertEqual(done.returncode, 0, done.stderr)

    def test_the_action_lets_pkexec_run_the_installed_pmset_after_an_admin_password(self):
        tree = ET.parse(os.environ['ZB_POLKIT_POLICY'])
        actions = tree.getroot().findall('action')
        self.assertEqual([a.get('id') for a in actions], ['org.zanbaruq.pmset'])
        action = actions[0]
        lang = '{http://www.w3.org/XML/1998/namespace}lang'
        for element in ('description', 'message'):
            self.assertEqual(sorted(e.get(lang, 'en') for e in action.findall(element)), ['ar', 'en'], element)
        defaults = {e.tag: e.text for e in action.find('defaults')}
        self.assertEqual(defaults, {'allow_any': 'no', 'allow_inactive': 'no',
                                    'allow_active': 'auth_admin_keep'})
        annotations = {e.get('key'): e.text for e in action.findall('annotate')}
        self.assertEqual(annotations, {'org.freedesktop.policykit.exec.path': os.environ['ZB_INSTALLED_PMSET']})


if __name__ == '__main__':
    unittest.main()
