"""Runs a test module's unittest cases so that CTest tells a skip from a pass.

  unittest_main.main(argv)

Prints one "SKIPPED <test>: <reason>" line for each case or module that was skipped, then exits
1 when anything failed, SKIP (77, the SKIP_RETURN_CODE of every Python test) when something was
skipped and nothing failed, and 0 when everything ran and passed."""

import sys
import unittest

SKIP = 77


def main(argv=None):
    program = unittest.main(argv=argv, exit=False)
    result = program.result
    for test, reason in result.skipped:
        print("SKIPPED %s: %s" % (test.id(), reason), flush=True)
    if not result.wasSuccessful():
        sys.exit(1)
    sys.exit(SKIP if result.skipped else 0)
