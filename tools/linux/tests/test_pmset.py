"""pmset: the query, the refused command lines, the drop-ins it writes and
removes, its rule for a change (done exactly when the setting reads as asked,
else left as it was), the lock that changes take turns on, left-over temporary
files, and whom it asks to reload (a fake systemd-logind on a private system
bus). The polkit action that names it is checked here too.

Everything that needs a root folder runs the test build of pmset, which takes
--root; the shipped one must refuse it."""

import fcntl
import os
import resource
import select
import shutil
import signal
import stat
import struct
import subprocess
import tempfile
import unittest
from pathlib import Path

from zbtools import HELPERS_DIR, TEST_TOOLS_DIR, TOOLS_DIR, PrivateBus, one_line, stop, tool_env, wait_until

SHIPPED_PMSET = str(TOOLS_DIR / 'pmset')
TEST_PMSET = str(TEST_TOOLS_DIR / 'pmset')
FAKE_LOGIND = HELPERS_DIR / 'fake_logind'
NO_PIDFD = str(HELPERS_DIR / 'no_pidfd')
NOBODY = 65534

LOGIND_DROP_IN = Path('run/systemd/logind.conf.d/zanbaruq.conf')
SLEEP_DROP_IN = Path('run/systemd/sleep.conf.d/zanbaruq.conf')
OLD_LOGIND_DROP_IN = Path('etc/systemd/logind.conf.d/zanbaruq.conf')
OLD_SLEEP_DROP_IN = Path('etc/systemd/sleep.conf.d/zanbaruq.conf')
EVERY_PLACE = [LOGIND_DROP_IN, SLEEP_DROP_IN, OLD_LOGIND_DROP_IN, OLD_SLEEP_DROP_IN]
LOCK = Path('run/zanbaruq-pmset.lock')
LOGIND_SETTINGS = ['[Login]', 'HandleLidSwitch=ignore', 'HandleLidSwitchExternalPower=ignore',
                   'HandleLidSwitchDocked=ignore', 'IdleAction=ignore']
# Suspend refused; hibernation and hybrid sleep left to the critical-battery action
# (test_sleep_kinds.py shows what the real systemd-logind makes of it).
SLEEP_SETTINGS = ['[Sleep]', 'AllowSuspend=no', 'AllowSuspendThenHibernate=no', 'AllowHybridSleep=yes']


def report(digit):
    return f'System-wide power settings:\n SleepDisabled\t\t{digit}\n'


def is_root():
    return os.geteuid() == 0


_shared_copies = {}


def tool_for(tool, user):
    """The tool's path, or for another user a copy that user can surely reach
    (the build tree may sit in a folder closed to others)."""
    if user is None:
        return tool
    if tool not in _shared_copies:
        folder = tempfile.mkdtemp(prefix='zb-pmset-bin-')
        os.chmod(folder, 0o755)
        _shared_copies[tool] = Path(folder, 'pmset')
        shutil.copy(tool, _shared_copies[tool])
        unittest.addModuleCleanup(shutil.rmtree, folder)
    return str(_shared_copies[tool])


def pmset(*args, root=None, env=None, user=None, launcher=(), tool=TEST_PMSET, preexec_fn=None, timeout=10):
    argv = [*launcher, tool_for(tool, user), *(['--root', str(root)] if root else []), *args]
    return subprocess.run(argv, env=env or tool_env(), user=user, capture_output=True, text=True, timeout=timeout,
                          preexec_fn=preexec_fn)


def settings(path):
    """The file's lines that are not comments."""
    return [line for line in path.read_text().splitlines() if line and not line.startswith('#')]


