"""scripts/lib/run_again.sh: the demo starts Corvane again while the user answers yes on
a terminal; no, Enter, the end of input and Ctrl-C end it; a failure or a missing
terminal ends it without a question. A stub stands for the program; a pseudo-terminal
for the user.

    test_run_again.py <path of run_again.sh>
"""
import os
import pty
import select
import subprocess
import sys
import tempfile
import unittest

LIB = os.path.abspath(sys.argv.pop(1)) if len(sys.argv) > 1 else None
QUESTION = b"[y/N] "
WAIT_SECONDS = 60
# The demo's own setting: errors end it, Ctrl-C elsewhere ends it through its trap.
CALLER = r"""
set -euo pipefail
source "$LIB"
trap 'exit 130' INT TERM
run_until_done "$STUB"
trap -p INT
echo finished
"""
STUB = """#!/bin/sh
echo run >> "$RUNS"
exit "${STUB_STATUS:-0}"
"""

# name, what the user types at each question (None: no question expected), the stub's
# exit status, runs expected, the caller's exit status expected.
CASES = [
    ("yes_then_no", [b"y\n", b"no\n"], 0, 2, 0),
    ("yes_in_capitals_then_enter", [b"YES\n", b"\n"], 0, 2, 0),
    ("enter_is_no", [b"\n"], 0, 1, 0),
    ("ctrl_c_at_the_question_is_no", [b"\x03"], 0, 1, 0),
    ("end_of_input_is_no", [b"\x04"], 0, 1, 0),
    ("failure_is_not_asked", [], 3, 1, 3),
]


class RunAgain(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.TemporaryDirectory()
        self.runs = os.path.join(self.folder.name, "runs")
        self.stub = os.path.join(self.folder.name, "Corvane")
        with open(self.stub, "w") as f:
            f.write(STUB)
        os.chmod(self.stub, 0o755)

    def tearDown(self):
        self.folder.cleanup()

    def environment(self, stub_status):
        env = dict(os.environ, LIB=LIB, STUB=self.stub, RUNS=self.runs,
                   STUB_STATUS=str(stub_status))
        return env

    def run_count(self):
        if not os.path.exists(self.runs):
            return 0
        with open(self.runs) as f:
            return len(f.readlines())

    def read_until(self, fd, wanted, seen):
        """Reads the terminal until `wanted` follows what `seen` held; returns all."""
        start = len(seen)
        while wanted not in seen[start:]:
            ready, _, _ = select.select([fd], [], [], WAIT_SECONDS)
            self.assertTrue(ready, "no %r after %r" % (wanted, seen))
            try:
                data = os.read(fd, 4096)
            except OSError:
                data = b""
            self.assertTrue(data, "the script ended before %r: %r" % (wanted, seen))
            seen += data
        return seen

    def read_to_end(self, fd, seen):
        while True:
            ready, _, _ = select.select([fd], [], [], WAIT_SECONDS)
            self.assertTrue(ready, "the script did not end: %r" % seen)
            try:
                data = os.read(fd, 4096)
            except OSError:
                return seen
            if not data:
                return seen
            seen += data

    def test_on_a_terminal(self):
        for name, answers, stub_status, runs, status in CASES:
            with self.subTest(name):
                if os.path.exists(self.runs):
                    os.remove(self.runs)
                pid, fd = pty.fork()
                if pid == 0:
                    os.execvpe("bash", ["bash", "-c", CALLER], self.environment(stub_status))
                seen = b""
                try:
                    for answer in answers:
                        seen = self.read_until(fd, QUESTION, seen)
                        os.write(fd, answer)
                    seen = self.read_to_end(fd, seen)
                finally:
                    os.close(fd)
                    _, wait_status = os.waitpid(pid, 0)
                self.assertEqual(os.waitstatus_to_exitcode(wait_status), status, seen)
                self.assertEqual(self.run_count(), runs, seen)
                self.assertEqual(seen.count(QUESTION), len(answers), seen)
                if status == 0:
                    # The demo's own Ctrl-C handling is back after the question.
                    self.assertIn(b"trap -- 'exit 130' SIGINT", seen)
                    self.assertIn(b"finished", seen)

    def test_without_a_terminal_runs_once_without_a_question(self):
        done = subprocess.run(["bash", "-c", CALLER], stdin=subprocess.DEVNULL,
                              capture_output=True, env=self.environment(0),
                              timeout=WAIT_SECONDS)
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertEqual(self.run_count(), 1)
        self.assertNotIn(QUESTION, done.stdout + done.stderr)


if __name__ == "__main__":
    if LIB is None:
        sys.exit(__doc__)
    unittest.main(verbosity=2)
