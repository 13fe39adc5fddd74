"""osascript: the two accepted scripts run pkexec with the pmset beside the tool
and pass its status on; everything else is refused without running anything.

The test build of osascript runs the fake pkexec in its own folder, which
records its arguments and ends as told."""

import os
import signal
import subprocess
import tempfile
import unittest
from pathlib import Path

from zbtools import TEST_TOOLS_DIR, TOOLS_DIR, one_line, tool_env

TEST_OSASCRIPT = str(TEST_TOOLS_DIR / 'osascript')
SHIPPED_OSASCRIPT = str(TOOLS_DIR / 'osascript')


def script(digit):
    return f'do shell script "pmset -a disablesleep {digit}" with administrator privileges'


class Osascript(unittest.TestCase):
    def setUp(self):
        folder = tempfile.TemporaryDirectory(prefix='zb-osascript-')
        self.addCleanup(folder.cleanup)
        self.log = Path(folder.name, 'pkexec-args')

    def run_tool(self, args, tool=TEST_OSASCRIPT, **fake):
        env = dict(tool_env(), FAKE_PKEXEC_LOG=str(self.log), **fake)
        return subprocess.run([tool, *args], env=env, capture_output=True, text=True, timeout=10)

    def pkexec_args(self):
        return self.log.read_bytes().split(b'\0')[:-1] if self.log.exists() else None

    def test_runs_pmset_through_pkexec_and_passes_its_status_on(self):
        # what the fake pkexec does, the status expected
        endings = [({'FAKE_PKEXEC_STATUS': '0'}, 0),
                   ({'FAKE_PKEXEC_STATUS': '126'}, 126),  # dialog dismissed
                   ({'FAKE_PKEXEC_STATUS': '127'}, 127),  # not authorised, or no agent
                   ({'FAKE_PKEXEC_STATUS': '2'}, 2),  # pmset's own failure
                   ({'FAKE_PKEXEC_SIGNAL': 'KILL'}, 128 + signal.SIGKILL)]
        for digit in '10':
            for fake, status in endings:
                with self.subTest(digit=digit, fake=fake):
                    self.log.unlink(missing_ok=True)
                    done = self.run_tool(['-e', script(digit)], **fake)
                    self.assertEqual((done.returncode, done.stdout, done.stderr), (status, '', ''))
                    pmset = os.fsencode(TEST_TOOLS_DIR / 'pmset')
                    self.assertEqual(self.pkexec_args(), [pmset, b'-a', b'disablesleep', digit.encode()])

    def test_every_other_command_line_is_refused(self):
        on = script(1)
        cases = [
            [], ['-e'], [on], ['-e', on, 'extra'], ['-e', on, '-e', on], ['-x', on], ['-E', on],
            ['-e', script(2)], ['-e', script('01')], ['-e', script('')], ['-e', script(' 1')],
            ['-e', on + ' '], ['-e', ' ' + on], ['-e', on + '\n'], ['-e', on.replace(' ', '  ', 1)],
            ['-e', on.upper()], ['-e', on[:-1]], ['-e', ''],
            ['-e', 'do shell script "pmset -a disablesleep 1; rm -rf /" with administrator privileges'],
            ['-e', 'do shell script "pmset -a disablesleep 1" & "; id" with administrator privileges'],
            ['-e', 'do shell script "$(id)" with administrator privileges'],
            ['-e', 'do shell script "pmset -a disablesleep 1"'],
            ['-e', 'do shell script "pmset -g" with administrator privileges'],
            ['-e', 'do shell script "/tmp/pmset -a disablesleep 1" with administrator privileges'],
            ['-e', "do shell script 'pmset -a disablesleep 1' with administrator privileges"],
            ['-e', on.replace('1', '\u0661')],
        ]
        for tool in (TEST_OSASCRIPT, SHIPPED_OSASCRIPT):
            for args in cases:
                with self.subTest(tool=tool, args=args):
                    done = self.run_tool(args, tool=tool)
                    self.assertIn(done.returncode, (64, 65))
                    self.assertEqual(done.stdout, '')
                    self.assertTrue(one_line(done.stderr) and done.stderr.startswith('osascript: '),
                                    repr(done.stderr))
                    self.assertIsNone(self.pkexec_args(), 'pkexec must not run')


if __name__ == '__main__':
    unittest.main()
