#!/usr/bin/env python3
"""Draws the library's folders and the includes between them, and fails when
an include runs from a lower layer to a higher one or folders form a cycle.

Usage: scripts/layers.py [SRC]   (default: the src folder beside scripts/)
Each quoted #include is resolved the way the build resolves it (relative to
src/, or to src/host/ for the host header); the layers, lowest first:
"""
import os
import re
import sys

# Folder -> layer. A folder may include its own files and folders of a lower
# layer only; folders of one layer never include each other.
LAYERS = {
    "host": 0,    # the C ABI and the calls on the host's stream and routines
    "input": 1,   # the tag stream, the body reader, the buffered I/O
    "frames": 1,  # field kinds, the table of kinds, the index
    "render": 2,  # the layout interpreter and the senders
    "tags": 3,    # the read driver, the ID3v2 walk, the ID3v1 trailer
    ".": 4,       # the entry points and the version text
}
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)


def folder_of(src, path):
    rel = os.path.relpath(path, src)
    return os.path.dirname(rel) or "."


def resolve(src, name):
    for base in (src, os.path.join(src, "host")):
        candidate = os.path.join(base, name)
        if os.path.isfile(candidate):
            return candidate
    return None


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    src = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, "..", "src"))
    edges, problems = {}, []
    for root, _, files in os.walk(src):
        for f in sorted(files):
            if not f.endswith((".h", ".cpp")):
                continue
            path = os.path.join(root, f)
            source = folder_of(src, path)
            if source not in LAYERS:
                problems.append(f"{os.path.relpath(path, src)}: folder {source} has no layer")
                continue
            with open(path, encoding="utf-8") as text:
                for name in INCLUDE.findall(text.read()):
                    target_path = resolve(src, name)
                    if target_path is None:
                        problems.append(f"{os.path.relpath(path, src)}: includes {name}, which is not in src")
                        continue
                    target = folder_of(src, target_path)
                    if target == source:
                        continue
                    edges.setdefault((source, target), []).append(os.path.relpath(path, src))
                    if LAYERS.get(target, 99) >= LAYERS[source]:
                        problems.append(f"{os.path.relpath(path, src)} ({source}) includes {name} ({target}): "
                                        "not a lower layer")
    for layer in sorted(set(LAYERS.values()), reverse=True):
        for folder in sorted(f for f, n in LAYERS.items() if n == layer):
            below = sorted(t for (s, t) in edges if s == folder)
            print(f"{layer} {folder:7} -> {', '.join(below) if below else '(nothing)'}")
    for p in problems:
        print("layers:", p, file=sys.stderr)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
