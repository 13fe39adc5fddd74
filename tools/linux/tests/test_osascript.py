"""osascript: the two accepted scripts run pkexec with the pmset beside the tool
and pass its status on; everything else is refused without running anything.
pkexec gets a fixed environment, and a switch-on whose requester (the tool's
parent) goes away is withdrawn or undone.

The test build of osascript runs the fake pkexec in its own folder, which
records each run and waits or ends as told."""

import ctypes
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

from zbtools import HELPERS_DIR, TEST_TOOLS_DIR, TOOLS_DIR, one_line, stop, tool_env, wait_until

TEST_OSASCRIPT = str(TEST_TOOLS_DIR / 'osascript')
SHIPPED_OSASCRIPT = str(TOOLS_DIR / 'osascript')
NO_PIDFD = str(HELPERS_DIR / 'no_pidfd')
PKEXEC_PATH = 'PATH=/usr/sbin:/usr/bin:/sbin:/bin'
USAGE = 64
UNSUPPORTED_SCRIPT = 65
UNAVAILABLE = 69
REQUESTER_GONE = 75

# Starts the command line it is given, prints the child's pid, waits for it and
# ends with its status: the program that asks, as the tool sees it.
LAUNCHER = '''
import subprocess, sys
child = subprocess.Popen(sys.argv[1:])
print(child.pid, flush=True)
status = child.wait()
sys.exit(status if status >= 0 else 128 - status)
'''


def script(digit):
    return f'do shell script "pmset -a disablesleep {digit}" with administrator privileges'


def setUpModule():
    # The tools whose parent is killed become ours, so that their status can be read.
    PR_SET_CHILD_SUBREAPER = 36
    if ctypes.CDLL(None, use_errno=True).prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0) != 0:
        raise OSError(ctypes.get_errno(), 'cannot become a subreaper')


class FakePkexec(unittest.TestCase):
    def setUp(self):
        folder = tempfile.TemporaryDirectory(prefix='zb-osascript-')
        self.addCleanup(folder.cleanup)
        self.folder = Path(folder.name)
        self.log = self.folder / 'pkexec-runs'
        self.setting = self.folder / 'setting'
        self.asking = self.folder / 'answered'
        self.root_gate = self.folder / 'pmset-may-end'
        self.became_root = self.folder / 'became-pmset'

    def env(self, **fake):
        return dict(tool_env(), FAKE_PKEXEC_LOG=str(self.log), FAKE_PKEXEC_SETTING=str(self.setting), **fake)

    def run_tool(self, args, tool=TEST_OSASCRIPT, env=None, **fake):
        return subprocess.run([tool, *args], env=env or self.env(**fake), capture_output=True, text=True,
                              timeout=10)

    def runs(self):
        """The arguments of each pkexec run so far."""
        if not self.log.exists():
            return []
        return [record.split(b'\0')[:-1] for record in self.log.read_bytes().split(b'\n')[:-1]]

    def values_run(self):
        return [run[-1].decode() for run in self.runs()]

    def setting_now(self):
        return self.setting.read_text() if self.setting.exists() else None


