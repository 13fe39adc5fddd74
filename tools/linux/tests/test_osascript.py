"""osascript: the two accepted scripts become calls to the sleep keeper on the
system bus, and the keeper's answer becomes the exit status; everything else is
refused without calling anything. A switch-on hands the keeper a pidfd of the
tool's parent, the program that asked.

Here the keeper is a python3-dbusmock stand-in on a private bus, which records
each call (with the pid behind a pidfd) and answers as told; the real keeper is
proven in test_keeper.py."""

import subprocess
import sys
import unittest

from zbtools import TOOLS_DIR, PrivateBus, one_line, tool_env

OSASCRIPT = str(TOOLS_DIR / 'osascript')
USAGE = 64
UNSUPPORTED_SCRIPT = 65
UNAVAILABLE = 69
OS_ERROR = 71
REQUESTER_GONE = 75
KEEPER = ('org.zanbaruq.SleepKeeper', '/org/zanbaruq/SleepKeeper', 'org.zanbaruq.SleepKeeper')
ERROR = 'org.zanbaruq.SleepKeeper.Error.'

# The stand-in's methods: record the call, then raise the error named in the answer file, if any.
RECORD_AND_ANSWER = """
import dbus
pid = ''
if args:
    fd = args[0].take()
    with open('/proc/self/fdinfo/%d' % fd) as info:
        pid = [line.split()[1] for line in info if line.startswith('Pid:')][0]
    import os
    os.close(fd)
with open({log!r}, 'a') as log:
    log.write({name!r} + ' ' + pid + '\\n')
with open({answer!r}) as answer:
    error = answer.read()
if error:
    raise dbus.exceptions.DBusException('as told', name=error)
"""

# Runs the command line it is given as its child and prints its own pid: the program that asks.
LAUNCHER = '''
import os, subprocess, sys
print(os.getpid(), flush=True)
sys.exit(subprocess.run(sys.argv[1:]).returncode % 256)
'''


def script(digit):
    return f'do shell script "pmset -a disablesleep {digit}" with administrator privileges'


class Osascript(unittest.TestCase):
    def setUp(self):
        self.bus = PrivateBus('system')
        self.addCleanup(self.bus.close)
        folder = self.bus._dir.name
        self.log = f'{folder}/calls'
        self.answer = f'{folder}/answer'
        self.tell('')
        self.bus.spawn_mock(*KEEPER)
        keeper = self.bus.mock_object(KEEPER[0], KEEPER[1])
        for name, signature in (('DisableSleep', 'h'), ('AllowSleep', '')):
            keeper.AddMethod(KEEPER[2], name, signature, '',
                             RECORD_AND_ANSWER.format(log=self.log, answer=self.answer, name=name))

    def tell(self, error):
        with open(self.answer, 'w') as f:
            f.write(error)

    def calls(self):
        try:
            with open(self.log) as f:
                return f.read().splitlines()
        except FileNotFoundError:
            return []

    def run_tool(self, args, system=None):
        env = tool_env(system=system or self.bus.address)
        done = subprocess.run([sys.executable, '-c', LAUNCHER, OSASCRIPT, *args], env=env, capture_output=True,
                              text=True, timeout=20)
        done.program, _, done.stdout = done.stdout.partition('\n')  # what the launcher and the tool printed
        return done

    def test_each_answer_of_the_keeper_becomes_an_exit_status(self):
        answers = [('', 0), (ERROR + 'Dismissed', 126), (ERROR + 'NotAuthorized', 127),
                   (ERROR + 'RequesterGone', REQUESTER_GONE), (ERROR + 'Failed', 1),
                   ('org.example.Unexpected', OS_ERROR)]
        for digit, method in (('1', 'DisableSleep'), ('0', 'AllowSleep')):
            for error, status in answers:
                with self.subTest(digit=digit, error=error):
                    self.tell(error)
                    before = len(self.calls())
                    done = self.run_tool(['-e', script(digit)])
                    self.assertEqual(done.returncode, status, done.stderr)
                    # a switch-on names the program that asked: osascript's parent
                    expected = f'{method} {done.program}' if digit == '1' else f'{method} '
                    self.assertEqual(self.calls()[before:], [expected])
                    self.assertEqual(done.stderr == '', status == 0, done.stderr)

    def test_a_keeper_out_of_reach_is_reported(self):
        self.bus.close()
        for system in (None, 'unix:path=/nonexistent/zanbaruq-test-bus'):
            with self.subTest(system=system):
                other = PrivateBus('system') if system is None else None
                try:
                    done = self.run_tool(['-e', script(1)], system=other.address if other else system)
                finally:
                    if other:
                        other.close()
                self.assertEqual(done.returncode, UNAVAILABLE, done.stderr)
                self.assertTrue(one_line(done.stderr) and done.stderr.startswith('osascript: '), done.stderr)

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
        for args, status in cases:
            with self.subTest(args=args):
                done = self.run_tool(args)
                self.assertEqual((done.returncode, done.stdout), (status, ''))
                self.assertTrue(one_line(done.stderr) and done.stderr.startswith('osascript: '),
                                repr(done.stderr))
                self.assertEqual(self.calls(), [], 'the keeper must not be called')


if __name__ == '__main__':
    from zbtools import unittest_main
    unittest_main.main()
