"""The program's command line: --help and --version answer without a display and start
nothing; any other argument is refused on one line with exit status 64.

  test_command_line.py --program BIN [--program BIN...] --version X.Y.Z

Run against each build of the program (the one run in place and the one installed)."""

import argparse
import os
import subprocess
import sys
import tempfile
import unittest

EXIT_USAGE = 64  # platform/tool_protocol.h: kExitUsage
EXIT_OS_ERROR = 71  # kExitOsError: the answer could not be written

ARGS = None


def run(program, args, home, stdout=subprocess.PIPE):
    # No display, no session bus: what a terminal over ssh or a packaging check has.
    env = {"PATH": "/usr/bin:/bin", "LANG": "C.UTF-8", "HOME": home, "XDG_RUNTIME_DIR": home,
           "XDG_CONFIG_HOME": os.path.join(home, ".config"), "XDG_CACHE_HOME": os.path.join(home, ".cache")}
    for name in ("ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"):
        if name in os.environ:
            env[name] = os.environ[name]
    return subprocess.run([os.fsencode(program)] + [a if isinstance(a, bytes) else a.encode() for a in args],
                          env=env, stdout=stdout, stderr=subprocess.PIPE, stdin=subprocess.DEVNULL, timeout=30)


class CommandLine(unittest.TestCase):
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

    def test_answers(self):
        help_start = b"Usage: zanbaruq [--help | --version]\n"
        cases = [
            ("help", ["--help"], lambda out: out.startswith(help_start) and b"--version" in out),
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
                    self.assertEqual(result.returncode, EXIT_OS_ERROR, result.stderr)
                    self.assertIn(b"cannot write", result.stderr)


if __name__ == "__main__":
    sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
    import unittest_main  # noqa: E402
    parser = argparse.ArgumentParser()
    parser.add_argument("--program", action="append", required=True)
    parser.add_argument("--version", required=True)
    ARGS, rest = parser.parse_known_args()
    unittest_main.main([sys.argv[0]] + rest)