class Osascript(FakePkexec):
    def test_runs_pmset_through_pkexec_and_passes_its_status_on(self):
        # what the fake pkexec does, the status expected
        endings = [({'FAKE_PKEXEC_STATUS': '0'}, 0),
                   ({'FAKE_PKEXEC_STATUS': '126'}, 126),  # dialog dismissed
                   ({'FAKE_PKEXEC_STATUS': '127'}, 127),  # not authorised, or no agent
                   ({'FAKE_PKEXEC_STATUS': '1'}, 1),  # pmset's own failure
                   ({'FAKE_PKEXEC_SIGNAL': 'KILL'}, 128 + signal.SIGKILL)]
        for digit in '10':
            for fake, status in endings:
                with self.subTest(digit=digit, fake=fake):
                    self.log.unlink(missing_ok=True)
                    done = self.run_tool(['-e', script(digit)], **fake)
                    self.assertEqual((done.returncode, done.stdout, done.stderr), (status, '', ''))
                    pmset = os.fsencode(TEST_TOOLS_DIR / 'pmset')
                    self.assertEqual(self.runs(), [[pmset, b'-a', b'disablesleep', digit.encode()]])

    def test_every_other_command_line_is_refused(self):
        on = script(1)
        # not "-e" and exactly one script: a command line it does not take
        bad_command_lines = [
            [], ['-e'], [on], ['-e', on, 'extra'], ['-e', on, '-e', on], ['-x', on], ['-E', on],
        ]
        # "-e" and one script, but not one of the two
        other_scripts = [
            script(2), script('01'), script(''), script(' 1'),
            on + ' ', ' ' + on, on + '\n', on.replace(' ', '  ', 1),
            on.upper(), on[:-1], '',
            'do shell script "pmset -a disablesleep 1; rm -rf /" with administrator privileges',
            'do shell script "pmset -a disablesleep 1" & "; id" with administrator privileges',
            'do shell script "$(id)" with administrator privileges',
            'do shell script "pmset -a disablesleep 1"',
            'do shell script "pmset -g" with administrator privileges',
            'do shell script "/tmp/pmset -a disablesleep 1" with administrator privileges',
            "do shell script 'pmset -a disablesleep 1' with administrator privileges",
            on.replace('1', '\u0661'),
        ]
        cases = ([(args, USAGE) for args in bad_command_lines]
                 + [(['-e', text], UNSUPPORTED_SCRIPT) for text in other_scripts])
        for tool in (TEST_OSASCRIPT, SHIPPED_OSASCRIPT):
            for args, status in cases:
                with self.subTest(tool=tool, args=args):
                    done = self.run_tool(args, tool=tool)
                    self.assertEqual((done.returncode, done.stdout), (status, ''))
                    self.assertTrue(one_line(done.stderr) and done.stderr.startswith('osascript: '),
                                    repr(done.stderr))
                    self.assertEqual(self.runs(), [], 'pkexec must not run')

    def test_pkexec_gets_a_fixed_environment(self):
        # pkexec refuses a SHELL that /etc/shells does not list, and a variable with '..' in it
        hostile = {'SHELL': '/home/someone/.local/bin/fish', 'LANG': '../../x', 'LC_ALL': 'C.UTF-8',
                   'PATH': '/tmp/evil:/usr/bin', 'LD_PRELOAD': '/tmp/evil.so', 'PKEXEC_UID': '0',
                   'DBUS_SYSTEM_BUS_ADDRESS': 'unix:path=/tmp/evil', 'XAUTHORITY': '/tmp/x', 'HOME': '/tmp'}
        recorded = self.folder / 'pkexec-env'
        env = dict(self.env(FAKE_PKEXEC_ENV=str(recorded)), **hostile)
        done = self.run_tool(['-e', script(1)], env=env)
        self.assertEqual(done.returncode, 0, done.stderr)
        passed = [entry for entry in recorded.read_bytes().split(b'\0') if entry]
        # the test build passes on only what the tests tell the fake
        self.assertEqual([e for e in passed if not e.startswith(b'FAKE_PKEXEC_')], [PKEXEC_PATH.encode()])


def can_hide_folders():
    """Root may make a mount namespace of its own here."""
    return os.geteuid() == 0 and subprocess.run(['unshare', '--mount', 'true'], capture_output=True).returncode == 0


class MissingParts(FakePkexec):
    """Without pmset beside it or without pkexec it cannot switch anything: 69, and nothing runs."""

    def tool_alone(self, *beside):
        """A copy of the test build of osascript in a folder of its own, with copies of beside."""
        folder = self.folder / 'alone'
        folder.mkdir()
        for path in (TEST_OSASCRIPT, *beside):
            shutil.copy(path, folder)
        return str(folder / 'osascript')

    def test_without_pmset_beside_it(self):
        tool = self.tool_alone()
        for digit in '10':
            with self.subTest(digit=digit):
                done = self.run_tool(['-e', script(digit)], tool=tool)
                self.assertEqual((done.returncode, done.stdout), (UNAVAILABLE, ''))
                pmset = Path(tool).with_name('pmset')
                self.assertTrue(one_line(done.stderr) and f'cannot run {pmset}: ' in done.stderr, done.stderr)
                self.assertEqual(self.runs(), [], 'pkexec must not run')

    @unittest.skipUnless(can_hide_folders(), 'needs root and a mount namespace to hide pkexec')
    def test_without_pkexec(self):
        # The test build looks for the fake pkexec in its fixed folder only: an empty tmpfs
        # hides that folder from a copy of the tool that runs elsewhere, with pmset beside it.
        tool = self.tool_alone(TEST_TOOLS_DIR / 'pmset')
        hidden = ['unshare', '--mount', '--', 'sh', '-c', 'mount -t tmpfs tmpfs "$0" && exec "$@"',
                  str(TEST_TOOLS_DIR), tool]
        for digit in '10':
            with self.subTest(digit=digit):
                done = subprocess.run([*hidden, '-e', script(digit)], env=self.env(), capture_output=True, text=True,
                                      timeout=10)
                self.assertEqual((done.returncode, done.stdout), (UNAVAILABLE, ''), done.stderr)
                self.assertEqual(done.stderr, 'osascript: pkexec is not installed\n')
                self.assertEqual(self.runs(), [], 'pkexec must not run')