def set_immutable(path, on):
    """Sets or clears the immutable flag (chattr +i): not even root may then remove the file."""
    FS_IOC_GETFLAGS, FS_IOC_SETFLAGS, FS_IMMUTABLE_FL = 0x80086601, 0x40086602, 0x10
    fd = os.open(path, os.O_RDONLY | os.O_NONBLOCK)
    try:
        flags = struct.unpack('l', fcntl.ioctl(fd, FS_IOC_GETFLAGS, struct.pack('l', 0)))[0]
        flags = flags | FS_IMMUTABLE_FL if on else flags & ~FS_IMMUTABLE_FL
        fcntl.ioctl(fd, FS_IOC_SETFLAGS, struct.pack('l', flags))
    finally:
        os.close(fd)


def files(folder):
    """Every file and symlink below folder (the lock aside) with its content, to
    tell whether anything changed."""
    found = {}
    for path in sorted(Path(folder).rglob('*')):
        if path.is_symlink():
            found[str(path)] = ('link', os.readlink(path))
        elif not path.is_dir() and path.relative_to(folder) != LOCK:
            found[str(path)] = ('file', path.read_bytes())
    return found


class TempRoot(unittest.TestCase):
    def setUp(self):
        self.root = Path(tempfile.mkdtemp(prefix='zb-pmset-root-'))
        self.addCleanup(shutil.rmtree, self.root)

    def put(self, relative, content='[Login]\n'):
        path = self.root / relative
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_text(content)

    def clear(self):
        for child in self.root.iterdir():
            shutil.rmtree(child) if child.is_dir() and not child.is_symlink() else child.unlink()

    def outside(self):
        """A folder beside the root, where nothing may be written or removed."""
        folder = Path(tempfile.mkdtemp(prefix='zb-pmset-outside-'))
        self.addCleanup(shutil.rmtree, folder)
        return folder

    def created_anything(self):
        return any(self.root.iterdir())

    def query(self, **kwargs):
        done = pmset('-g', root=self.root, **kwargs)
        self.assertEqual((done.returncode, done.stderr), (0, ''))
        return done.stdout


class Query(TempRoot):
    def test_reports_1_when_any_drop_in_of_ours_is_present(self):
        cases = [([], '0'), ([LOGIND_DROP_IN, SLEEP_DROP_IN], '1'),
                 # half a setting, or one an earlier version left in /etc: a switch-off must follow
                 ([LOGIND_DROP_IN], '1'), ([SLEEP_DROP_IN], '1'), ([OLD_LOGIND_DROP_IN], '1'),
                 ([OLD_SLEEP_DROP_IN], '1'), ([OLD_LOGIND_DROP_IN, OLD_SLEEP_DROP_IN], '1')]
        for present, digit in cases:
            with self.subTest(present=[str(p) for p in present]):
                self.clear()
                for path in present:
                    self.put(path)
                self.assertEqual(self.query(), report(digit))

    def test_only_a_regular_file_in_a_real_folder_is_a_drop_in(self):
        elsewhere = self.outside()
        (elsewhere / 'zanbaruq.conf').write_text('[Sleep]\n')
        makers = {
            'a folder of that name': lambda place: place.mkdir(parents=True),
            'a symlink of that name': lambda place: (place.parent.mkdir(parents=True),
                                                     place.symlink_to(elsewhere / 'zanbaruq.conf')),
            'a symlink for its folder': lambda place: (place.parent.parent.mkdir(parents=True),
                                                       place.parent.symlink_to(elsewhere)),
        }
        for name, make in makers.items():
            with self.subTest(name):
                self.clear()
                make(self.root / SLEEP_DROP_IN)
                self.assertEqual(self.query(), report('0'))

    def test_the_machine_itself_is_queried_without_root(self):
        done = pmset('-g', user=NOBODY if is_root() else None, tool=SHIPPED_PMSET)
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertIn(done.stdout, (report('0'), report('1')))

    @unittest.skipUnless(is_root(), 'needs root to query as another user')
    def test_a_folder_that_cannot_be_searched_fails_without_a_report(self):
        self.put(SLEEP_DROP_IN)
        os.chmod(self.root, 0o755)
        # mode of run/systemd, what a user's query gives
        for mode, status, out in ((0o700, 1, ''), (0o711, 0, report('1'))):
            with self.subTest(mode=oct(mode)):
                os.chmod(self.root / 'run/systemd', mode)
                done = pmset('-g', root=self.root, user=NOBODY)
                self.assertEqual((done.returncode, done.stdout), (status, out))
                if status:
                    self.assertTrue(one_line(done.stderr) and 'Permission denied' in done.stderr, done.stderr)

    @unittest.skipUnless(is_root(), 'needs root to make the lock')
    def test_the_query_never_waits_for_a_change(self):
        self.assertEqual(pmset('-a', 'disablesleep', '1', root=self.root).returncode, 0)
        os.chmod(self.root, 0o755)
        with open(self.root / LOCK) as lock:
            fcntl.flock(lock, fcntl.LOCK_EX)  # a change under way
            for user in (None, NOBODY):
                with self.subTest(user=user):
                    self.assertEqual(self.query(user=user), report('1'))


