"""osascript and the sleep keeper as shipped, with the real system bus, its setuid
launch helper, and the real polkitd.

The test process moves into a mount namespace of its own, where /run,
/etc/systemd, the bus's service and policy folders, polkit's actions and rules
and the user database are replaced by copies; it starts a system bus and polkitd
there, and the bus starts the keeper on the first call, as on a desktop. Nothing
of the machine changes.

A "program" here is a process of a user of the test's own that runs osascript,
as Zanbaruq does, and then goes on running (holding the setting) until the test
ends it. Where it has a password agent, pkttyagent on its terminal is registered
for it, as a desktop's agent is for the session (there is no logind session
here, so a rule of the test grants the action's auth_admin_keep to that user's
processes, in place of allow_active). Without one, nothing can ask."""

import ctypes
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

POLKITD = Path('/usr/lib/polkit-1/polkitd')
PKTTYAGENT = Path('/usr/bin/pkttyagent')
LAUNCH_HELPER = Path('/usr/lib/dbus-1.0/dbus-daemon-launch-helper')
USER, OTHER = 'zbpolkit', 'zbother'
PASSWORD = 'zb-secret'
SYSTEM_BUS = 'unix:path=/run/dbus/system_bus_socket'
KEEPER = 'org.zanbaruq.SleepKeeper'
DROP_INS = [Path('/run/systemd/logind.conf.d/zanbaruq.conf'), Path('/run/systemd/sleep.conf.d/zanbaruq.conf')]
DISMISSED, NOT_AUTHORIZED, REQUESTER_GONE = 126, 127, 75

# The program: registers pkttyagent for itself (unless told '-'), runs osascript
# once for each digit, prints each status, then holds on until ended.
PROGRAM = '''
import os, subprocess, sys, time
tool, digits, agent_path = sys.argv[1:4]
if agent_path != '-':
    r, w = os.pipe()
    subprocess.Popen([agent_path, '--notify-fd', str(w), '--process', str(os.getpid())], pass_fds=[w])
    os.close(w)
    os.read(r, 1)  # the agent closes it once registered
print(f'program={os.getpid()}', flush=True)
for n, digit in enumerate(digits):
    script = f'do shell script "pmset -a disablesleep {digit}" with administrator privileges'
    child = subprocess.Popen([tool, '-e', script])
    print(f'osascript={child.pid}', flush=True)
    print(f'status{n}={child.wait()}', flush=True)
print('holding', flush=True)
time.sleep(600)
'''

# An agent whose person closes every dialog: it answers polkitd's request as a desktop's agent
# does when its dialog is dismissed. Registered for the process that starts it; runs PROGRAM then.
DISMISSING_AGENT = '''
import os, subprocess, sys, dbus, dbus.service, dbus.mainloop.glib
from gi.repository import GLib
dbus.mainloop.glib.DBusGMainLoop(set_as_default=True)
bus = dbus.SystemBus()

class Agent(dbus.service.Object):
    @dbus.service.method('org.freedesktop.PolicyKit1.AuthenticationAgent', in_signature='sssa{ss}sa(sa{sv})')
    def BeginAuthentication(self, action, message, icon, details, cookie, identities):
        print('dialog dismissed', flush=True)
        raise dbus.exceptions.DBusException('dismissed', name='org.freedesktop.PolicyKit1.Error.Cancelled')

    @dbus.service.method('org.freedesktop.PolicyKit1.AuthenticationAgent', in_signature='s')
    def CancelAuthentication(self, cookie):
        pass

Agent(bus, '/zanbaruq/test/agent')
start = int(open('/proc/self/stat').read().rsplit(')', 1)[1].split()[19])
subject = ('unix-process', {'pid': dbus.UInt32(os.getpid()), 'start-time': dbus.UInt64(start)})
authority = dbus.Interface(bus.get_object('org.freedesktop.PolicyKit1', '/org/freedesktop/PolicyKit1/Authority'),
                           'org.freedesktop.PolicyKit1.Authority')
authority.RegisterAuthenticationAgent(subject, 'C', '/zanbaruq/test/agent')
print(f'program={os.getpid()}', flush=True)
script = 'do shell script "pmset -a disablesleep 1" with administrator privileges'
child = subprocess.Popen([sys.argv[1], '-e', script])
GLib.child_watch_add(child.pid, lambda pid, status: (print(f'status0={os.waitstatus_to_exitcode(status)}',
                                                           flush=True), loop.quit()))
loop = GLib.MainLoop()
loop.run()
'''

