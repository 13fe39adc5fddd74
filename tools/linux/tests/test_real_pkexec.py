"""osascript and pmset with the real pkexec and polkitd, as shipped.

The test process moves into a mount namespace of its own, where /run,
/etc/systemd, polkit's actions and rules and the user database are replaced by
copies; it starts a system bus and polkitd there. Nothing of the machine
changes. A user of the test's own answers the password on a terminal through
pkttyagent, registered for osascript the way a desktop agent is for the session
(there is no logind session here, so a rule of the test grants the action's
auth_admin_keep to that user's processes).

What it shows: pkexec accepts the environment osascript gives it, even when the
caller's SHELL is missing from /etc/shells; pkexec still asking is ended when
the program is killed; a switch-on that went through after the program was
killed is undone without a second password (auth_admin_keep)."""

import ctypes
import fcntl
import os
import pty
import pwd
import re
import select
import shutil
import signal
import stat
import subprocess
import sys
import tempfile
import termios
import time
import unittest
import warnings
from pathlib import Path

import dbus

from zbtools import TOOLS_DIR, bus_when_listening, wait_until

with warnings.catch_warnings():
    warnings.simplefilter('ignore', DeprecationWarning)
    import crypt

PKEXEC = Path('/usr/bin/pkexec')
POLKITD = Path('/usr/lib/polkit-1/polkitd')
PKTTYAGENT = Path('/usr/bin/pkttyagent')
USER = 'zbpolkit'
PASSWORD = 'zb-secret'
REQUESTER_GONE = 75
DROP_INS = [Path('/run/systemd/logind.conf.d/zanbaruq.conf'), Path('/run/systemd/sleep.conf.d/zanbaruq.conf')]
LOCK = Path('/run/zanbaruq-pmset.lock')

# The program: starts osascript stopped, registers pkttyagent for it, lets it
# run, prints what it started and osascript's status.
LAUNCHER = '''
import os, signal, subprocess, sys
tool, digit, agent_path = sys.argv[1:4]
script = f'do shell script "pmset -a disablesleep {digit}" with administrator privileges'
pid = os.fork()
if pid == 0:
    os.kill(os.getpid(), signal.SIGSTOP)
    os.execv(tool, [tool, '-e', script])
os.waitpid(pid, os.WUNTRACED)
r, w = os.pipe()
agent = subprocess.Popen([agent_path, '--notify-fd', str(w), '--process', str(pid)], pass_fds=[w])
os.close(w)
os.read(r, 1)  # the agent closes it once registered
print(f'launcher={os.getpid()} osascript={pid}', flush=True)
os.kill(pid, signal.SIGCONT)
_, status = os.waitpid(pid, 0)
print(f'osascript status={os.waitstatus_to_exitcode(status)}', flush=True)
agent.terminate()
agent.wait()
'''

# Holds the terminal (the session leader), so that killing the program is not
# the end of the terminal session too.
HOLDER = '''
import subprocess, sys, time
subprocess.run([sys.executable, '-c', *sys.argv[1:]])
time.sleep(600)
'''


def why_not():
    if os.geteuid() != 0:
        return 'needs root'
    for path in (PKEXEC, POLKITD, PKTTYAGENT):
        if not path.exists():
            return f'needs {path}'
    if not PKEXEC.stat().st_mode & stat.S_ISUID:
        return 'pkexec is not setuid here'
    if subprocess.run(['unshare', '--mount', 'true'], capture_output=True).returncode != 0:
        return 'cannot make a mount namespace here'
    return None


def run(*argv):
    subprocess.run(argv, check=True, capture_output=True)


def free_uid():
    uid = 4242
    while True:
        try:
            pwd.getpwuid(uid)
        except KeyError:
            return uid
        uid += 1