class CommandLine(TempRoot):
    def test_other_argument_lists_are_refused(self):
        cases = [
            [], ['-g', '-g'], ['-g', 'extra'], ['-G'], ['g'], [' -g'], ['-a'], ['-a', 'disablesleep'],
            ['-a', 'disablesleep', '2'], ['-a', 'disablesleep', '01'], ['-a', 'disablesleep', ' 1'],
            ['-a', 'disablesleep', '1', 'x'], ['-a', 'disablesleep', '-1'], ['-a', 'disablesleep', ''],
            ['-a', 'sleep', '1'], ['-b', 'disablesleep', '1'], ['-c', 'disablesleep', '1'],
            ['disablesleep', '1'], ['-a', 'disablesleep', '1; rm -rf /'], ['-a', 'DisableSleep', '1'],
        ]
        r = str(self.root)
        shipped_only = [['--root', r, '-g'], ['--root', r, '-a', 'disablesleep', '1'],
                        ['--root', r, '-a', 'disablesleep', '0'], ['--root', '/', '-g']]
        for tool, extra in ((SHIPPED_PMSET, shipped_only), (TEST_PMSET, self.bad_test_roots())):
            for args in cases + extra:
                with self.subTest(tool=tool, args=args):
                    done = pmset(*args, tool=tool)
                    self.assertEqual((done.returncode, done.stdout), (64, ''))
                    self.assertTrue(one_line(done.stderr) and done.stderr.startswith('pmset: '), repr(done.stderr))
                    self.assertFalse(self.created_anything())

    def bad_test_roots(self):
        outside = tempfile.NamedTemporaryFile(prefix='zb-pmset-file-')
        self.addCleanup(outside.close)
        link = self.outside()
        (link / 'root').symlink_to(self.root)
        r = str(self.root)
        return [['--root'], ['--root', r], ['-g', '--root', r], ['--root', r, '--root', r, '-g'],
                ['--root', 'relative/dir', '-g'], ['--root', '', '-g'], ['--root', r + '/missing', '-g'],
                ['--root', outside.name, '-g'], ['--root', str(link / 'root'), '-g'],
                ['--root=' + r, '-g'], ['--root', r, '-a', 'disablesleep', '3']]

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

    def start_change(self, digit):
        process = subprocess.Popen([TEST_PMSET, '--root', str(self.root), '-a', 'disablesleep', digit],
                                   env=tool_env(system=self.bus.address), stdout=subprocess.PIPE,
                                   stderr=subprocess.PIPE, text=True)
        self.addCleanup(stop, process, signal.SIGKILL)
        return process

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

    def test_switching_writes_or_removes_the_drop_ins_in_run_and_reloads_logind(self):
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
        self.assertFalse((self.root / 'etc').exists(), 'nothing is written to /etc')
        for folder in (LOGIND_DROP_IN.parent, SLEEP_DROP_IN.parent):
            self.assertEqual(stat.S_IMODE((self.root / folder).stat().st_mode), 0o755)
        lock = (self.root / LOCK).lstat()
        self.assertEqual((stat.S_ISREG(lock.st_mode), stat.S_IMODE(lock.st_mode), lock.st_uid), (True, 0o600, 0),
                         'a lock that users could open would let them hold every change back')

    def test_switching_off_removes_every_drop_in_of_ours(self):
        self.logind()
        cases = [[OLD_LOGIND_DROP_IN, OLD_SLEEP_DROP_IN], [OLD_SLEEP_DROP_IN], [LOGIND_DROP_IN], EVERY_PLACE]
        for present in cases:
            with self.subTest(present=[str(p) for p in present]):
                self.clear()
                for path in present:
                    self.put(path)
                self.put('etc/systemd/sleep.conf.d/other.conf', '[Sleep]\n')
                done = self.change('0')
                self.assertEqual((done.returncode, done.stdout, done.stderr), (0, '', ''))
                self.assertEqual([p for p in EVERY_PLACE if (self.root / p).exists()], [])
                self.assertTrue((self.root / 'etc/systemd/sleep.conf.d/other.conf').exists(), 'not ours')
                self.assertEqual(self.query(), report('0'))

    def test_a_logind_that_cannot_be_asked_to_reload_is_only_a_warning(self):
        # file name, name in /proc/PID/comm
        cases = [('impostor', None), ('impostor', 'systemd-logind'), ('systemd-logind', 'impostor'),
                 ('systemd-logind-x', None)]
        for name, comm in cases:
            for digit in '10':
                with self.subTest(name=name, comm=comm, digit=digit):
                    fake = self.logind(name, comm)
                    done = self.change(digit)
                    self.assertEqual(done.returncode, 0)
                    self.assertTrue(one_line(done.stderr) and 'not systemd-logind' in done.stderr, done.stderr)
                    self.assertEqual(fake.signals_so_far(), [])
                    self.assertEqual(self.query(), report(digit))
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

    def test_a_failed_switch_on_leaves_the_setting_as_it_was(self):
        logind = self.logind()
        # what was there before: nothing, half a setting, an old one
        befores = {'nothing': [], 'half a setting': [SLEEP_DROP_IN], 'an old one': [OLD_SLEEP_DROP_IN]}
        # a file where a folder belongs: the first drop-in fails, or the second after the first was written
        blocked = [LOGIND_DROP_IN.parent, SLEEP_DROP_IN.parent]
        for (name, present), folder in [(b, f) for b in befores.items() for f in blocked]:
            if folder in [p.parent for p in present]:
                continue
            with self.subTest(name, blocked=str(folder)):
                self.clear()
                for path in present:
                    self.put(path, f'[Sleep]\n# as it was: {path}\n')
                self.put(folder, 'a file where the folder belongs')
                before = files(self.root)
                done = self.change('1')
                self.assertEqual((done.returncode, done.stdout), (1, ''))
                self.assertIn('left as it was', done.stderr)
                self.assertEqual(files(self.root), before)
                self.assertEqual(self.query(), report('1' if present else '0'))
                self.assertEqual(logind.signals_so_far(), [])

    def test_a_failed_switch_off_leaves_the_setting_as_it_was(self):
        logind = self.logind()
        for path in EVERY_PLACE:
            self.put(path, f'# as it was: {path}\n')
        stuck = self.root / OLD_SLEEP_DROP_IN  # removed last
        try:
            set_immutable(stuck, True)
        except OSError as error:
            self.skipTest(f'no immutable files here: {error}')
        self.addCleanup(set_immutable, stuck, False)
        before = files(self.root)
        done = self.change('0')
        self.assertEqual((done.returncode, done.stdout), (1, ''))
        self.assertIn('left as it was', done.stderr)
        self.assertEqual(files(self.root), before)
        self.assertEqual(logind.signals_so_far(), [])

    def test_only_our_left_over_temporary_files_are_removed(self):
        elsewhere = self.outside()
        (elsewhere / 'target').write_text('keep')
        folder = self.root / SLEEP_DROP_IN.parent
        old_folder = self.root / OLD_LOGIND_DROP_IN.parent
        # name, how it is made, removed
        cases = [
            ('.zanbaruq.conf.Ab3dE9', 'file', True),
            ('.zanbaruq.conf.XXXXXX', 'file', True),
            ('.zanbaruq.conf.aB12', 'file', False),  # too short
            ('.zanbaruq.conf.aB12cD3', 'file', False),  # too long
            ('.zanbaruq.conf.aB-2cD', 'file', False),
            ('zanbaruq.conf.aB12cD', 'file', False),
            ('.other.conf.aB12cD', 'file', False),
            ('.zanbaruq.conf.L1nk00', 'link', False),
            ('.zanbaruq.conf.F0lder', 'folder', False),
        ]
        for place in (folder, old_folder):
            place.mkdir(parents=True)
            for name, kind, _ in cases:
                if kind == 'file':
                    (place / name).write_text('left over')
                elif kind == 'link':
                    (place / name).symlink_to(elsewhere / 'target')
                else:
                    (place / name).mkdir()
        self.assertEqual(self.change('1').returncode, 0)
        for place in (folder, old_folder):
            for name, _, removed in cases:
                with self.subTest(place=str(place.relative_to(self.root)), name=name):
                    self.assertEqual(os.path.lexists(place / name), not removed)
        self.assertEqual((elsewhere / 'target').read_text(), 'keep')

    def test_a_change_killed_while_writing_is_cleaned_up_by_the_next(self):
        def small_files():
            resource.setrlimit(resource.RLIMIT_FSIZE, (16, 16))
        killed = self.change('1', preexec_fn=small_files)
        self.assertEqual(killed.returncode, -signal.SIGXFSZ)
        self.assertNotEqual([p.name for p in self.root.rglob('.zanbaruq.conf.*')], [], 'the fixture left no file')
        self.assertEqual(self.query(), report('0'))
        done = self.change('1')
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assert_drop_ins(True)

    def test_a_change_waits_for_its_turn_and_is_carried_through_whatever_signal_comes(self):
        # signals sent while it waits: none, or each that could otherwise stop it halfway
        for signals in ((), (signal.SIGHUP, signal.SIGINT, signal.SIGQUIT, signal.SIGTERM)):
            with self.subTest(signals=[s.name for s in signals]):
                self.clear()
                self.assertEqual(self.change('0').returncode, 0)  # makes the lock
                with open(self.root / LOCK) as lock:
                    fcntl.flock(lock, fcntl.LOCK_EX)
                    waiting = self.start_change('1')
                    wait_until(lambda: self.blocked_on_lock(waiting.pid), 'the change to wait for its turn')
                    for signo in signals:
                        waiting.send_signal(signo)
                    self.assertFalse((self.root / LOGIND_DROP_IN).exists())
                out, err = waiting.communicate(timeout=10)
                self.assertEqual(waiting.returncode, 0, err)
                self.assert_drop_ins(True)

    def test_a_change_that_never_gets_its_turn_gives_up_and_changes_nothing(self):
        logind = self.logind()
        # the test build waits this long for the lock (the shipped one 30 s)
        env = dict(tool_env(system=self.bus.address), ZB_TEST_PMSET_LOCK_WAIT='1')
        for digit, present in (('1', []), ('0', [LOGIND_DROP_IN, SLEEP_DROP_IN])):
            with self.subTest(digit=digit):
                self.clear()
                self.assertEqual(self.change('0').returncode, 0)  # makes the lock
                logind.signals_so_far()  # its reload, and whatever a case before left
                for path in present:
                    self.put(path)
                before = files(self.root)
                with open(self.root / LOCK) as lock:
                    fcntl.flock(lock, fcntl.LOCK_EX)  # never let go while the change waits
                    done = self.change(digit, env=env, timeout=60)
                self.assertEqual((done.returncode, done.stdout), (1, ''))
                self.assertEqual(done.stderr, 'pmset: another change of the setting has not ended; try again\n')
                self.assertEqual(files(self.root), before)
                self.assertEqual(logind.signals_so_far(), [])

    def test_a_planted_lock_that_is_not_roots_alone_is_refused_and_nothing_changes(self):
        logind = self.logind()

        def plant_file(mode, uid=0):
            def plant(path):
                path.write_text('')
                os.chmod(path, mode)
                os.chown(path, uid, uid)
            return plant

        # how the lock is planted before the change
        plants = {
            'openable by its group': plant_file(0o640),
            'openable by its group alone': plant_file(0o660),
            'openable by others': plant_file(0o604),
            'writable by others': plant_file(0o602),
            'owned by a user': plant_file(0o600, NOBODY),
            'a named pipe': lambda path: os.mkfifo(path, 0o600),
        }
        for name, plant in plants.items():
            for digit, present in (('1', []), ('0', [LOGIND_DROP_IN, SLEEP_DROP_IN])):
                with self.subTest(name, digit=digit):
                    self.clear()
                    logind.signals_so_far()  # whatever a case before left
                    for path in present:
                        self.put(path)
                    lock = self.root / LOCK
                    lock.parent.mkdir(exist_ok=True)
                    plant(lock)
                    planted = lock.lstat()
                    before = files(self.root)
                    done = self.change(digit)
                    self.assertEqual((done.returncode, done.stdout), (1, ''))
                    self.assertEqual(done.stderr, f'pmset: not using {self.root / LOCK}: '
                                                  'it must be a file that only root may open\n')
                    self.assertEqual(files(self.root), before)
                    after = lock.lstat()
                    self.assertEqual((after.st_mode, after.st_uid, after.st_ino),
                                     (planted.st_mode, planted.st_uid, planted.st_ino), 'the lock is left as planted')
                    self.assertEqual(logind.signals_so_far(), [])

    @staticmethod
    def blocked_on_lock(pid):
        # a waiter shows in /proc/locks as "N: -> FLOCK ADVISORY WRITE PID ..."
        for line in Path('/proc/locks').read_text().splitlines():
            fields = line.split()
            if len(fields) > 5 and fields[1] == '->' and fields[2] == 'FLOCK' and fields[5] == str(pid):
                return True
        return False

    def test_no_symlink_below_the_root_is_followed(self):
        # what is made a symlink to a folder (or file) outside, and the change tried
        cases = [
            ('run', 'folder', '1', 1),
            ('run/systemd', 'folder', '1', 1),
            ('run/systemd/sleep.conf.d', 'folder', '1', 1),
            ('etc/systemd/logind.conf.d', 'folder', '0', 0),  # holds nothing of ours
            ('run/systemd/sleep.conf.d/zanbaruq.conf', 'file', '0', 0),
            ('run/systemd/sleep.conf.d/zanbaruq.conf', 'file', '1', 0),  # replaced, not written through
            ('etc/systemd/sleep.conf.d/zanbaruq.conf', 'file', '0', 0),
        ]
        for where, kind, digit, status in cases:
            with self.subTest(where=where, digit=digit):
                self.clear()
                elsewhere = self.outside()
                (elsewhere / 'zanbaruq.conf').write_text('# not ours\n')
                (elsewhere / '.zanbaruq.conf.Ab3dE9').write_text('# not ours either\n')
                link = self.root / where
                link.parent.mkdir(parents=True, exist_ok=True)
                link.symlink_to(elsewhere if kind == 'folder' else elsewhere / 'zanbaruq.conf')
                before = files(elsewhere)
                done = self.change(digit)
                self.assertEqual(done.returncode, status, done.stderr)
                self.assertEqual(files(elsewhere), before)


if __name__ == '__main__':
    from zbtools import unittest_main
    unittest_main.main()
