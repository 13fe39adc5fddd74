"""The program's command line as installed: --help (naming every action and exit status) and
--version answer without a display or a session bus and start nothing; a command line it does
not take is refused on one line with exit status 64 and starts nothing; --status on a session
bus where the program does not run says so and exits 3, and does not start it; an action with
no session bus at all exits 69.

  test_command_line.py --program BIN [--program BIN...] --version X.Y.Z

Run against each build of the program (the one run in place and the one installed)."""

import argparse
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from private_buses import bus_address, open_bus_command  # noqa: E402

# platform/remote_protocol.h
EXIT_NOT_RUNNING = 3
EXIT_USAGE = 64
EXIT_UNREACHABLE = 69
EXIT_CANNOT_WRITE = 71

ARGS = None


def run(program, args, home, stdout=subprocess.PIPE, bus=None):
    # No display, and no session bus unless a test gives its own: what a terminal over ssh or
    # a packaging check has.
    env = {"PATH": "/usr/bin:/bin", "LANG": "C.UTF-8", "HOME": home, "XDG_RUNTIME_DIR": home,
           "XDG_CONFIG_HOME": os.path.join(home, ".config"), "XDG_CACHE_HOME": os.path.join(home, ".cache")}
    if bus:
        env["DBUS_SESSION_BUS_ADDRESS"] = bus
    for name in ("ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"):
        if name in os.environ:
            env[name] = os.environ[name]
    return subprocess.run([os.fsencode(program)] + [a if isinstance(a, bytes) else a.encode() for a in args],
                          env=env, stdout=stdout, stderr=subprocess.PIPE, stdin=subprocess.DEVNULL, timeout=30)


class InTemporaryHome(unittest.TestCase):
    def setUp(self):
        self.home = tempfile.mkdtemp(prefix="zb-command-line-")
        os.chmod(self.home, 0o700)

    def tearDown(self):
        for root, dirs, files in os.walk(self.home, topdown=False):
            for name in files:
                os.remove(os.path.join(root, name))
            for name in dirs:
                os.rmdir(os.path.join(root, name))
        os.rmdir(self.home)

    def assert_started_nothing(self):
        # The single-instance lock, preferences, caches: any of them means the application ran.
        self.assertEqual(os.listdir(self.home), [], "the program left files behind, so it started")


