"""Timing of one child process, shared by the benchmarks."""
import os
import subprocess
import sys
import time


def timed(cmd, cwd):
    """(seconds, peak resident KiB, CPU seconds) of one run that must succeed."""
    start = time.perf_counter()
    p = subprocess.Popen(cmd, cwd=cwd, stdout=subprocess.DEVNULL)
    _, status, usage = os.wait4(p.pid, 0)
    elapsed = time.perf_counter() - start
    if status != 0:
        sys.exit("failed: %r (status %d)" % (cmd, status))
    return elapsed, usage.ru_maxrss, usage.ru_utime + usage.ru_stime