# Holds the terminal (the session leader), so that ending the program is not
# the end of the terminal session too.
HOLDER = '''
import subprocess, sys, time
subprocess.run([sys.executable, '-c', *sys.argv[1:]])
time.sleep(600)
'''

# Calls the keeper directly with a pidfd of the given process.
CALL_WITH_PIDFD = '''
import os, sys, dbus
fd = os.pidfd_open(int(sys.argv[1]))
keeper = dbus.SystemBus().get_object('org.zanbaruq.SleepKeeper', '/org/zanbaruq/SleepKeeper')
try:
    keeper.DisableSleep(dbus.types.UnixFd(fd), dbus_interface='org.zanbaruq.SleepKeeper', timeout=30)
    print('done')
except dbus.exceptions.DBusException as e:
    print(e.get_dbus_name())
'''

timings = []


def why_not():
    if os.geteuid() != 0:
        return 'needs root'
    for path in (POLKITD, PKTTYAGENT, LAUNCH_HELPER):
        if not path.exists():
            return f'needs {path}'
    if not LAUNCH_HELPER.stat().st_mode & stat.S_ISUID:
        return 'the bus\'s launch helper is not setuid here'
    if subprocess.run(['unshare', '--mount', 'true'], capture_output=True).returncode != 0:
        return 'cannot make a mount namespace here'
    return None


def run(*argv):
    subprocess.run(argv, check=True, capture_output=True)


def free_uid(start):
    uid = start
    while True:
        try:
            pwd.getpwuid(uid)
        except KeyError:
            return uid
        uid += 1


class Machine:
    """The private world: mounts, users, system bus, polkitd."""

    def __init__(self):
        self.processes = []
        self.folder = Path(tempfile.mkdtemp(prefix='zb-keeper-'))
        os.chmod(self.folder, 0o755)
        libc = ctypes.CDLL(None, use_errno=True)
        if libc.unshare(0x00020000) != 0:  # CLONE_NEWNS
            raise unittest.SkipTest(f'unshare: {os.strerror(ctypes.get_errno())}')
        run('mount', '--make-rprivate', '/')
        # the orphans of a killed program come to us, so that their status can be read
        libc.prctl(36, 1, 0, 0, 0)  # PR_SET_CHILD_SUBREAPER

        self.tools = self.folder / 'tools'
        self.tools.mkdir(mode=0o755)
        for tool in ('osascript', 'sleep-keeper'):
            shutil.copy(TOOLS_DIR / tool, self.tools / tool)
        self.bus_policies = self.folder / 'system.d'
        shutil.copytree('/usr/share/dbus-1/system.d', self.bus_policies)
        shutil.copy(os.environ['ZB_BUS_POLICY'], self.bus_policies)
        for path in ('/run', '/etc/systemd', '/usr/share/polkit-1/actions', '/usr/share/polkit-1/rules.d',
                     '/etc/polkit-1/rules.d', '/usr/share/dbus-1/system-services'):
            if Path(path).is_dir():
                run('mount', '-t', 'tmpfs', '-o', 'mode=0755', 'tmpfs', path)
        run('mount', '--bind', str(self.bus_policies), '/usr/share/dbus-1/system.d')
        Path('/run/dbus').mkdir()
        service = Path(os.environ['ZB_KEEPER_SERVICE']).read_text()
        Path('/usr/share/dbus-1/system-services', f'{KEEPER}.service').write_text(
            service.replace(os.environ['ZB_INSTALLED_KEEPER'], str(self.tools / 'sleep-keeper')))
        shutil.copy(os.environ['ZB_POLKIT_POLICY'], '/usr/share/polkit-1/actions/')
        self.uid = free_uid(4242)
        self.other_uid = free_uid(self.uid + 1)
        Path('/usr/share/polkit-1/rules.d/50-zanbaruq-test.rules').write_text(
            '// No logind session here: stands in for the action\'s allow_active.\n'
            'polkit.addRule(function(action, subject) {\n'
            f'    if (action.id == "org.zanbaruq.disable-sleep" && subject.user == "{USER}")\n'
            '        return polkit.Result.AUTH_ADMIN_KEEP;\n'
            '});\n'
            f'polkit.addAdminRule(function(action, subject) {{ return ["unix-user:{USER}"]; }});\n')
        self.add_users()

        self.start(['dbus-daemon', '--system', '--nofork', '--nopidfile'])
        bus_when_listening(SYSTEM_BUS, 'the system bus').close()
        self.start([str(POLKITD), '--no-debug'])
        wait_until(lambda: self.has_owner('org.freedesktop.PolicyKit1'), 'polkitd on the system bus', timeout=15)

    def add_users(self):
        hashed = crypt.crypt(PASSWORD, crypt.mksalt(crypt.METHOD_SHA512))
        lines = {'passwd': '', 'shadow': '', 'group': ''}
        for name, uid in ((USER, self.uid), (OTHER, self.other_uid)):
            lines['passwd'] += f'{name}:x:{uid}:{uid}::/nonexistent:/bin/sh\n'
            lines['shadow'] += f'{name}:{hashed}:19000:0:99999:7:::\n'
            lines['group'] += f'{name}:x:{uid}:\n'
        for name, text in lines.items():
            original = Path('/etc', name)
            copy = self.folder / name
            shutil.copy2(original, copy)
            os.chown(copy, original.stat().st_uid, original.stat().st_gid)
            with open(copy, 'a') as f:
                f.write(text)
            run('mount', '--bind', str(copy), str(original))

    def start(self, argv):
        self.processes.append(subprocess.Popen(argv, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))

    @staticmethod
    def has_owner(name):
        bus = dbus.bus.BusConnection(SYSTEM_BUS)
        try:
            return bus.name_has_owner(name)
        finally:
            bus.close()

    @staticmethod
    def keeper_pid():
        bus = dbus.bus.BusConnection(SYSTEM_BUS)
        try:
            if not bus.name_has_owner(KEEPER):
                return None
            driver = dbus.Interface(bus.get_object('org.freedesktop.DBus', '/org/freedesktop/DBus'),
                                    'org.freedesktop.DBus')
            return int(driver.GetConnectionUnixProcessID(KEEPER))
        finally:
            bus.close()

    def close(self):
        pid = self.keeper_pid()
        if pid:
            os.kill(pid, signal.SIGTERM)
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
    for what, seconds in timings:
        print(f'sleep allowed again {seconds:.3f} s after the program {what}', file=sys.stderr)