class Machine:
    """The private world: mounts, user, system bus, polkitd."""

    def __init__(self):
        self.processes = []
        self.folder = Path(tempfile.mkdtemp(prefix='zb-real-pkexec-'))
        os.chmod(self.folder, 0o755)
        libc = ctypes.CDLL(None, use_errno=True)
        if libc.unshare(0x00020000) != 0:  # CLONE_NEWNS
            raise unittest.SkipTest(f'unshare: {os.strerror(ctypes.get_errno())}')
        run('mount', '--make-rprivate', '/')
        # the orphans of a killed program come to us, so that their status can be read
        libc.prctl(36, 1, 0, 0, 0)  # PR_SET_CHILD_SUBREAPER

        self.tools = self.folder / 'tools'
        self.tools.mkdir(mode=0o755)
        for tool in ('osascript', 'pmset'):
            shutil.copy(TOOLS_DIR / tool, self.tools / tool)
        for path in ('/run', '/etc/systemd', '/usr/share/polkit-1/actions', '/usr/share/polkit-1/rules.d',
                     '/etc/polkit-1/rules.d'):
            if Path(path).is_dir():
                run('mount', '-t', 'tmpfs', '-o', 'mode=0755', 'tmpfs', path)
        Path('/run/dbus').mkdir()
        policy = Path(os.environ['ZB_POLKIT_POLICY']).read_text()
        policy = policy.replace(os.environ['ZB_INSTALLED_PMSET'], str(self.tools / 'pmset'))
        Path('/usr/share/polkit-1/actions/org.zanbaruq.pmset.policy').write_text(policy)
        self.uid = free_uid()
        Path('/usr/share/polkit-1/rules.d/50-zanbaruq-test.rules').write_text(
            '// No logind session here: stands in for the action\'s allow_active.\n'
            'polkit.addRule(function(action, subject) {\n'
            f'    if (action.id == "org.zanbaruq.pmset" && subject.user == "{USER}")\n'
            '        return polkit.Result.AUTH_ADMIN_KEEP;\n'
            '});\n'
            f'polkit.addAdminRule(function(action, subject) {{ return ["unix-user:{USER}"]; }});\n')
        self.add_user()

        self.start(['dbus-daemon', '--system', '--nofork', '--nopidfile'])
        bus_when_listening('unix:path=/run/dbus/system_bus_socket', 'the system bus').close()
        self.start([str(POLKITD), '--no-debug'])
        wait_until(self.polkitd_ready, 'polkitd on the system bus', timeout=15)

    def add_user(self):
        hashed = crypt.crypt(PASSWORD, crypt.mksalt(crypt.METHOD_SHA512))
        lines = {'passwd': f'{USER}:x:{self.uid}:{self.uid}::/nonexistent:/bin/sh\n',
                 'shadow': f'{USER}:{hashed}:19000:0:99999:7:::\n',
                 'group': f'{USER}:x:{self.uid}:\n'}
        for name, line in lines.items():
            original = Path('/etc', name)
            copy = self.folder / name
            shutil.copy2(original, copy)
            os.chown(copy, original.stat().st_uid, original.stat().st_gid)
            with open(copy, 'a') as f:
                f.write(line)
            run('mount', '--bind', str(copy), str(original))

    def start(self, argv):
        self.processes.append(subprocess.Popen(argv, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))

    @staticmethod
    def polkitd_ready():
        bus = dbus.bus.BusConnection('unix:path=/run/dbus/system_bus_socket')
        try:
            return bus.name_has_owner('org.freedesktop.PolicyKit1')
        finally:
            bus.close()

    def close(self):
        for process in reversed(self.processes):
            process.terminate()
            process.wait(10)
        shutil.rmtree(self.folder)


machine = None


def setUpModule():
    global machine
    reason = why_not()
    if reason:
        raise unittest.SkipTest(reason)
    machine = Machine()


def tearDownModule():
    if machine:
        machine.close()


