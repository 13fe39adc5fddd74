"""Runs groups of test classes of one test file side by side, each group in a
process of its own, and prints each group's output once all have ended. The
idle managers' proofs spend their time waiting for timeouts, so they wait
together rather than one after another. Fails when any group fails; exits
SKIP (77) when none failed and any skipped something.

  side_by_side.py TEST_FILE "ClassA ClassB" ClassC ..."""

import subprocess
import sys
import tempfile
import time

SKIP = 77  # what a group's runner exits with when it skipped something and nothing failed


def main():
    if len(sys.argv) < 3:
        sys.exit('usage: side_by_side.py TEST_FILE GROUP...')
    test_file, groups = sys.argv[1], sys.argv[2:]
    runs = []
    for group in groups:
        out = tempfile.TemporaryFile(mode='w+')
        started = time.monotonic()
        process = subprocess.Popen([sys.executable, test_file, '-v', *group.split()], stdout=out,
                                   stderr=subprocess.STDOUT)
        runs.append((group, process, out, started))
    took = {}
    while len(took) < len(runs):
        for group, process, _, started in runs:
            if group not in took and process.poll() is not None:
                took[group] = time.monotonic() - started
        time.sleep(0.5)
    failed, skipped = [], []
    for group, process, out, _ in runs:
        out.seek(0)
        word = {0: 'passed', SKIP: 'skipped some'}.get(process.returncode, 'FAILED')
        print(f'==== {group}: {word} ({took[group]:.0f} s)', flush=True)
        sys.stdout.write(out.read())
        out.close()
        if process.returncode == SKIP:
            skipped.append(group)
        elif process.returncode != 0:
            failed.append(group)
    print(f'==== {len(groups) - len(failed) - len(skipped)} of {len(groups)} groups passed' +
          (f'; skipped some: {", ".join(skipped)}' if skipped else '') +
          (f'; failed: {", ".join(failed)}' if failed else ''))
    return 1 if failed else SKIP if skipped else 0


if __name__ == '__main__':
    sys.exit(main())
