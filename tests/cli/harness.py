"""Runs a program under test, natively or through an emulator, and compares
exact bytes of its standard output and error and its exit status.

Each command-line test script calls main(cases) with a list of case
functions; each gets a runner and raises AssertionError on a mismatch.
"""
import argparse
import os
import shutil
import subprocess
import sys
import traceback


def wine_failed(stdout, stderr):
    """Under load, wine now and then ends a process with status 1 before the
    program has run, with no output or with a line of wine's own about its
    connection to the wineserver. No program here ends with status 1 without
    a message, nor prints such a line, so such a run is tried again."""
    out = (stdout or b"") + (stderr or b"")
    return not out or out.startswith(b"wine client error:")


class runner:
    def __init__(self, program, emulator, windows, workdir):
        self.program = program
        self.emulator = emulator
        self.windows = windows
        self.workdir = workdir
        # The program path as the program itself sees it in its argument 0.
        self.shown_program = ("Z:" + program.replace("/", "\\")) if windows else program

    def run(self, args, stdin=b"", cwd=None, program=None, env=None):
        """Runs the program with args, with env's variables added to the
        environment; returns (status, stdout, stderr)."""
        p = self._run(args, stdin, cwd, program, env, subprocess.PIPE)
        return p.returncode, p.stdout, p.stderr

    def run_combined(self, args, cwd=None):
        """Runs the program with its standard output and error through one
        pipe, to see their order; returns (status, output)."""
        p = self._run(args, b"", cwd, None, None, subprocess.STDOUT)
        return p.returncode, p.stdout

    def _run(self, args, stdin, cwd, program, env, stderr):
        cmd = list(self.emulator) + [program or self.program] + list(args)
        env = dict(os.environ, **(env or {}))
        env["WINEDEBUG"] = "-all"
        for attempt in range(3):
            p = subprocess.run(cmd, input=stdin, stdout=subprocess.PIPE,
                               stderr=stderr, cwd=cwd or self.workdir,
                               env=env, timeout=120)
            if not (self.emulator and p.returncode == 1 and wine_failed(p.stdout, p.stderr)):
                break
        return p

    def run_closed_stdout(self, args):
        """Runs the program with a standard output whose reader has gone, so
        that every write to it fails; returns (status, stderr)."""
        cmd = list(self.emulator) + [self.program] + list(args)
        env = dict(os.environ)
        env["WINEDEBUG"] = "-all"
        read_end, write_end = os.pipe()
        os.close(read_end)
        try:
            p = subprocess.run(cmd, stdin=subprocess.DEVNULL, stdout=write_end, stderr=subprocess.PIPE,
                               cwd=self.workdir, env=env, timeout=120)
        finally:
            os.close(write_end)
        return p.returncode, p.stderr

    def expect(self, args, status, stdout=b"", stderr=b"", stdin=b"", cwd=None):
        got = self.run(args, stdin=stdin, cwd=cwd)
        want = (status, stdout, stderr)
        if got != want:
            raise AssertionError(
                "args %r\n  want status %r stdout %r stderr %r\n  got  status %r stdout %r stderr %r"
                % (args, want[0], want[1], want[2], got[0], got[1], got[2]))
        return got

    def path(self, *parts):
        return os.path.join(self.workdir, *parts)


def main(cases):
    ap = argparse.ArgumentParser()
    ap.add_argument("--program", required=True)
    ap.add_argument("--emulator", action="append", default=[])
    ap.add_argument("--windows", action="store_true")
    ap.add_argument("--workdir", required=True)
    opts = ap.parse_args()
    shutil.rmtree(opts.workdir, ignore_errors=True)
    os.makedirs(opts.workdir)
    r = runner(os.path.abspath(opts.program), opts.emulator, opts.windows, opts.workdir)
    failed = 0
    for case in cases:
        try:
            case(r)
            print("ok    " + case.__name__)
        except Exception:  # a failed case must not hide the others
            failed += 1
            print("FAIL  " + case.__name__)
            traceback.print_exc(file=sys.stdout)
    print("%d of %d cases failed" % (failed, len(cases)))
    sys.exit(1 if failed else 0)