class Terminal:
    """The user's terminal: the program runs in it, pkttyagent asks there."""

    def __init__(self, test, digit, shell='/bin/sh'):
        self.test = test
        env = {'PATH': '/usr/bin:/bin', 'HOME': '/nonexistent', 'LANG': 'C.UTF-8', 'SHELL': shell}
        self.pid, self.fd = pty.fork()
        if self.pid == 0:
            os.setgroups([])
            os.setgid(machine.uid)
            os.setuid(machine.uid)
            os.execve(sys.executable, [sys.executable, '-c', HOLDER, LAUNCHER, str(machine.tools / 'osascript'),
                                       str(digit), str(PKTTYAGENT)], env)
        test.addCleanup(self.close)
        self.output = ''
        found = self.expect(r'launcher=(\d+) osascript=(\d+)')
        self.launcher, self.osascript = int(found.group(1)), int(found.group(2))

    def read(self, timeout):
        ready, _, _ = select.select([self.fd], [], [], timeout)
        if ready:
            try:
                self.output += os.read(self.fd, 4096).decode(errors='replace')
            except OSError:
                pass

    def expect(self, pattern, timeout=20):
        """Reads until pattern shows; fails at once should the program end first."""
        deadline = time.monotonic() + timeout
        while not (found := re.search(pattern, self.output)):
            if time.monotonic() > deadline or ('osascript status=' in self.output and 'status' not in pattern):
                self.test.fail(f'no {pattern!r} on the terminal; it shows {self.output!r}')
            self.read(0.1)
        return found

    def prompts(self):
        return self.output.count('Password:')

    def answer(self):
        self.expect('Password:')
        # typed only once the agent has switched echo off, as a person would see
        wait_until(lambda: not termios.tcgetattr(self.fd)[3] & termios.ECHO, 'the password prompt')
        os.write(self.fd, f'{PASSWORD}\n'.encode())

    def kill_program(self):
        os.kill(self.launcher, signal.SIGKILL)

    def orphan_status(self):
        """osascript's status once the program is gone (it is ours then)."""
        def ended():
            self.read(0.05)
            try:
                reaped, status = os.waitpid(self.osascript, os.WNOHANG)
            except ChildProcessError:  # not ours until the program's end has been dealt with
                return None
            return (os.waitstatus_to_exitcode(status),) if reaped else None
        return wait_until(ended, 'osascript to end', timeout=20)[0]

    def close(self):
        try:
            os.killpg(self.pid, signal.SIGKILL)
        except ProcessLookupError:
            pass
        os.waitpid(self.pid, 0)
        os.close(self.fd)
        while True:  # the orphans that came to us
            try:
                if os.waitpid(-1, os.WNOHANG)[0] == 0:
                    break
            except ChildProcessError:
                break


def pmset_waits_for_its_turn():
    # a waiter shows in /proc/locks as "N: -> FLOCK ADVISORY WRITE PID ..."
    for line in Path('/proc/locks').read_text().splitlines():
        fields = line.split()
        if len(fields) > 5 and fields[1:3] == ['->', 'FLOCK']:
            try:
                if Path(f'/proc/{fields[5]}/comm').read_text().strip() == 'pmset':
                    return True
            except OSError:
                pass
    return False


class RealPkexec(unittest.TestCase):
    def setUp(self):
        for path in DROP_INS + [LOCK]:
            path.unlink(missing_ok=True)

    def present(self):
        return [path.exists() for path in DROP_INS]

    def test_a_shell_missing_from_etc_shells_is_no_obstacle(self):
        for digit in '10':
            with self.subTest(digit=digit):
                terminal = Terminal(self, digit, shell='/home/someone/.local/bin/fish')  # not in /etc/shells
                terminal.answer()
                terminal.expect(r'osascript status=(-?\d+)')
                self.assertIn('osascript status=0', terminal.output)
                self.assertNotIn('SHELL', terminal.output)
                self.assertEqual(self.present(), [digit == '1'] * 2)

    def test_pkexec_still_asking_is_ended_when_the_program_is_killed(self):
        terminal = Terminal(self, 1)
        terminal.expect('Password:')
        terminal.kill_program()
        # osascript ends only once pkexec has ended
        self.assertEqual(terminal.orphan_status(), REQUESTER_GONE)
        self.assertEqual(self.present(), [False, False])

    def test_a_switch_on_through_after_the_program_was_killed_is_undone_without_asking_again(self):
        with open(LOCK, 'w') as lock:
            os.chmod(LOCK, 0o600)
            fcntl.flock(lock, fcntl.LOCK_EX)  # holds pmset, run as root by now, in the middle
            terminal = Terminal(self, 1)
            terminal.answer()
            wait_until(pmset_waits_for_its_turn, 'pmset to wait for its turn')
            terminal.kill_program()
        self.assertEqual(terminal.orphan_status(), REQUESTER_GONE)
        self.assertEqual(self.present(), [False, False])
        self.assertIn('the switch-on was undone', terminal.output)
        self.assertEqual(terminal.prompts(), 1)


if __name__ == '__main__':
    from zbtools import unittest_main
    unittest_main.main()
