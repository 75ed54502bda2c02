"""Timing of one child process, shared by the benchmarks."""
import os
import subprocess
import sys
import time


def timed(cmd, cwd, status_wanted=0):
    """(seconds, peak resident KiB, CPU seconds) of one run that must end with
    the status wanted (0: it succeeded)."""
    start = time.perf_counter()
    p = subprocess.Popen(cmd, cwd=cwd, stdout=subprocess.DEVNULL)
    _, status, usage = os.wait4(p.pid, 0)
    elapsed = time.perf_counter() - start
    if os.waitstatus_to_exitcode(status) != status_wanted:
        sys.exit("failed: %r (status %d)" % (cmd, os.waitstatus_to_exitcode(status)))
    return elapsed, usage.ru_maxrss, usage.ru_utime + usage.ru_stime


def instructions(cmd, cwd):
    """The instructions one run executes, counted by callgrind: the same count
    however loaded the machine is."""
    p = subprocess.run(["valgrind", "--tool=callgrind", "--callgrind-out-file=/dev/null"] + cmd, cwd=cwd,
                       stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
    if p.returncode != 0:
        sys.exit("failed under callgrind: %r (status %d)" % (cmd, p.returncode))
    for line in p.stderr.splitlines():
        if "Collected :" in line:
            return int(line.split("Collected :")[1])
    sys.exit("callgrind gave no count for %r" % cmd)