class RequesterGone(FakePkexec):
    """The tool's parent stands for the program; it is SIGKILLed at the worst moments."""

    def launch(self, digit, launcher=(), **fake):
        """osascript under a launcher process; returns both (launcher, osascript's pid)."""
        env = self.env(FAKE_PKEXEC_ASKING=str(self.asking), FAKE_PKEXEC_ROOT_GATE=str(self.root_gate),
                       FAKE_PKEXEC_ROOT_MARK=str(self.became_root), **fake)
        parent = subprocess.Popen([sys.executable, '-c', LAUNCHER, *launcher, TEST_OSASCRIPT, '-e', script(digit)],
                                  env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        self.addCleanup(parent.stderr.close)
        self.addCleanup(parent.stdout.close)
        self.addCleanup(stop, parent, signal.SIGKILL)
        pid = int(parent.stdout.readline())
        # cleanups run last first: no fake is left waiting, then the tool ends
        self.addCleanup(self.reap, pid, missing_ok=True)
        self.addCleanup(self.asking.touch)
        self.addCleanup(self.root_gate.touch)
        return parent, pid

    def reap(self, pid, missing_ok=False):
        """The tool's exit status, once it has ended (it is ours once its parent is gone)."""
        def ended():
            try:
                reaped, status = os.waitpid(pid, os.WNOHANG)
            except ChildProcessError:  # its parent reaped it
                if missing_ok:
                    return ('gone',)
                raise
            return (os.waitstatus_to_exitcode(status),) if reaped == pid else None
        return wait_until(ended, f'osascript (pid {pid}) to end', timeout=10)[0]

    def kill(self, parent):
        parent.kill()
        parent.wait(5)

    def test_while_pkexec_asks_it_is_ended_and_nothing_is_applied(self):
        for launcher in ((), (NO_PIDFD,)):
            with self.subTest(pidfd=not launcher):
                self.log.unlink(missing_ok=True)
                parent, pid = self.launch(1, launcher)
                wait_until(lambda: self.runs(), 'pkexec to ask')
                self.kill(parent)
                # osascript ends only once pkexec has ended
                self.assertEqual(self.reap(pid), REQUESTER_GONE)
                self.assertEqual(self.values_run(), ['1'])
                self.assertIsNone(self.setting_now())

    def test_a_switch_on_that_may_have_gone_through_meanwhile_is_undone(self):
        # launcher, how pmset (run as root, beyond the tool's reach) ends, pkexec runs, the setting after
        cases = [
            ((), {}, ['1', '0'], '0'),
            ((NO_PIDFD,), {}, ['1', '0'], '0'),
            ((), {'FAKE_PKEXEC_SIGNAL_1': 'KILL'}, ['1', '0'], '0'),  # killed once it had written
            ((), {'FAKE_PKEXEC_STATUS_1': '1'}, ['1'], None),  # pmset left the setting as it was
        ]
        for launcher, fake, runs, setting in cases:
            with self.subTest(pidfd=not launcher, fake=fake):
                self.log.unlink(missing_ok=True)
                self.setting.unlink(missing_ok=True)
                self.became_root.unlink(missing_ok=True)
                self.root_gate.unlink(missing_ok=True)
                self.asking.touch()
                parent, pid = self.launch(1, launcher, **fake)
                wait_until(self.became_root.exists, 'pkexec to become pmset')
                self.kill(parent)
                self.root_gate.touch()
                self.assertEqual(self.reap(pid), REQUESTER_GONE)
                self.assertEqual((self.values_run(), self.setting_now()), (runs, setting))
                self.root_gate.unlink()

    def test_an_undo_that_fails_is_reported(self):
        self.asking.touch()
        parent, pid = self.launch(1, FAKE_PKEXEC_STATUS_0='127')
        wait_until(self.became_root.exists, 'pkexec to become pmset')
        self.kill(parent)
        self.root_gate.touch()
        self.assertEqual(self.reap(pid), REQUESTER_GONE)
        self.assertEqual((self.values_run(), self.setting_now()), (['1', '0'], '1'))
        err = parent.stderr.read()
        self.assertTrue(one_line(err) and 'could not be undone' in err, err)

    def test_an_ending_signal_counts_as_the_requester_gone(self):
        for signo in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP):
            with self.subTest(signal=signo.name):
                self.log.unlink(missing_ok=True)
                parent, pid = self.launch(1)
                wait_until(lambda: self.runs(), 'pkexec to ask')
                os.kill(pid, signo)
                self.assertEqual(parent.wait(10), REQUESTER_GONE)
                self.assertIsNone(self.setting_now())
                self.assertEqual(self.values_run(), ['1'])

    def test_a_switch_off_is_carried_through_without_its_requester(self):
        parent, pid = self.launch(0)
        wait_until(lambda: self.runs(), 'pkexec to ask')
        self.kill(parent)
        self.asking.touch()
        self.root_gate.touch()
        self.assertEqual(self.reap(pid), 0)
        self.assertEqual((self.values_run(), self.setting_now()), (['0'], '0'))


if __name__ == '__main__':
    from zbtools import unittest_main
    unittest_main.main()
