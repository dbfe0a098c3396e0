#!/usr/bin/python3
"""The installed package: `cmake --install` of this build into a scratch
prefix, then what a host developer does with it. The tree holds exactly the
library, the header, the pkg-config file, id3dump and its man page; the tiny
C host builds against the installed header and library through pkg-config
alone, runs on a file written here and prints what it must; the installed
id3dump reads the same file; the man page is installed and formats cleanly.
Then the README's install for the whole system, its command run as it
stands (the build directory for build/i386) but under DESTDIR, so that
nothing outside the scratch folder changes (and ldconfig is left out): the
library must land where the README says, and the host and id3dump work
from there too.

Exit status: 0 all checks pass, 1 a check failed.
"""

import argparse
import glob
import os
import re
import shutil
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from id3write import frame, tag, utf16, v1  # noqa: E402  (the tests' tag writer, in tests/)

failures = []


def check(condition, message):
    if not condition:
        failures.append(message)
        print("FAIL " + message)
    return condition


def run(command, env=None, **kwargs):
    return subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=env, **kwargs)


def text(done):
    return (done.stdout + done.stderr).decode(errors="replace").strip()


# ----------------------------------------------------------------- the file


def tagged_file():
    """An ID3v2.3 tag (Latin-1, UTF-16 with a character beyond U+FFFF, a
    user-defined frame, a comment with a line break), audio, an ID3v1.1 trailer."""
    return (tag(3,
                frame(3, "TIT2", b"\0Hello"),
                frame(3, "TPE1", b"\1" + utf16("Grüße 🎵")),
                frame(3, "TXXX", b"\0MOOD\0calm"),
                frame(3, "COMM", b"\0eng\0line one\nline two"),
                padding=16)
            + b"\xff\xfb\x90\x64" + bytes(400)
            + v1(title=b"Trailer", year=b"2024", comment=b"A trailer comment", track=7, genre=17))


TINY_HOST_OUTPUT = """118 Hello
132 Grüße 🎵
503 MOOD=calm
80  line one\\nline two
118 Trailer
132 
105 
150 2024
80 A trailer comment
139 7
108 17
"""

# ----------------------------------------------------------------- checks


def check_tree(prefix, source_dir):
    """Answers the installed library directory (relative), or None."""
    found = sorted(os.path.relpath(p, prefix) for p in glob.glob(os.path.join(prefix, "**"), recursive=True)
                   if os.path.isfile(p))
    pc = [p for p in found if p.endswith("/pkgconfig/vs_id3.pc")]
    if not check(len(pc) == 1, "install: one vs_id3.pc in the tree, found %s" % found):
        return None
    libdir = os.path.dirname(os.path.dirname(pc[0]))
    expected = sorted(["bin/id3dump", "share/man/man1/id3dump.1", "include/vs_id3/vs_abi.h",
                       libdir + "/libvs_id3.so", libdir + "/pkgconfig/vs_id3.pc"])
    check(found == expected, "install: the tree holds %s, not %s" % (expected, found))
    with open(os.path.join(prefix, "include/vs_id3/vs_abi.h"), "rb") as a, \
            open(os.path.join(source_dir, "src/host/vs_abi.h"), "rb") as b:
        check(a.read() == b.read(), "install: include/vs_id3/vs_abi.h is src/host/vs_abi.h")
    return libdir


def check_pkg_config(prefix, libdir, version):
    """Answers the flags pkg-config gives, or None."""
    if not check(shutil.which("pkg-config"), "pkg-config is missing (apt-get install pkg-config)"):
        return None
    env = dict(os.environ, PKG_CONFIG_PATH=os.path.join(prefix, libdir, "pkgconfig"))
    done = run(["pkg-config", "--modversion", "vs_id3"], env=env)
    if not check(done.returncode == 0, "pkg-config: vs_id3 not found: %s" % text(done)):
        return None
    check(done.stdout.decode().strip() == version, "pkg-config: version %s, not %s" % (text(done), version))
    done = run(["pkg-config", "--variable=libdir", "vs_id3"], env=env)
    check(os.path.realpath(done.stdout.decode().strip()) == os.path.realpath(os.path.join(prefix, libdir)),
          "pkg-config: libdir %s is not the installed %s" % (text(done), libdir))
    done = run(["pkg-config", "--cflags", "--libs", "vs_id3"], env=env)
    check(done.returncode == 0, "pkg-config --cflags --libs: %s" % text(done))
    return done.stdout.decode().split()


def check_tiny_host(args, prefix, libdir, flags, tagged, untagged):
    binary = os.path.join(args.work, "tiny_host")
    command = ([args.cc] + args.cflags.split() + ["-std=c11", "-Wall", "-Wextra", "-Werror", "-pedantic",
                                                   args.source, "-o", binary] + flags
               + ["-Wl,-rpath," + os.path.join(prefix, libdir)])
    done = run(command)
    if not check(done.returncode == 0, "tiny host: %s failed: %s" % (" ".join(command), text(done))):
        return
    done = run([binary, tagged])
    check(done.returncode == 0 and not done.stderr, "tiny host: exit %d on %s: %s" % (done.returncode, tagged,
                                                                                     text(done)))
    out = done.stdout.decode(errors="replace")
    check(out == TINY_HOST_OUTPUT, "tiny host: printed\n%s\nnot\n%s" % (out, TINY_HOST_OUTPUT))

    done = run([binary, untagged])
    check(done.returncode == 1 and b"no ID3 tag" in done.stderr and not done.stdout,
          "tiny host: on a file without a tag: exit %d, %s" % (done.returncode, text(done)))


