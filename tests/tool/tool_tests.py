#!/usr/bin/env python3
"""Runs id3dump as a process and checks what it prints.

Usage: tool_tests.py --id3dump EXE --id3sample EXE --filter LIB --corpus DIR --work DIR CASE
Each CASE is one function below; it prints the first difference it finds and
exits 1, or exits 0.
"""

import argparse
import json
import os
import re
import shutil
import struct
import subprocess
import sys

ARGS = None
FAILURES = []


def check(condition, message):
    if not condition:
        FAILURES.append(message)
    return condition


def run(*arguments, tool=None):
    """Runs id3dump (or TOOL) and answers (exit status, stdout, stderr) as text."""
    command = [tool or ARGS.id3dump] + [str(a) for a in arguments]
    done = subprocess.run(command, capture_output=True, timeout=600)
    return done.returncode, done.stdout.decode("utf-8", "surrogateescape"), done.stderr.decode(
        "utf-8", "surrogateescape")


def work_path(name):
    return os.path.join(ARGS.work, name)


def write_file(name, data):
    path = work_path(name)
    with open(path, "wb") as f:
        f.write(data)
    return path


def corpus_files():
    files = []
    for folder in ("taglib", "mutagen"):
        base = os.path.join(ARGS.corpus, folder)
        files += [os.path.join(base, n) for n in sorted(os.listdir(base))]
    return files


def sample_file():
    path = work_path("sample.mp3")
    status, _, err = run(path, tool=ARGS.id3sample)
    if status != 0:
        sys.exit("id3sample failed: " + err)
    return path


# ------------------------------------------------------------ tag builder

def synchsafe(n):
    return bytes([(n >> 21) & 0x7F, (n >> 14) & 0x7F, (n >> 7) & 0x7F, n & 0x7F])


def frame(version, fid, body):
    if version == 2:
        return fid.encode() + len(body).to_bytes(3, "big") + body
    size = len(body).to_bytes(4, "big") if version == 3 else synchsafe(len(body))
    return fid.encode() + size + b"\0\0" + body


def tag(version, *frames, padding=0):
    content = b"".join(frames) + b"\0" * padding
    return b"ID3" + bytes([version, 0, 0]) + synchsafe(len(content)) + content


def utf16(text):
    return b"\xff\xfe" + text.encode("utf-16-le")


def v1_trailer(title=b"", track=0):
    body = title.ljust(30, b"\0") + b"\0" * 30 * 2 + b"\0" * 4 + b"\0" * 28 + bytes([0, track, 255])
    return b"TAG" + body


def lines_of(text):
    """Lines ended by newline alone: str.splitlines() would also cut at
    characters such as U+0085 that may stand inside a value."""
    lines = text.split("\n")
    return lines[:-1] if lines[-1] == "" else lines


def json_lines(stdout):
    return [json.loads(line) for line in lines_of(stdout)]


# ------------------------------------------------------------------ cases

MODES = [[], ["--json"], ["--trace"]]
ANSWER = re.compile(r" -> -?\d+$", re.M)


def case_resume():
    """Stopping after every frame and resuming in a fresh instance changes
    nothing but the answers shown in the trace."""
    files = corpus_files() + [sample_file()]
    for mode in MODES:
        base = run(*mode, *files)
        for variant in (["--stop-every", 1, "--resume-fresh"], ["--stop-every", 2, "--resume-fresh"]):
            got = run(*mode, *variant, *files)
            check(got[0] == base[0], f"{mode} {variant}: exit {got[0]}, one-shot {base[0]}")
            check(ANSWER.sub("", got[1]) == base[1], f"{mode} {variant}: stdout differs from one-shot")
            check(got[2] == base[2], f"{mode} {variant}: stderr differs: {got[2]!r} / {base[2]!r}")


def stops_by_file(trace):
    """For a trace of several files: file -> (frame breaks, answers of 1)."""
    counts = {}
    current = None
    for line in lines_of(trace):
        if line.startswith("# "):
            current = line[2:]
            counts[current] = [0, 0]
        elif line.startswith("PutBreak 11 "):
            counts[current][0] += 1
            counts[current][1] += line.endswith(" -> 1")
    return counts


