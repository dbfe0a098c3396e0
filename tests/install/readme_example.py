#!/usr/bin/env python3
"""The embedding example of README.md compiles, links against the built
library and reads the sample file as the README says."""
import argparse
import os
import re
import shutil
import subprocess
import sys


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--source-dir", required=True)
    ap.add_argument("--build-dir", required=True)
    ap.add_argument("--work", required=True)
    ap.add_argument("--cc", required=True)
    ap.add_argument("--cflags", default="")
    args = ap.parse_args()

    with open(os.path.join(args.source_dir, "README.md"), encoding="utf-8") as handle:
        blocks = re.findall(r"```c\n(.*?)```", handle.read(), re.S)
    if len(blocks) != 1:
        sys.exit("readme_example: README.md holds %d C blocks, not 1" % len(blocks))

    shutil.rmtree(args.work, ignore_errors=True)
    include = os.path.join(args.work, "include", "vs_id3")
    os.makedirs(include)
    shutil.copy(os.path.join(args.source_dir, "src", "host", "vs_abi.h"), include)
    source = os.path.join(args.work, "example.c")
    with open(source, "w", encoding="utf-8") as handle:
        handle.write(blocks[0])

    binary = os.path.join(args.work, "example")
    command = [args.cc, "-std=c11", "-Wall", "-Wextra", "-pedantic", "-Werror", *args.cflags.split(),
               "-I" + os.path.join(args.work, "include"), source, "-L" + args.build_dir, "-lvs_id3",
               "-Wl,-rpath," + args.build_dir, "-rdynamic", "-o", binary]
    done = subprocess.run(command, capture_output=True, text=True)
    if done.returncode != 0:
        sys.exit("readme_example: %s failed:\n%s" % (" ".join(command), done.stderr))

    sample = os.path.join(args.work, "sample.mp3")
    subprocess.run([os.path.join(args.build_dir, "id3sample"), sample], check=True)
    done = subprocess.run([binary, sample], capture_output=True)
    out = done.stdout.decode("latin-1")
    for expected in ("132 Sample Artist\n", "508 MOOD=calm\n", "118 Sample Title v1.1\n"):
        if expected not in out:
            sys.exit("readme_example: %r missing from the output (exit %d):\n%s" % (expected, done.returncode, out))
    if done.returncode != 0:
        sys.exit("readme_example: exit %d" % done.returncode)
    print("readme_example: the README's host compiles and reads the sample")


if __name__ == "__main__":
    main()