def check_id3dump(prefix, libdir, tagged):
    id3dump = os.path.join(prefix, "bin/id3dump")
    library = os.path.join(prefix, libdir, "libvs_id3.so")
    for args in ([id3dump, "--filter", library, tagged], [id3dump, tagged]):  # found by itself, too
        done = run(args)
        out = done.stdout.decode(errors="replace")
        check(done.returncode == 0 and "Grüße 🎵" in out and "MOOD" in out,
              "installed id3dump: exit %d: %s" % (done.returncode, text(done)))


def check_man_page(prefix, source_dir):
    """The installed manual page is the project's and formats without a
    warning. (That it lists the options of --help is the tool test's.)"""
    page = os.path.join(prefix, "share/man/man1/id3dump.1")
    with open(page, "rb") as a, open(os.path.join(source_dir, "tools/id3dump/id3dump.1"), "rb") as b:
        check(a.read() == b.read(), "man page: the installed id3dump.1 is tools/id3dump/id3dump.1")
    if shutil.which("groff"):
        done = run(["groff", "-man", "-Tutf8", "-ww", "-z", page])
        check(done.returncode == 0 and not done.stderr, "man page: groff warns: %s" % text(done))


def readme_system_install(source_dir):
    """The commands of the README's system install block, and the README."""
    with open(os.path.join(source_dir, "README.md"), encoding="utf-8") as handle:
        readme = handle.read()
    match = re.search(r"<!-- install test: system -->\n```sh\n(.*?)```", readme, re.S)
    return (match.group(1).splitlines() if match else None), readme


def check_system_install(args, tagged, untagged):
    commands, readme = readme_system_install(args.source_dir)
    if not check(commands, "README.md: no ```sh block after <!-- install test: system -->"):
        return
    root = os.path.join(args.work, "root")
    env = dict(os.environ, DESTDIR=root)
    for command in commands:
        if command.split()[:1] == ["ldconfig"]:
            continue
        if not check(command.startswith("cmake --install build/i386 "), "README: unexpected step %r" % command):
            return
        done = run(["bash", "-c", command.replace("build/i386", args.build_dir, 1)], env=env)
        if not check(done.returncode == 0, "system install: %s failed: %s" % (command, text(done))):
            return
    prefix = os.path.join(root, "usr")
    libdir = check_tree(prefix, args.source_dir)
    if libdir is None:
        return
    if args.flavour == "m32":
        for path in ("/usr/%s/libvs_id3.so" % libdir, "/usr/%s/pkgconfig/vs_id3.pc" % libdir):
            check(libdir == "lib/i386-linux-gnu" and ("`%s`" % path) in readme,
                  "system install: the library is in /usr/%s, the README says otherwise" % libdir)
    flags = check_pkg_config(prefix, libdir, args.version)
    if flags is not None:
        check_tiny_host(args, prefix, libdir, flags, tagged, untagged)
    check_id3dump(prefix, libdir, tagged)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--cmake", required=True)
    parser.add_argument("--build-dir", required=True, help="the build to install")
    parser.add_argument("--source-dir", required=True)
    parser.add_argument("--work", required=True, help="scratch folder, emptied first")
    parser.add_argument("--cc", required=True)
    parser.add_argument("--cflags", default="", help="the flavour's flags: -m32, or the sanitizers")
    parser.add_argument("--version", required=True)
    parser.add_argument("--source", required=True, help="tiny_host.c")
    parser.add_argument("--flavour", choices=("m32", "native"), default="m32")
    args = parser.parse_args()

    shutil.rmtree(args.work, ignore_errors=True)
    prefix = os.path.join(args.work, "prefix")
    os.makedirs(prefix)
    done = run([args.cmake, "--install", args.build_dir, "--prefix", prefix])
    if not check(done.returncode == 0, "install: cmake --install %s failed: %s" % (args.build_dir, text(done))):
        return 1
    tagged, untagged = os.path.join(args.work, "tagged.mp3"), os.path.join(args.work, "untagged.mp3")
    with open(tagged, "wb") as handle:
        handle.write(tagged_file())
    with open(untagged, "wb") as handle:
        handle.write(b"\xff\xfb\x90\x64" + bytes(400))

    libdir = check_tree(prefix, args.source_dir)
    if libdir is not None:
        flags = check_pkg_config(prefix, libdir, args.version)
        if flags is not None:
            check_tiny_host(args, prefix, libdir, flags, tagged, untagged)
        check_id3dump(prefix, libdir, tagged)
        check_man_page(prefix, args.source_dir)
    check_system_install(args, tagged, untagged)
    print("install: %s" % ("%d checks failed" % len(failures) if failures else "all checks pass"))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