def case_stops():
    """--stop-every N without resumption: the same output, and a stop after
    exactly every Nth frame break of each file."""
    files = corpus_files() + [sample_file()]
    base = {tuple(m): run(*m, *files) for m in map(tuple, MODES)}
    for every in (1, 2, 3):
        for mode in map(tuple, MODES):
            got = run(*mode, "--stop-every", every, *files)
            check(got[0] == base[mode][0], f"{mode} --stop-every {every}: exit {got[0]}")
            check(ANSWER.sub("", got[1]) == base[mode][1], f"{mode} --stop-every {every}: stdout differs")
            check(got[2] == base[mode][2], f"{mode} --stop-every {every}: stderr differs")
            if mode == ("--trace",):
                counts = stops_by_file(got[1])
                check(sum(c[0] for c in counts.values()) > 100, "the corpus should give many frame breaks")
                for name, (breaks, stops) in counts.items():
                    check(stops == breaks // every, f"{name}: {stops} stops for {breaks} breaks, every {every}")


def case_errors():
    """Files that cannot be read or hold no tag are named on stderr, and the
    files after them are still read."""
    good = sample_file()
    missing = work_path("missing.mp3")
    untagged = write_file("untagged.mp3", b"\xff\xfb\x90\x64" + b"\0" * 600)
    directory = work_path("folder.mp3")
    os.makedirs(directory, exist_ok=True)
    cases = [
        # files, expected exit, expected stderr lines
        ([good], 0, []),
        ([missing, good], 1, [f"id3dump: {missing}: No such file or directory"]),
        ([untagged, good], 1, [f"id3dump: {untagged}: no ID3 tag"]),
        ([directory, good], 1, [f"id3dump: {directory}: Is a directory"]),
        ([missing, untagged, good], 1,
         [f"id3dump: {missing}: No such file or directory", f"id3dump: {untagged}: no ID3 tag"]),
    ]
    for files, status, errors in cases:
        for mode in MODES:
            got = run(*mode, *files)
            label = f"{mode} {[os.path.basename(f) for f in files]}"
            check(got[0] == status, f"{label}: exit {got[0]}, expected {status}")
            check(lines_of(got[2]) == errors, f"{label}: stderr {got[2]!r}")
            # The good file, read last, is always printed in full.
            single = run(*mode, good)[1]
            if mode == ["--trace"] and len(files) > 1:
                check(got[1].endswith(f"# {good}\n" + single), f"{label}: the last file's trace is missing")
            else:
                check(got[1].endswith(single), f"{label}: the last file's output is missing")
    # A file without a tag still shows its open status where the format has one.
    check(run(untagged)[1] == "", "human output for a file without a tag should be empty")
    check(json_lines(run("--json", untagged)[1])[0]["open"] == -10, "JSON open status for a file without a tag")
    check(run("--trace", untagged)[1] == "VwStreamOpen -10\n", "trace of a file without a tag")


def case_options():
    """Usage errors and a filter that cannot be loaded exit 2 with one line
    naming the culprit; --help exits 0."""
    good = sample_file()
    not_a_library = write_file("not-a-library.so", b"this is no ELF file\n")
    cases = [
        # arguments, expected exit, text the first stderr line must hold
        (["--bogus", good], 2, "'--bogus'"),
        (["--stop-every", "0", good], 2, "'--stop-every'"),
        (["--stop-every", "x", good], 2, "'--stop-every'"),
        (["--stop-every"], 2, "'--stop-every'"),
        (["--type", "70000", good], 2, "'--type'"),
        (["--type", "-1", good], 2, "'--type'"),
        (["--resume-fresh", good], 2, "'--resume-fresh'"),
        (["--json", "--trace", good], 2, "'--trace'"),
        (["--json=yes", good], 2, "'--json'"),
        ([], 2, "no file"),
        (["--filter", work_path("no-such-filter.so"), good], 2, work_path("no-such-filter.so")),
        (["--filter", not_a_library, good], 2, not_a_library),
        (["--filter", "libm.so.6", good], 2, "VwGetRtns"),
    ]
    for arguments, status, text in cases:
        got = run(*arguments)
        lines = lines_of(got[2])
        check(got[0] == status, f"{arguments}: exit {got[0]}, expected {status}")
        check(bool(lines) and lines[0].startswith("id3dump: ") and text in lines[0],
              f"{arguments}: stderr {got[2]!r} should name {text}")
        check(got[1] == "", f"{arguments}: nothing belongs on stdout")

    accepted = [
        ["--filter", ARGS.filter, good],
        [f"--filter={ARGS.filter}", good],
        ["--type", "1706", good],
        ["--type=65535", good],
        ["--stop-every=4", "--resume-fresh", good],
        ["--fail-large-alloc", good],
        ["--", good],
    ]
    base = run(good)
    for arguments in accepted:
        got = run(*arguments)
        check(got == base, f"{arguments}: {got[0]} {got[2]!r}, expected the plain output")

    status, out, err = run("--help")
    check(status == 0 and out.startswith("Usage: id3dump") and err == "", "--help prints the usage and exits 0")


PROPERTY_KEYS = {"tag": int, "property": int, "frame": (str, type(None)), "name": (str, type(None)),
                 "value": str}
FILE_KEYS = ["file", "open", "properties", "text", "failures", "breaks"]


def case_json():
    """--json prints one valid object per file with the documented keys."""
    files = corpus_files() + [sample_file()]
    status, out, _ = run("--json", *files)
    lines = lines_of(out)
    unreadable = 0
    check(len(lines) == len(files), f"{len(lines)} JSON lines for {len(files)} files")
    for line, path in zip(lines, files):
        try:
            record = json.loads(line)
        except ValueError as e:
            check(False, f"{path}: not JSON ({e}): {line[:200]}")
            continue
        check(list(record) == FILE_KEYS, f"{path}: keys {list(record)}")
        check(record["file"] == path, f"{path}: file {record['file']!r}")
        check(record["open"] in (0, -10), f"{path}: open {record['open']}")
        unreadable += record["open"] != 0
        check(all(isinstance(t, str) and t for t in record["text"]), f"{path}: text runs")
        check(all(isinstance(c, int) for c in record["failures"]), f"{path}: failures")
        check(isinstance(record["breaks"], int) and record["breaks"] >= 0, f"{path}: breaks")
        for p in record["properties"]:
            check(list(p) == list(PROPERTY_KEYS), f"{path}: property keys {list(p)}")
            for key, kind in PROPERTY_KEYS.items():
                check(isinstance(p.get(key), kind), f"{path}: property {key} is {p.get(key)!r}")
            check((p["frame"] is None) == (p["property"] >= 500 or p["property"] < 77),
                  f"{path}: property {p['property']} frame {p['frame']}")
    check(status == (1 if unreadable else 0), f"exit {status} with {unreadable} files without a tag")
    check(unreadable < len(files) // 2, "most corpus files hold a tag")


TRACE_LINE = re.compile(
    r"^(PutChar \d+|PutSpecialChar \d+|PutBreak \d+ \d+|PutSectionType \d+ \d+ \d+|ReportFailure \d+"
    r"|BeginTag \d+ -?\d+ \d+|EndTag \d+ -?\d+|SetCharSet \d+|PutSectionInfo \d+ \d+ \d+ \d+)$")


def case_trace():
    """--trace: the open status first, then one well-formed line per call; a
    '# FILE' line before each file when there are several."""
    sample = sample_file()
    untagged = write_file("untagged.mp3", b"\0" * 300)
    lines = lines_of(run("--trace", sample)[1])
    check(lines[:4] == ["VwStreamOpen 0", "PutSectionType 9 0 0", f"SetCharSet {0x00080101}",
                        "PutSectionInfo 27 16384 0 0"], f"trace begins {lines[:4]}")
    check(lines[4] == f"BeginTag {0xA0010004} 1 118", f"first property {lines[4]}")
    check(lines[-1] == "PutBreak 2 0", f"trace ends {lines[-1]}")
    bad = [l for l in lines[1:] if not TRACE_LINE.match(l)]
    check(not bad, f"malformed trace lines: {bad[:5]}")
    # The user-defined name tag closes with id -1, printed signed.
    check(f"EndTag {0x201C0000} -1" in lines, "a user-defined name tag closes with -1")

    files = [sample, untagged] + corpus_files()[:5]
    out = lines_of(run("--trace", *files)[1])
    heads = [i for i, l in enumerate(out) if l.startswith("# ")]
    check([out[i][2:] for i in heads] == files, f"file lines {[out[i] for i in heads]}")
    check(all(out[i + 1].startswith("VwStreamOpen ") for i in heads), "each file's trace begins with the open")
    check(out[heads[1] + 1] == "VwStreamOpen -10", "the untagged file opens with -10")
    for i, start in enumerate(heads):
        end = heads[i + 1] if i + 1 < len(heads) else len(out)
        check(out[start + 1:end] == lines_of(run("--trace", files[i])[1]), f"{files[i]}: trace alone differs")


def case_sample():
    """id3sample writes the same bytes every time, and id3dump shows the
    titles of all four tags."""
    first = sample_file()
    again = work_path("again.mp3")
    check(run(again, tool=ARGS.id3sample)[0] == 0, "id3sample runs")
    with open(first, "rb") as a, open(again, "rb") as b:
        data = a.read()
        check(data == b.read(), "id3sample output is deterministic")
    check(data.startswith(b"ID3\x02") and data[-128:-125] == b"TAG", "v2.2 tag first, ID3v1 trailer last")
    check(data[-3] == 0 and data[-2] != 0, "the trailer has the ID3v1.1 track number")

    status, out, err = run(first)
    check(status == 0 and err == "", f"id3dump on the sample: {status} {err!r}")
    lines = lines_of(out)
    check(lines[0] == f"{first}: ID3v2.2, ID3v2.3, ID3v2.4, ID3v1.1", f"header {lines[0]!r}")
    titles = [l.split(None, 3)[3] for l in lines[1:] if l.split()[1] == "TIT2"]
    check(titles == ["Caf\u00e9 Title v2.2", "T\u00edtulo v2.3", "Titel v2.4 \u2014 gr\u00fc\u00df",
                     "Sample Title v1.1"], f"titles {titles}")

    record = json_lines(run("--json", first)[1])[0]
    by_number = {}
    for p in record["properties"]:
        by_number.setdefault(p["property"], []).append(p)
    check([p["value"] for p in by_number.get(118, [])][-1:] == ["Sample Title v1.1"], "ID3v1 title")
    check(len(by_number.get(78, [])) == 2, "pictures in v2.3 and v2.4")
    user = [p for p in record["properties"] if p["property"] >= 500]
    check([p["name"] for p in user].count("MOOD") == 3, f"user-defined names {[p['name'] for p in user]}")
    check(any(p["property"] == 139 and p["value"] == "7" for p in record["properties"]), "ID3v1.1 track 7")

    for arguments, status in (([], 2), ([work_path("no/such/dir/x.mp3")], 1)):
        got = run(*arguments, tool=ARGS.id3sample)
        check(got[0] == status and got[2].strip(), f"id3sample {arguments}: {got}")


def case_content():
    """What the printers make of the characters: UTF-16 pairs joined, a lone
    surrogate replaced, line breaks, zero bytes, names, text outside any
    property."""
    # A high surrogate before a letter, a low one alone, a high one last.
    lone = utf16("A") + b"\x00\xd8" + "B".encode("utf-16-le")
    lone_low_and_last = utf16("A") + b"\x00\xdc" + "C".encode("utf-16-le") + b"\x00\xd8"
    data = tag(3,
               frame(3, "TIT2", b"\x01" + utf16("Note \U0001F3B5") + b"\0\0"),
               frame(3, "TPE1", b"\x01" + lone),
               frame(3, "TPE2", b"\x01" + lone_low_and_last),
               frame(3, "USLT", b"\x00eng" + b"\0" + b"one\ntwo"),
               frame(3, "IPLS", b"\x00DJ\0Ann\0"),
               frame(3, "TXXX", b"\x00MOOD\0calm"),
               frame(3, "WXXX", b"\x01" + utf16("home") + b"\0\0" + b"http://x/"),
               frame(3, "WOAF", b"http://y/\0"),
               frame(3, "PCNT", b"\x00\x00\x01\x02"),
               padding=20) + b"\xff\xfb\x90\x64" + b"\0" * 100
    path = write_file("content.mp3", data)
    status, out, err = run("--json", path)
    check(status == 0 and err == "", f"--json on the content fixture: {status} {err!r}")
    record = json_lines(out)[0]
    values = [(p["tag"], p["property"], p["frame"], p["name"], p["value"]) for p in record["properties"]]
    expected = [
        (1, 118, "TIT2", None, "Note \U0001F3B5"),
        (2, 132, "TPE1", None, "A\ufffdB"),
        (3, 133, "TPE2", None, "A\ufffdC\ufffd"),
        (4, 153, "USLT", None, " one\ntwo"),
        (506, 506, None, "MOOD", "calm"),
        (507, 507, None, "home", "http://x/"),
        (8, 156, "WOAF", None, "http://y/\0"),
        (9, 94, "PCNT", None, "\0\0\x01\x02"),
    ]
    check(values == expected, f"properties {values}")
    check(record["text"] == ["DJ Ann "], f"text {record['text']}")
    check(record["breaks"] == 9 and record["failures"] == [], f"breaks {record['breaks']}")
    check("\\u0000" in out, "a zero character is written \\u0000")

    lines = lines_of(run(path)[1])
    check(len(lines) == 1 + len(expected) + 1, f"{len(lines)} human lines")
    human = {l.split()[0]: l for l in lines[1:] if l.split()[0].isdigit()}
    check(human["4"].endswith(" one\\ntwo"), f"line break shown escaped: {human['4']!r}")
    check(re.search(r"^\s+506\s+user\s+\"MOOD\"\s+calm$", human["506"]) is not None, human["506"])
    check(re.search(r"^\s+507\s+WXXX\s+\"home\"\s+http://x/$", human["507"]) is not None, human["507"])
    check(human["8"].endswith("http://y/\\0"), f"zero shown escaped: {human['8']!r}")
    check(human["9"].endswith("\\0\\0\\x01\\x02"), f"stored number shown escaped: {human['9']!r}")
    check(any(re.search(r"^\s+-\s+text\s+DJ Ann $", l) for l in lines), f"text line in {lines}")


def case_alloc():
    """--fail-large-alloc refuses the block a large frame needs: that property
    stays empty and everything else is read as usual."""
    big = "a" * 20000
    data = tag(3, frame(3, "TIT2", b"\x00" + big.encode()), frame(3, "TALB", b"\x00Album")) + v1_trailer(b"V1")
    path = write_file("large.mp3", data)
    for extra in ([], ["--stop-every", 1, "--resume-fresh"]):
        plain = json_lines(run("--json", *extra, path)[1])[0]["properties"]
        refused = run("--json", "--fail-large-alloc", *extra, path)
        check(refused[0] == 0 and refused[2] == "", f"{extra}: {refused[0]} {refused[2]!r}")
        refused = json_lines(refused[1])[0]["properties"]
        check([p["value"] for p in plain][:2] == [big, "Album"], f"{extra}: large title read")
        check([p["value"] for p in refused][:2] == ["", "Album"], f"{extra}: refused title is empty")
        check([p["value"] for p in refused][2:] == [p["value"] for p in plain][2:], f"{extra}: the rest is the same")


def main():
    global ARGS
    parser = argparse.ArgumentParser()
    for option in ("--id3dump", "--id3sample", "--filter", "--corpus", "--work"):
        parser.add_argument(option, required=True)
    parser.add_argument("case")
    ARGS = parser.parse_args()
    ARGS.filter = os.path.abspath(ARGS.filter)
    shutil.rmtree(ARGS.work, ignore_errors=True)
    os.makedirs(ARGS.work)
    case = globals().get("case_" + ARGS.case)
    if not case:
        sys.exit(f"tool_tests.py: unknown case '{ARGS.case}'")
    case()
    for failure in FAILURES[:20]:
        print("FAIL:", failure)
    if len(FAILURES) > 20:
        print(f"... and {len(FAILURES) - 20} more")
    sys.exit(1 if FAILURES else 0)


if __name__ == "__main__":
    main()