class CommandLine(InTemporaryHome):
    def test_answers(self):
        def names_everything(out):
            actions = [b"--toggle", b"--on", b"--off", b"--for DURATION", b"--until HH:MM", b"--lid on|off",
                       b"--battery-guard PERCENT|off", b"--status [--json]", b"--quit", b"--help", b"--version"]
            statuses = [b"\n  %d " % status for status in (0, 1, 3, 64, 69, 71)]
            return out.startswith(b"Usage: zanbaruq [ACTION]\n") and all(part in out for part in actions + statuses)
        cases = [
            ("help", ["--help"], names_everything),
            ("version", ["--version"], lambda out: out == ("zanbaruq %s\n" % ARGS.version).encode()),
        ]
        for program in ARGS.program:
            for name, args, good in cases:
                with self.subTest(program=program, case=name):
                    result = run(program, args, self.home)
                    self.assertEqual(result.returncode, 0, result.stderr)
                    self.assertTrue(good(result.stdout), result.stdout)
                    self.assertEqual(result.stderr, b"")
                    self.assert_started_nothing()

    def test_refusals(self):
        # (case, arguments, what the one line of the error shows of the argument refused)
        cases = [
            ("an option it does not take", ["--verbose"], b"'--verbose'"),
            ("a short form", ["-h"], b"'-h'"),
            ("an option with a value", ["--version=2"], b"'--version=2'"),
            ("a plain word", ["start"], b"'start'"),
            ("an empty argument", [""], b"''"),
            ("help with another argument", ["--help", "--version"], b"'--version'"),
            ("version with another argument", ["--version", "x"], b"'x'"),
            ("a line break and a terminal command", ["a\nb\x1b[2J"], b"'a\\x0ab\\x1b[2J'"),
            ("a right-to-left override", ["\u202e--help"], b"'\\u202e--help'"),
            ("Arabic is shown as it is", ["\u0627\u0633\u0647\u0631"], "'\u0627\u0633\u0647\u0631'".encode()),
            ("bytes that are not UTF-8", [b"\xff\xfe"], b"'\\xff\\xfe'"),
            ("a duration out of range", ["--for", "25h"], b"'25h'"),
            ("a time of day that is none", ["--until", "24:00"], b"'24:00'"),
            ("two actions", ["--on", "--for", "15m"], b"'--for'"),
            ("a value missing", ["--lid"], b"--lid needs on or off"),
            ("--json alone", ["--json"], b"--json goes with --status"),
        ]
        for program in ARGS.program:
            for name, args, shown in cases:
                with self.subTest(program=program, case=name):
                    result = run(program, args, self.home)
                    self.assertEqual(result.returncode, EXIT_USAGE, result.stderr)
                    self.assertEqual(result.stdout, b"")
                    self.assertTrue(result.stderr.startswith(b"zanbaruq: "), result.stderr)
                    self.assertEqual(result.stderr.count(b"\n"), 1, result.stderr)
                    self.assertTrue(result.stderr.endswith(b"\n"), result.stderr)
                    self.assertIn(shown, result.stderr)
                    self.assert_started_nothing()

    def test_an_answer_that_cannot_be_written_fails(self):
        for program in ARGS.program:
            for args in (["--help"], ["--version"]):
                with self.subTest(program=program, args=args), open("/dev/full", "wb") as full:
                    result = run(program, args, self.home, stdout=full)
                    self.assertEqual(result.returncode, EXIT_CANNOT_WRITE, result.stderr)
                    self.assertIn(b"cannot write", result.stderr)

    def test_without_a_session_bus_nothing_is_reached(self):
        for program in ARGS.program:
            for args in (["--on"], ["--status"]):
                with self.subTest(program=program, args=args):
                    result = run(program, args, self.home)
                    self.assertEqual(result.returncode, EXIT_UNREACHABLE, result.stderr)
                    self.assertEqual(result.stdout, b"")
                    self.assertTrue(result.stderr.startswith(b"zanbaruq: "), result.stderr)
                    self.assertEqual(result.stderr.count(b"\n"), 1, result.stderr)
                    self.assert_started_nothing()


class StatusWhenNotRunning(InTemporaryHome):
    """A session bus of the test's own, on which nothing runs and nothing is started on demand."""

    @classmethod
    def setUpClass(cls):
        cls.bus_folder = tempfile.mkdtemp(prefix="zb-bus-")
        cls.bus = subprocess.Popen(open_bus_command("session", cls.bus_folder), stdout=subprocess.PIPE,
                                   stdin=subprocess.DEVNULL)
        try:
            cls.address = bus_address(cls.bus, "the session bus")
        except BaseException:
            cls.tearDownClass()
            raise

    @classmethod
    def tearDownClass(cls):
        cls.bus.terminate()
        cls.bus.wait(10)
        cls.bus.stdout.close()
        shutil.rmtree(cls.bus_folder)

    def test_says_so_and_starts_nothing(self):
        cases = [(["--status"], b"not running\n"), (["--status", "--json"], b'{"running":false}\n'),
                 (["--json", "--status"], b'{"running":false}\n')]
        for program in ARGS.program:
            for args, said in cases:
                with self.subTest(program=program, args=args):
                    result = run(program, args, self.home, bus=self.address)
                    self.assertEqual(result.returncode, EXIT_NOT_RUNNING, result.stderr)
                    self.assertEqual(result.stdout, said)
                    self.assertEqual(result.stderr, b"")
                    self.assert_started_nothing()

    def test_a_state_that_cannot_be_written_fails(self):
        for program in ARGS.program:
            with self.subTest(program=program), open("/dev/full", "wb") as full:
                result = run(program, ["--status"], self.home, stdout=full, bus=self.address)
                self.assertEqual(result.returncode, EXIT_CANNOT_WRITE, result.stderr)


if __name__ == "__main__":
    import unittest_main  # noqa: E402
    parser = argparse.ArgumentParser()
    parser.add_argument("--program", action="append", required=True)
    parser.add_argument("--version", required=True)
    ARGS, rest = parser.parse_known_args()
    unittest_main.main([sys.argv[0]] + rest)
