"""The bash completion that the package installs: the actions in the first word, the values
of --lid and --battery-guard (also after '=', where bash splits the word), --json beside
--status, and nothing after a complete action.

  test_bash_completion.py --completion FILE"""

import argparse
import os
import subprocess
import sys
import unittest

ARGS = None

ACTIONS = ["--toggle", "--on", "--off", "--for", "--until", "--lid", "--battery-guard", "--status", "--json",
           "--settings", "--quit", "--help", "--version"]

# Sources the file as bash-completion's loader does, then completes the last of the words
# given, with the word breaks of an interactive bash.
_DRIVER = r"""
source "$1" || exit 2
shift
complete -p zanbaruq || exit 3
COMP_WORDS=("$@")
COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
COMP_LINE="$*"
COMP_POINT=${#COMP_LINE}
_zanbaruq
printf '%s\n' "${COMPREPLY[@]}"
"""


def complete(*words):
    result = subprocess.run(["/bin/bash", "--norc", "--noprofile", "-c", _DRIVER, "driver", ARGS.completion,
                             "zanbaruq", *words],
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, timeout=30,
                            env={"PATH": "/usr/bin:/bin", "LANG": "C.UTF-8"})
    if result.returncode != 0 or result.stderr:
        raise AssertionError(f"bash failed ({result.returncode}): {result.stderr}")
    lines = result.stdout.split("\n")
    registration, replies = lines[0], [line for line in lines[1:] if line]
    return registration, replies


class BashCompletion(unittest.TestCase):
    def test_registered_for_the_program(self):
        registration, _ = complete("")
        self.assertEqual(registration, "complete -F _zanbaruq zanbaruq")

    def test_cases(self):
        # (words after the program's name, the last being completed; what is offered)
        cases = [
            ([""], ACTIONS),
            (["--"], ACTIONS),
            (["--li"], ["--lid"]),
            (["--o"], ["--on", "--off"]),
            (["--st"], ["--status"]),
            (["--lid", ""], ["on", "off"]),
            (["--lid", "of"], ["off"]),
            (["--lid", "=", ""], ["on", "off"]),  # --lid=
            (["--lid", "="], ["on", "off"]),
            (["--lid", "=", "o"], ["on", "off"]),
            (["--battery-guard", ""], ["off", "10", "15", "20", "30", "50"]),
            (["--battery-guard", "o"], ["off"]),
            (["--battery-guard", "=", "1"], ["10", "15"]),
            (["--status", ""], ["--json"]),
            (["--json", ""], ["--status"]),
            (["--status", "--json", ""], []),
            (["--for", ""], []),
            (["--until", ""], []),
            (["--on", ""], []),
            (["--lid", "on", ""], []),
            (["--help", ""], []),
            (["-"], ACTIONS),
            (["x"], []),
        ]
        for words, offered in cases:
            with self.subTest(words=words):
                _, replies = complete(*words)
                self.assertEqual(sorted(replies), sorted(offered))


if __name__ == "__main__":
    sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
    import unittest_main  # noqa: E402
    parser = argparse.ArgumentParser()
    parser.add_argument("--completion", required=True)
    ARGS, rest = parser.parse_known_args()
    unittest_main.main([sys.argv[0]] + rest)