def as_user(uid):
    os.setgroups([])
    os.setgid(uid)
    os.setuid(uid)


class Terminal:
    """A user's terminal: the program runs in it, pkttyagent asks there."""

    def __init__(self, test, digits, agent=True, uid=None):
        self.test = test
        env = {'PATH': '/usr/bin:/bin', 'HOME': '/nonexistent', 'LANG': 'C.UTF-8', 'SHELL': '/bin/sh'}
        self.pid, self.fd = pty.fork()
        if self.pid == 0:
            as_user(uid or machine.uid)
            os.execve(sys.executable, [sys.executable, '-c', HOLDER, PROGRAM, str(machine.tools / 'osascript'),
                                       digits, str(PKTTYAGENT) if agent else '-'], env)
        test.addCleanup(self.close)
        self.output = ''
        self.program = int(self.expect(r'program=(\d+)').group(1))

    def read(self, timeout):
        ready, _, _ = select.select([self.fd], [], [], timeout)
        if ready:
            try:
                self.output += os.read(self.fd, 4096).decode(errors='replace')
            except OSError:
                pass

    def expect(self, pattern, timeout=20):
        deadline = time.monotonic() + timeout
        while not (found := re.search(pattern, self.output)):
            if time.monotonic() > deadline:
                self.test.fail(f'no {pattern!r} on the terminal; it shows {self.output!r}')
            self.read(0.1)
        return found

    def status(self, n):
        return int(self.expect(rf'status{n}=(-?\d+)').group(1))

    def prompts(self):
        return self.output.count('Password:')

    def answer(self):
        before = self.prompts()
        self.expect('Password:' if before == 0 else '(?s)' + 'Password:.*' * (before + 1))
        # typed only once the agent has switched echo off, as a person would see
        wait_until(lambda: not termios.tcgetattr(self.fd)[3] & termios.ECHO, 'the password prompt')
        os.write(self.fd, f'{PASSWORD}\n'.encode())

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


def present():
    return [path.exists() for path in DROP_INS]


def allowed_again(what):
    """Waits until both drop-ins are gone; records how long that took."""
    start = time.monotonic()
    wait_until(lambda: present() == [False, False], f'sleep to be allowed again after the program {what}',
               timeout=10)
    timings.append((what, time.monotonic() - start))


def write_drop_ins():
    for path in DROP_INS:
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_text('[Login]\n')


