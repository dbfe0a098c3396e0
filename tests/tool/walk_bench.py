#!/usr/bin/env python3
"""Files per second of `id3dump -r` over a generated tree, with one worker
and with one per processor. Not a test: run it by hand on a release build.

Usage: walk_bench.py --id3dump EXE [--files N] [--runs R] [--work DIR]
"""

import argparse
import os
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import tool_tests  # noqa: E402  (the tree generator)


def best_rate(command, files, runs):
    """The best of RUNS runs, in files per second, from the wall clock."""
    best = 0.0
    for _ in range(runs):
        start = time.perf_counter()
        done = subprocess.run(command, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        seconds = time.perf_counter() - start
        if done.returncode != 0:
            sys.exit(f"walk_bench.py: {' '.join(command)} exited {done.returncode}: {done.stderr.decode()[-300:]}")
        best = max(best, files / seconds)
    return best


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--id3dump", required=True)
    parser.add_argument("--files", type=int, default=10000)
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--work", help="folder for the tree (default: a temporary one)")
    args = parser.parse_args()

    work = args.work or tempfile.mkdtemp(prefix="walk_bench.")
    root = os.path.join(work, "tree")
    shutil.rmtree(root, ignore_errors=True)
    plan = tool_tests.make_tree(root, args.files)
    files = len(plan)
    cores = os.cpu_count() or 1
    try:
        for jobs in (1, cores):
            for mode in ([], ["--json"]):
                command = [args.id3dump, "-r", "-j", str(jobs)] + mode + [root]
                rate = best_rate(command, files, args.runs)
                print(f"-j {jobs:<3} {' '.join(mode) or 'human':<7} {files} files: {rate:10.0f} files/s")
    finally:
        if not args.work:
            shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
