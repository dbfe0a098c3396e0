#!/usr/bin/env python3
"""The embedding example of README.md, followed as the README gives it: the
C host saved as host.c in a checkout whose build/i386 is this build, the
shell steps run as they stand (install into $HOME/vs_id3, PKG_CONFIG_PATH,
the run path), with HOME a scratch folder; the host must print the lines
the README shows, as UTF-8. In a build that is not the 32-bit one, -m32 in
the steps becomes the flavour's flags."""
import argparse
import os
import re
import shutil
import subprocess
import sys


def block_after(readme, marker, language):
    match = re.search(r"<!-- install test: %s -->\n```%s\n(.*?)```" % (re.escape(marker), language), readme, re.S)
    if not match:
        sys.exit("readme_example: README.md has no ```%s block after <!-- install test: %s -->" % (language, marker))
    return match.group(1)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--source-dir", required=True)
    ap.add_argument("--build-dir", required=True)
    ap.add_argument("--work", required=True)
    ap.add_argument("--cflags", default="-m32", help="the flavour's flags, in place of -m32")
    args = ap.parse_args()

    with open(os.path.join(args.source_dir, "README.md"), encoding="utf-8") as handle:
        readme = handle.read()
    programs = re.findall(r"```c\n(.*?)```", readme, re.S)
    if len(programs) != 1:
        sys.exit("readme_example: README.md holds %d C blocks, not 1" % len(programs))
    steps = block_after(readme, "embed", "sh")
    shown = block_after(readme, "embed output", "")

    # A checkout of its own: host.c, and build/i386 holding this build's
    # files (links), so that what the steps write stays here.
    shutil.rmtree(args.work, ignore_errors=True)
    checkout = os.path.join(args.work, "checkout")
    build = os.path.join(checkout, "build", "i386")
    home = os.path.join(args.work, "home")
    os.makedirs(build)
    os.makedirs(home)
    for name in os.listdir(args.build_dir):
        os.symlink(os.path.join(os.path.abspath(args.build_dir), name), os.path.join(build, name))
    with open(os.path.join(checkout, "host.c"), "w", encoding="utf-8") as handle:
        handle.write(programs[0])
    done = subprocess.run([os.path.join(args.build_dir, "id3sample"), os.path.join(build, "sample.mp3")])
    if done.returncode != 0:
        sys.exit("readme_example: id3sample failed")

    if args.cflags != "-m32":
        steps = steps.replace(" -m32 ", " %s " % args.cflags)
    env = {k: v for k, v in os.environ.items() if k not in ("PKG_CONFIG_PATH", "LD_LIBRARY_PATH")}
    env["HOME"] = home
    done = subprocess.run(["bash", "-euo", "pipefail", "-c", steps], cwd=checkout, env=env, capture_output=True)
    out = done.stdout.decode("utf-8", "replace")
    if done.returncode != 0:
        sys.exit("readme_example: the README's steps failed (exit %d):\n%s\n%s%s"
                 % (done.returncode, steps, out, done.stderr.decode(errors="replace")))
    # The example is also clean C.
    check = subprocess.run(["cc", "-std=c11", "-Wall", "-Wextra", "-pedantic", "-Werror", "-fsyntax-only",
                            "-I" + os.path.join(args.source_dir, "src", "host"), "-include", "vs_abi.h",
                            "-x", "c", "-"], input=programs[0].replace("#include <vs_id3/vs_abi.h>", "").encode(),
                           capture_output=True)
    if check.returncode != 0:
        sys.exit("readme_example: the C example is not clean C11:\n" + check.stderr.decode(errors="replace"))
    try:
        done.stdout.decode("utf-8")
    except UnicodeDecodeError as e:
        sys.exit("readme_example: the host's output is not UTF-8: %s" % e)
    # The lines shown, in order, among the lines printed.
    printed = out.split("\n")
    at = 0
    for line in shown.rstrip("\n").split("\n"):
        while at < len(printed) and printed[at] != line:
            at += 1
        if at == len(printed):
            sys.exit("readme_example: the README shows %r, which the host does not print (in that order):\n%s"
                     % (line, out))
        at += 1
    print("readme_example: the README's steps install, build and run the host, which prints what it shows")


if __name__ == "__main__":
    main()