class Keeper(unittest.TestCase):
    def setUp(self):
        for path in DROP_INS:
            path.unlink(missing_ok=True)

    def held_by_a_program(self, digits='1'):
        terminal = Terminal(self, digits)
        terminal.answer()
        self.assertEqual(terminal.status(0), 0, terminal.output)
        self.assertEqual(present(), [True, True])
        return terminal

    def test_the_setting_ends_with_the_program_however_it_ends(self):
        # (how the program ends, signal) — an orderly exit included: one that never switched off.
        endings = [('is terminated', signal.SIGTERM), ('is hung up on', signal.SIGHUP),
                   ('is interrupted', signal.SIGINT), ('is killed', signal.SIGKILL)]
        for what, signo in endings:
            with self.subTest(what):
                terminal = self.held_by_a_program()
                terminal.expect('holding')
                os.kill(terminal.program, signo)
                allowed_again(what)

    def test_switching_off_needs_no_password_and_no_agent(self):
        terminal = self.held_by_a_program()
        # a second program of the same user without any agent, as at the next start or after a logout
        restorer = Terminal(self, '0', agent=False)
        self.assertEqual(restorer.status(0), 0, restorer.output)
        self.assertEqual(present(), [False, False])
        self.assertEqual(terminal.prompts(), 1)

    def test_a_setting_left_behind_is_switched_off_without_a_password(self):
        write_drop_ins()  # as left by a machine where the keeper itself was killed
        restorer = Terminal(self, '0', agent=False)
        self.assertEqual(restorer.status(0), 0, restorer.output)
        self.assertEqual(present(), [False, False])

    def test_switching_on_without_an_agent_fails_and_changes_nothing(self):
        terminal = Terminal(self, '1', agent=False)
        self.assertEqual(terminal.status(0), NOT_AUTHORIZED, terminal.output)
        self.assertEqual(present(), [False, False])

    def test_a_dismissed_dialog_is_told_apart_and_changes_nothing(self):
        done = subprocess.run([sys.executable, '-c', DISMISSING_AGENT, str(machine.tools / 'osascript')],
                              capture_output=True, text=True, preexec_fn=lambda: as_user(machine.uid), timeout=30)
        self.assertIn('dialog dismissed', done.stdout, done.stderr)
        self.assertIn(f'status0={DISMISSED}', done.stdout, done.stderr)
        self.assertEqual(present(), [False, False])

    def test_the_same_program_is_asked_once_for_several_changes(self):
        terminal = Terminal(self, '101')
        terminal.answer()
        for n, expected in enumerate([True, False, True]):
            self.assertEqual(terminal.status(n), 0, terminal.output)
        self.assertEqual(present(), [True, True])
        self.assertEqual(terminal.prompts(), 1, terminal.output)

    def test_a_program_that_ends_while_the_password_is_asked_for_gets_nothing(self):
        terminal = Terminal(self, '1')
        terminal.expect('Password:')
        osascript = int(terminal.expect(r'osascript=(\d+)').group(1))
        os.kill(terminal.program, signal.SIGKILL)

        def ended():
            terminal.read(0.05)
            try:
                reaped, status = os.waitpid(osascript, os.WNOHANG)
            except ChildProcessError:  # not ours until the program's end has been dealt with
                return None
            return (os.waitstatus_to_exitcode(status),) if reaped else None
        self.assertEqual(wait_until(ended, 'osascript to end', timeout=20)[0], REQUESTER_GONE)
        self.assertEqual(present(), [False, False])

    def test_osascript_ended_while_the_password_is_asked_for_withdraws_the_request(self):
        terminal = Terminal(self, '1')
        terminal.expect('Password:')
        os.kill(int(terminal.expect(r'osascript=(\d+)').group(1)), signal.SIGTERM)
        self.assertEqual(terminal.status(0), -signal.SIGTERM)
        # the question was withdrawn: nothing comes of a password typed now
        time.sleep(0.5)
        self.assertEqual(present(), [False, False])

    def test_another_users_setting_is_not_switched_off_without_an_administrator(self):
        self.held_by_a_program()
        other = Terminal(self, '0', agent=False, uid=machine.other_uid)
        self.assertEqual(other.status(0), NOT_AUTHORIZED, other.output)
        self.assertEqual(present(), [True, True])

    def test_no_one_keeps_sleep_disabled_for_a_process_not_their_own(self):
        init = subprocess.run([sys.executable, '-c', CALL_WITH_PIDFD, '1'], capture_output=True, text=True,
                              preexec_fn=lambda: as_user(machine.uid), timeout=30)
        self.assertEqual(init.stdout.strip(), 'org.zanbaruq.SleepKeeper.Error.NotAuthorized', init.stderr)
        self.assertEqual(present(), [False, False])

    def test_a_keeper_told_to_stop_allows_sleep_again(self):
        terminal = self.held_by_a_program()
        terminal.expect('holding')
        os.kill(machine.keeper_pid(), signal.SIGTERM)
        allowed_again('is still running, its keeper stopped')


if __name__ == '__main__':
    from zbtools import unittest_main
    unittest_main.main()
