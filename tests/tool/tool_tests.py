#!/usr/bin/env python3
"""Runs id3dump as a process and checks what it prints.

Usage: tool_tests.py --id3dump EXE --id3sample EXE --filter LIB --corpus DIR --work DIR CASE...
Each CASE is one test of ToolTests (resume runs test_resume), run under
unittest; the tables of cases inside a test are its subtests. Exits 0 when
all pass, 1 on a failure, and 77 when a case cannot run here (it says why).
"""

import argparse
import json
import os
import pty
import re
import shutil
import stat
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from id3write import frame, tag, utf16, v1  # noqa: E402  (the tests' tag writer, in tests/)

ARGS = None
SKIPPED = 77


def run(*arguments, tool=None, prefix=(), stdin=None, data=None):
    """Runs id3dump (or TOOL) and answers (exit status, stdout, stderr) as
    text. STDIN is a file object for standard input; DATA bytes written to
    it through a pipe."""
    command = list(prefix) + [tool or ARGS.id3dump] + [str(a) for a in arguments]
    if data is None and stdin is None:
        stdin = subprocess.DEVNULL
    done = subprocess.run(command, capture_output=True, timeout=600, stdin=stdin, input=data)
    return done.returncode, done.stdout.decode("utf-8", "surrogateescape"), done.stderr.decode(
        "utf-8", "surrogateescape")


def work_path(name):
    return os.path.join(ARGS.work, name)


def write_file(name, data):
    path = work_path(name)
    with open(path, "wb") as f:
        f.write(data)
    return path


def corpus_files(required=True):
    """The corpus files; without the corpus, skips the case (or, where the
    corpus only adds to other files, answers none)."""
    if not os.path.isdir(ARGS.corpus):
        if required:
            raise unittest.SkipTest(f"no corpus at {ARGS.corpus}")
        return []
    files = []
    for folder in ("taglib", "mutagen"):
        base = os.path.join(ARGS.corpus, folder)
        files += [os.path.join(base, n) for n in sorted(os.listdir(base))]
    return files


def sample_file():
    path = work_path("sample.mp3")
    status, _, err = run(path, tool=ARGS.id3sample)
    if status != 0:
        raise AssertionError("id3sample failed: " + err)
    return path


def lines_of(text):
    """Lines ended by newline alone: str.splitlines() would also cut at
    characters such as U+0085 that may stand inside a value."""
    lines = text.split("\n")
    return lines[:-1] if lines[-1] == "" else lines


GROUP_LINE = re.compile(r"^  ID3v(1|1\.1|2\.\d+) at offset \d+$")


def rows_of(text):
    """The property lines of the text output: without the file and tag headers and the blank lines between files."""
    return [l for l in lines_of(text) if l.startswith(" ") and not GROUP_LINE.match(l)]


def json_lines(stdout):
    return [json.loads(line) for line in lines_of(stdout)]


MODES = [[], ["--json"], ["--trace"]]
ANSWER = re.compile(r" -> -?\d+$", re.M)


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


PROPERTY_KEYS = {"tag": int, "property": int, "frame": (str, type(None)), "name": (str, type(None)),
                 "value": str, "fields": (list, type(None))}
FILE_KEYS = ["file", "file_bytes", "open", "tags", "common", "pictures", "chapters", "properties", "text", "failures",
             "breaks", "warnings", "error"]
CONTROL = re.compile("[\x00-\x1f\x7f-\x9f]")
HEX_BYTES = re.compile(r"^([0-9a-f]{2}( [0-9a-f]{2})*)?$")


TRACE_LINE = re.compile(
    r"^(PutChar \d+|PutSpecialChar \d+|PutBreak \d+ \d+|PutSectionType \d+ \d+ \d+|ReportFailure \d+"
    r"|BeginTag \d+ -?\d+ \d+|EndTag \d+ -?\d+|SetCharSet \d+|PutSectionInfo \d+ \d+ \d+ \d+)$")


# ------------------------------------------------------------ binary fields

LABELS = {"AENC": "audio encryption", "APIC": "attached picture", "ASPI": "audio seek point index",
          "COMR": "commercial", "ENCR": "encryption method registration", "EQUA": "equalisation",
          "ETCO": "event timing codes", "MLLT": "MPEG location lookup table", "PCNT": "play counter",
          "POPM": "popularimeter", "POSS": "position synchronisation", "RBUF": "recommended buffer size",
          "RVA2": "relative volume adjustment (v2.4)", "RVAD": "relative volume adjustment", "RVRB": "reverb",
          "SEEK": "seek", "UFID": "unique file identifier", "TIT2": "title", "PRIV": "private",
          "GRID": "group identification registration", "OWNE": "ownership"}


def human_line(tag_id, frame_id, value):
    """A property line as the default output prints it."""
    label = LABELS[frame_id]
    return f"{tag_id:>6}  {frame_id:<4}  " + (label.ljust(30) + " " + value if value else label)


# frame id, body, value shown (integers in decimal, other stored numbers as
# hex, text as text), and the fields --json gives beside the exact value
# (null for a frame that is text throughout)
BINARY_FRAMES = [
    ("PCNT", b"\0\0\x01\0", "256", [256]),
    ("POPM", b"Windows Media Player 9 Series\0\xff\0\0\x01\x02", "Windows Media Player 9 Series 255 258",
     ["Windows Media Player 9 Series", 255, 258]),
    ("POPM", b"a@b\0\x20\0\0\0\x05", "a@b 32 5", ["a@b", 32, 5]),
    ("APIC", b"\0image/png\0\x03cover\0\x89PNG\r\n", "image/png 3 [Cover (front)] cover", ["image/png", 3, "cover"]),
    ("APIC", b"\x01image/png\0\x03" + utf16("Gr\u00f6\u00dfe \U0001F3B5") + b"\0\0\x89PNG",
     "image/png 3 [Cover (front)] Gr\u00f6\u00dfe \U0001F3B5", ["image/png", 3, "Gr\u00f6\u00dfe \U0001F3B5"]),
    ("APIC", b"\0\0\x0amy cover\0", " 10 [Band] my cover", ["", 10, "my cover"]),
    ("APIC", b"\0image/jpeg\0\x15\0", "image/jpeg 21 ", ["image/jpeg", 21, ""]),
    ("ETCO", b"\x02\x01\0\0\0\x10", "01 00 00 00 10", ["01", "00", "00", "00", "10"]),
    ("RVA2", b"ab\0\x01\xff\xf0\x08\x40", "ab 01 -0.03 dB 08 40", ["ab", "01", -0.03125, "08", "40"]),
    ("RVAD", b"\x03\x10\x01\0\x02\0", "03 10 01 00 02 00", ["03", "10", "01 00", "02 00"]),
    ("EQUA", b"\x10\x81\x23\0\x10", "10 80 01 23 00 00 10", ["10", "80", "01", "23", "00", "00", "10"]),
    ("RBUF", b"\0\x10\0\x01\0\0\x04\0", "4096 01 1024", [4096, "01", 1024]),
    ("RVRB", bytes(range(1, 15)), "01 02 03 04 05 06 07 08 09 0a 0b 0c",
     ["01 02", "03 04", "05", "06", "07", "08", "09", "0a", "0b", "0c"]),
    ("MLLT", bytes(range(10)), "1 131844 329223 08 09", [1, 131844, 329223, "08 09"]),
    ("ASPI", bytes(range(13)), "66051 67438087 2057 10 0b 0c", [66051, 67438087, 2057, 10, "0b", "0c"]),
    ("POSS", b"\x02\0\0\x10\0", "02 4096", ["02", 4096]),
    ("SEEK", b"\0\0\x10\0", "4096", [4096]),
    ("AENC", b"own\0\0\x10\0\x20secret", "own 16 32", ["own", 16, 32]),
    ("ENCR", b"me@x\0\x80data", "me@x 80", ["me@x", "80"]),
    ("GRID", b"a b\0\x20data", "a b 20", ["a b", "20"]),
    ("UFID", b"http://musicbrainz.org\0a00754f0-f4f4", "http://musicbrainz.org a00754f0-f4f4",
     ["http://musicbrainz.org", "a00754f0-f4f4"]),
    ("UFID", b"owner\0\0\x01\x02", "owner 00 01 02", ["owner", "00 01 02"]),
    ("COMR", b"\0$10\x0020240101http://x\0\x02Seller\0Desc\0image/png\0logo",
     "$10 20240101 http://x 02 Seller Desc image/png", ["$10", "20240101", "http://x", "02", "Seller", "Desc", "image/png"]),
    ("OWNE", b"\0$5\x0020231231Shop", "$5 20231231 Shop", ["$5", "20231231", "Shop"]),
    ("PRIV", b"WM/Provider\0\x01\x02", "WM/Provider", None),
    ("TIT2", b"\0Track 03", "Track 03", None),
]


def audio(size=64):
    return b"\xff\xfb\x90\x64" + bytes(i % 200 for i in range(size))


def file_kind(index):
    """Bytes for the INDEXth generated file, and (has ID3v2, has ID3v1)."""
    kind = index % 8
    title = f"Title {index}".encode()
    if kind == 0:
        return tag(3, frame(3, "TIT2", b"\0" + title), frame(3, "TPE1", b"\x01" + utf16("Artist"))), (True, False)
    if kind == 1:
        data = tag(4, frame(4, "TIT2", b"\x03" + title), frame(4, "PCNT", index.to_bytes(4, "big")))
        return data + audio() + v1(title=title, track=index % 200 + 1), (True, True)
    if kind == 2:
        return audio(300) + v1(title=title), (False, True)
    if kind == 3:
        return audio(index % 500), (False, False)
    if kind == 4:
        return b"", (False, False)
    if kind == 5:  # an ID3v2 version the filter does not read, and no trailer
        return tag(5, padding=20) + audio(), (False, False)
    if kind == 6:
        return tag(2, frame(2, "TT2", b"\0" + title), frame(2, "CNT", b"\0\x01")), (True, False)
    return tag(3, frame(3, "APIC", b"\0image/png\0\x03\0\x89PNG"), frame(3, "POPM", b"x@y\0\x80\0\0\0\x07"),
               padding=30) + audio() + v1(title=title), (True, True)


def make_tree(root, count):
    """COUNT generated files in nested folders, plus entries the walk must
    pass over: symbolic links to a file, to a folder and to nothing, and a
    FIFO (which would block a reader). Answers {path: (v2, v1)} of the
    regular files."""
    plan = {}
    for index in range(count):
        folder = os.path.join(root, f"d{index // 400:02d}", f"s{index % 3}") if index % 5 else \
            os.path.join(root, f"d{index // 400:02d}")
        os.makedirs(folder, exist_ok=True)
        data, tags = file_kind(index)
        path = os.path.join(folder, f"{index:05d}.mp3")
        with open(path, "wb") as f:
            f.write(data)
        plan[path] = tags
    # Names whose byte order differs from a case-blind or locale order.
    for name, index in (("B-upper.mp3", 0), ("a-lower.mp3", 1), ("\u00e9t\u00e9.mp3", 7), ("_.mp3", 0),
                        ("A.mp3", 6)):
        path = os.path.join(root, name)
        data, tags = file_kind(index)
        with open(path, "wb") as f:
            f.write(data)
        plan[path] = tags
    os.makedirs(os.path.join(root, "empty"))
    os.symlink(os.path.join("d00", "00000.mp3"), os.path.join(root, "link.mp3"))
    os.symlink("d00", os.path.join(root, "linkdir"))
    os.symlink("nowhere", os.path.join(root, "dangling.mp3"))
    os.mkfifo(os.path.join(root, "pipe.mp3"))
    return plan


def walk_order(root):
    """The regular files under ROOT as the walk gives them: names in byte
    order, folders read where they sort, links not followed."""
    found = []
    for name in sorted(os.listdir(root), key=os.fsencode):
        path = os.path.join(root, name)
        mode = os.lstat(path).st_mode
        if stat.S_ISDIR(mode):
            found += walk_order(path)
        elif stat.S_ISREG(mode):
            found.append(path)
    return found


SUMMARY = re.compile(r"^summary: files=(\d+) id3v2=(\d+) id3v1=(\d+) neither=(\d+) properties=(\d+) "
                     r"failures=(\d+) errors=(\d+) seconds=\d+\.\d{3}$")


def summary_of(stderr):
    """The counts of the summary line, which must be the last line."""
    lines = lines_of(stderr)
    match = SUMMARY.match(lines[-1]) if lines else None
    if match is None:
        raise AssertionError(f"no summary line at the end of {stderr[-300:]!r}")
    return dict(zip(("files", "id3v2", "id3v1", "neither", "properties", "failures", "errors"),
                    map(int, match.groups())))


def expected_counts(plan, paths, errors=0):
    tagged = [p for p in paths if any(plan[p])]
    return {"files": len(paths), "id3v2": sum(plan[p][0] for p in paths), "id3v1": sum(plan[p][1] for p in paths),
            "neither": len(paths) - len(tagged), "errors": errors}


def strip_seconds(text):
    return re.sub(r" seconds=\d+\.\d+$", "", text, flags=re.M)


def read_terminal(command):
    """Runs COMMAND with its stderr on a pseudo-terminal and stdout on a
    pipe; answers (exit status, stdout, what the terminal received)."""
    master, slave = pty.openpty()
    # Standard output goes to a file: a pipe nobody reads while the terminal
    # is drained would stop the tool once it is full.
    with open(work_path("terminal-stdout"), "w+b") as stdout:
        process = subprocess.Popen(command, stdout=stdout, stderr=slave, stdin=subprocess.DEVNULL)
        os.close(slave)
        received = b""
        while True:
            try:
                chunk = os.read(master, 65536)
            except OSError:  # the other side is closed
                break
            if not chunk:
                break
            received += chunk
        process.wait(timeout=600)
        os.close(master)
        stdout.seek(0)
        out = stdout.read()
    # The terminal turns each line feed into CR LF.
    return process.returncode, out, received.replace(b"\r\n", b"\n").decode("utf-8", "surrogateescape")


PROGRESS = re.compile(r"\rid3dump: (\d+)/(\d+) files, \d+ files/s *")
CLEAR = re.compile(r"\r +\r")


# ------------------------------------------------------------ other users

def as_nobody():
    """The prefix that runs a command as nobody, or None when this cannot
    switch users (not root, or no setpriv)."""
    setpriv = shutil.which("setpriv")
    if os.geteuid() != 0 or not setpriv:
        return None
    return (setpriv, "--reuid=65534", "--regid=65534", "--clear-groups")


def shared_copy():
    """For a run as another user: a folder that user can enter, outside the
    checkout (which may be private, mode 0700), holding copies of id3dump and
    the filter. Answers (folder, id3dump copy); the caller removes it."""
    folder = tempfile.mkdtemp(prefix="id3dump-test-")
    os.chmod(folder, 0o755)
    tool = os.path.join(folder, "id3dump")
    shutil.copy2(ARGS.id3dump, tool)
    shutil.copy2(ARGS.filter, os.path.join(folder, "libvs_id3.so"))
    return folder, tool


# ------------------------------------------------------------ standard input

def as_named(output, path, name):
    """What id3dump prints for PATH when the same bytes come as NAME."""
    return output.replace(path, name)


# ------------------------------------------------------------ names

def escaped_name(name):
    """A file name as id3dump shows it in a line of text."""
    out = ""
    for c in os.fsencode(name).decode("utf-8", "surrogateescape"):
        code = ord(c)
        if 0xDC80 <= code <= 0xDCFF:
            out += f"\\x{code - 0xDC00:02x}"
        elif c in "\\\n\t\r":
            out += {"\\": "\\\\", "\n": "\\n", "\t": "\\t", "\r": "\\r"}[c]
        elif code < 0x20 or code == 0x7F:
            out += f"\\x{code:02x}"
        elif 0x80 <= code < 0xA0 or code in (0x2028, 0x2029):
            out += f"\\u{{{code:x}}}"
        else:
            out += c
    return out


def peer_genres():
    """mutagen's list of the ID3v1 genres, or None without mutagen."""
    for python in (sys.executable, "/usr/bin/python3"):
        if not os.path.exists(python):
            continue
        done = subprocess.run([python, "-c", "import json, mutagen.id3; print(json.dumps(mutagen.id3.TCON.GENRES))"],
                              capture_output=True, text=True)
        if done.returncode == 0:
            return json.loads(done.stdout)
    return None


# content type as stored, what the text output shows
GENRES = [
    ("(17)", "(17) [Rock]"),
    ("17", "17 [Rock]"),
    ("(52)(53)", "(52)(53) [Electronic, Pop-Folk]"),
    ("(17)Rock", "(17)Rock [Rock]"),
    ("(RX)(CR)", "(RX)(CR) [Remix, Cover]"),
    ("(0)(191)(192)", "(0)(191)(192) [Blues, Psybient]"),
    ("17\0Pop", "17 / Pop [Rock]"),
    ("Top 40", "Top 40"),
    ("Rock", "Rock"),
    ("((17) in words", "((17) in words"),
    ("(999)", "(999)"),
]


# ------------------------------------------------------------ help and manual

def help_options():
    """{option: takes a value} of the help text."""
    options = {}
    for line in lines_of(run("--help")[1]):
        match = re.match(r"  (-\S+(?: [A-Z]+)?(?:, -\S+(?: [A-Z]+)?)*)(?:  |$)", line)
        if match:
            for item in match.group(1).split(", "):
                words = item.split()
                options[words[0]] = len(words) > 1
    return options


def manual_options(text):
    """{option: takes a value} of the OPTIONS section of the manual page."""
    options, section, after_tp = {}, None, False
    for line in text.splitlines():
        if line.startswith(".SH"):
            section = line[3:].strip()
        elif section == "OPTIONS" and line == ".TP":
            after_tp = True
        elif after_tp:
            after_tp = False
            macro, _, rest = line.partition(" ")
            for item in rest.replace("\\-", "-").split(","):
                words = item.replace('"', " ").split()
                if words and words[0].startswith("-"):
                    options[words[0]] = macro == ".BI" and len(words) > 1
    return options


def unroff(line):
    return line.replace("\\-", "-").replace("\\(aq", "'").replace("\\(dq", '"').replace("\\e", "\\")


class ToolTests(unittest.TestCase):
    """One test per ctest case (tool.resume runs test_resume); a table of
    cases inside a test is one subtest per row."""

    def setUp(self):
        shutil.rmtree(ARGS.work, ignore_errors=True)
        os.makedirs(ARGS.work)

    def test_resume(self):
        """Stopping after every frame and resuming in a fresh instance changes
        nothing but the answers shown in the trace."""
        files = corpus_files() + [sample_file()]
        for mode in MODES:
            base = run(*mode, *files)
            for variant in (["--stop-every", 1, "--resume-fresh"], ["--stop-every", 2, "--resume-fresh"]):
                with self.subTest(mode=mode, variant=variant):
                    got = run(*mode, *variant, *files)
                    self.assertEqual(got[0], base[0], "exit differs from one-shot")
                    self.assertTrue(ANSWER.sub("", got[1]) == base[1], "stdout differs from one-shot")
                    self.assertEqual(got[2], base[2], "stderr differs from one-shot")

    def test_stops(self):
        """--stop-every N without resumption: the same output, and a stop after
        exactly every Nth frame break of each file."""
        files = corpus_files() + [sample_file()]
        base = {tuple(m): run(*m, *files) for m in map(tuple, MODES)}
        for every in (1, 2, 3):
            for mode in map(tuple, MODES):
                with self.subTest(mode=mode, every=every):
                    got = run(*mode, "--stop-every", every, *files)
                    self.assertEqual(got[0], base[mode][0], "exit")
                    self.assertTrue(ANSWER.sub("", got[1]) == base[mode][1], "stdout differs")
                    self.assertEqual(got[2], base[mode][2], "stderr differs")
                    if mode == ("--trace",):
                        counts = stops_by_file(got[1])
                        self.assertGreater(sum(c[0] for c in counts.values()), 100,
                                           "the corpus should give many frame breaks")
                        for name, (breaks, stops) in counts.items():
                            with self.subTest(file=name):
                                self.assertEqual(stops, breaks // every, f"stops for {breaks} breaks")

    def test_errors(self):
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
            ([directory, good], 1, [f"id3dump: {directory}: Is a directory (use -r to read the files in it)"]),
            ([missing, untagged, good], 1,
             [f"id3dump: {missing}: No such file or directory", f"id3dump: {untagged}: no ID3 tag"]),
        ]
        for files, status, errors in cases:
            for mode in MODES:
                with self.subTest(files=[os.path.basename(f) for f in files], mode=mode):
                    got = run(*mode, *files)
                    self.assertEqual(got[0], status, "exit")
                    self.assertEqual(lines_of(got[2]), errors, "stderr")
                    # The good file, read last, is always printed in full.
                    single = run(*mode, good)[1]
                    if mode == ["--trace"] and len(files) > 1:
                        self.assertTrue(got[1].endswith(f"# {good}\n" + single), "the last file's trace is missing")
                    else:
                        self.assertTrue(got[1].endswith(single), "the last file's output is missing")
        # Standard input that cannot be read is one line naming "-" too; the
        # files after it are read.
        for label, opened, error in (("a directory", ARGS.work, "Is a directory"),
                                     ("closed", None, "Bad file descriptor"), ("no tag", untagged, "no ID3 tag")):
            with self.subTest(stdin=label):
                command = [ARGS.id3dump, "-", good]
                if opened is None:  # standard input closed
                    done = subprocess.run(["bash", "-c", '"$@" <&-', "bash"] + command, capture_output=True,
                                          timeout=600)
                else:
                    fd = os.open(opened, os.O_RDONLY)
                    try:
                        done = subprocess.run(command, capture_output=True, timeout=600, stdin=fd)
                    finally:
                        os.close(fd)
                self.assertEqual((done.returncode, done.stderr.decode()), (1, f"id3dump: -: {error}\n"))
                self.assertEqual(done.stdout.decode(), run(good)[1], "the file after it")

        # A file without a tag still shows its open status where the format has one.
        self.assertEqual(run(untagged)[1], "", "human output for a file without a tag should be empty")
        self.assertEqual(json_lines(run("--json", untagged)[1])[0]["open"], -10,
                         "JSON open status for a file without a tag")
        self.assertEqual(run("--trace", untagged)[1], "VwStreamOpen -10\n", "trace of a file without a tag")

    def test_options(self):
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
            (["-j", "0", good], 2, "'-j'"),
            (["-j", "x", good], 2, "'-j'"),
            (["-jx", good], 2, "'-j'"),
            (["-rx", good], 2, "'-x'"),
            ([good, "-rj"], 2, "'-j'"),
            (["--jobs=2000", good], 2, "'--jobs'"),
            ([good, "-j"], 2, "'-j'"),
            (["-r", "--summary=yes", good], 2, "'--summary'"),
            (["-r"], 2, "no file"),
            (["--filter", work_path("no-such-filter.so"), good], 2, work_path("no-such-filter.so")),
            (["--filter", not_a_library, good], 2, not_a_library),
            (["--filter", "libm.so.6", good], 2, "VwGetRtns"),
        ]
        for arguments, status, text in cases:
            with self.subTest(arguments=arguments):
                got = run(*arguments)
                lines = lines_of(got[2])
                self.assertEqual(got[0], status, "exit")
                self.assertTrue(bool(lines) and lines[0].startswith("id3dump: ") and text in lines[0],
                                f"stderr {got[2]!r} should name {text}")
                self.assertEqual(got[1], "", "nothing belongs on stdout")

        accepted = [
            ["--filter", ARGS.filter, good],
            [f"--filter={ARGS.filter}", good],
            ["--type", "1706", good],
            ["--type=65535", good],
            ["--stop-every=4", "--resume-fresh", good],
            ["--fail-large-alloc", good],
            ["--", good],
            ["-j", "3", good],
            ["-j3", good],
            ["--jobs=1024", good],
            ["-r", good],
            ["--recursive", "-j", "2", good],
            ["-rj", "2", good],  # short options together
            ["-rj2", good],
        ]
        base = run(good)
        for arguments in accepted:
            with self.subTest(arguments=arguments):
                self.assertEqual(run(*arguments), base, "expected the plain output")

        status, out, err = run("--help")
        self.assertTrue(status == 0 and out.startswith("Usage: id3dump") and err == "",
                        "--help prints the usage and exits 0")
        self.assertEqual(run("-h"), (status, out, err), "-h is --help")
        for arguments in (["--version"], ["--version", good], ["--filter", ARGS.filter, "--version"]):
            with self.subTest(arguments=arguments):
                status, out, err = run(*arguments)
                self.assertTrue(status == 0 and err == "" and re.fullmatch(
                    r"id3dump \d+\.\d+\.\d+\nfilter " + re.escape(ARGS.filter) + r": ZAX_VER=[\d.]+\n", out)
                    is not None, f"{status} {out!r} {err!r}")
        status, out, err = run("--version", "--filter", not_a_library)
        self.assertTrue(status == 2 and out.startswith("id3dump ") and err.startswith(f"id3dump: {not_a_library}: "),
                        f"--version with a filter that cannot be loaded: {status} {out!r} {err!r}")

    def test_json(self):
        """--json prints one valid object per file with the documented keys."""
        files = corpus_files() + [sample_file()]
        status, out, _ = run("--json", *files)
        lines = lines_of(out)
        unreadable = fields_seen = 0
        self.assertEqual(len(lines), len(files), "one JSON line per file")
        for line, path in zip(lines, files):
            with self.subTest(file=path):
                try:
                    record = json.loads(line)
                except ValueError as e:
                    self.fail(f"not JSON ({e}): {line[:200]}")
                unreadable += record["open"] != 0
                self.assertEqual(list(record), FILE_KEYS, "keys")
                self.assertTrue(record["file"] == path and record["file_bytes"] is None, f"file {record['file']!r}")
                header = lines_of(run(path)[1])[:1]
                self.assertEqual(header, [f"{path}: " + (", ".join(record["tags"]) or "no tag")]
                                 if record["open"] == 0 else [], f"tags {record['tags']} and the header")
                self.assertIn(record["open"], (0, -10), "open")
                self.assertTrue(all(isinstance(t, str) and t for t in record["text"]), "text runs")
                self.assertTrue(all(isinstance(c, int) for c in record["failures"]), "failures")
                self.assertTrue(isinstance(record["breaks"], int) and record["breaks"] >= 0, "breaks")
                for p in record["properties"]:
                    self.assertEqual(list(p), list(PROPERTY_KEYS), "property keys")
                    for key, kind in PROPERTY_KEYS.items():
                        self.assertIsInstance(p.get(key), kind, f"property {key}")
                    self.assertEqual(p["frame"] is None, p["property"] >= 500 or p["property"] < 77,
                                     f"property {p['property']} frame {p['frame']}")
                    # Decoded fields: numbers, hex bytes, or text as the text
                    # output shows it, free of control characters.
                    for field in p["fields"] or []:
                        self.assertTrue(isinstance(field, int) or
                                        (isinstance(field, str) and not CONTROL.search(field)),
                                        f"{p['frame']} field {field!r} of {p['fields']}")
                    fields_seen += p["fields"] is not None
        self.assertEqual(status, 1 if unreadable else 0, f"exit with {unreadable} files without a tag")
        self.assertLess(unreadable, len(files) // 2, "most corpus files hold a tag")
        self.assertGreaterEqual(fields_seen, 5, "properties with decoded fields")

    def test_trace(self):
        """--trace: the open status first, then one well-formed line per call; a
        '# FILE' line before each file when there are several."""
        sample = sample_file()
        untagged = write_file("untagged.mp3", b"\0" * 300)
        lines = lines_of(run("--trace", sample)[1])
        self.assertEqual(lines[:4], ["VwStreamOpen 0", "PutSectionType 9 0 0", f"SetCharSet {0x00080101}",
                                     "PutSectionInfo 27 16384 0 0"], "trace begins")
        self.assertEqual(lines[4], f"BeginTag {0xA0010004} 1 118", "first property")
        self.assertEqual(lines[-1], "PutBreak 2 0", "trace ends")
        bad = [l for l in lines[1:] if not TRACE_LINE.match(l)]
        self.assertEqual(bad[:5], [], "malformed trace lines")
        # The user-defined name tag closes with id -1, printed signed.
        self.assertIn(f"EndTag {0x201C0000} -1", lines, "a user-defined name tag closes with -1")

        files = [sample, untagged] + corpus_files(required=False)[:5]
        out = lines_of(run("--trace", *files)[1])
        heads = [i for i, l in enumerate(out) if l.startswith("# ")]
        self.assertEqual([out[i][2:] for i in heads], files, "file lines")
        self.assertTrue(all(out[i + 1].startswith("VwStreamOpen ") for i in heads),
                        "each file's trace begins with the open")
        self.assertEqual(out[heads[1] + 1], "VwStreamOpen -10", "the untagged file opens with -10")
        for i, start in enumerate(heads):
            with self.subTest(file=files[i]):
                end = heads[i + 1] if i + 1 < len(heads) else len(out)
                self.assertTrue(out[start + 1:end] == lines_of(run("--trace", files[i])[1]), "trace alone differs")

    def test_sample(self):
        """id3sample writes the same bytes every time, and id3dump shows the
        titles of all four tags."""
        first = sample_file()
        again = work_path("again.mp3")
        self.assertEqual(run(again, tool=ARGS.id3sample)[0], 0, "id3sample runs")
        with open(first, "rb") as a, open(again, "rb") as b:
            data = a.read()
            self.assertTrue(data == b.read(), "id3sample output is deterministic")
        self.assertTrue(data.startswith(b"ID3\x02") and data[-128:-125] == b"TAG", "v2.2 tag first, ID3v1 trailer last")
        self.assertTrue(data[-3] == 0 and data[-2] != 0, "the trailer has the ID3v1.1 track number")

        status, out, err = run(first)
        self.assertEqual((status, err), (0, ""), "id3dump on the sample")
        lines = lines_of(out)
        self.assertEqual(lines[0], f"{first}: ID3v2.2, ID3v2.3, ID3v2.4, ID3v1.1", "header")
        titles = [l.split(None, 3)[3] for l in rows_of(out) if l.split()[1] == "TIT2"]
        self.assertEqual(titles, ["Caf\u00e9 Title v2.2", "T\u00edtulo v2.3", "Titel v2.4 \u2014 gr\u00fc\u00df",
                                  "Sample Title v1.1"], "titles")

        record = json_lines(run("--json", first)[1])[0]
        by_number = {}
        for p in record["properties"]:
            by_number.setdefault(p["property"], []).append(p)
        self.assertEqual([p["value"] for p in by_number.get(118, [])][-1:], ["Sample Title v1.1"], "ID3v1 title")
        self.assertEqual(len(by_number.get(78, [])), 2, "pictures in v2.3 and v2.4")
        user = [p for p in record["properties"] if p["property"] >= 500]
        self.assertEqual([p["name"] for p in user].count("MOOD"), 3, f"user-defined names {[p['name'] for p in user]}")
        self.assertTrue(any(p["property"] == 139 and p["value"] == "7" for p in record["properties"]),
                        "ID3v1.1 track 7")

        for arguments, status in (([], 2), ([work_path("no/such/dir/x.mp3")], 1)):
            with self.subTest(id3sample=arguments):
                got = run(*arguments, tool=ARGS.id3sample)
                self.assertTrue(got[0] == status and got[2].strip(), f"id3sample {arguments}: {got}")

    def test_content(self):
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
        self.assertEqual((status, err), (0, ""), "--json on the content fixture")
        record = json_lines(out)[0]
        values = [(p["tag"], p["property"], p["frame"], p["name"], p["value"]) for p in record["properties"]]
        expected = [
            (1, 118, "TIT2", None, "Note \U0001F3B5"),
            (2, 132, "TPE1", None, "A\ufffdB"),
            (3, 133, "TPE2", None, "A\ufffdC\ufffd"),
            (4, 153, "USLT", None, " one\ntwo"),
            (None, None, None, None, "DJ Ann "),  # the people list, outside any property, where it came
            (506, 506, None, "MOOD", "calm"),
            (507, 507, None, "home", "http://x/"),
            (8, 156, "WOAF", None, "http://y/"),
            (9, 94, "PCNT", None, "\0\0\x01\x02"),
        ]
        self.assertEqual(values, expected, "properties")
        self.assertEqual(record["text"], ["DJ Ann "], "text")
        self.assertEqual((record["breaks"], record["failures"]), (9, []), "breaks and failures")
        self.assertIn("\\u0000", out, "a zero character is written \\u0000")

        lines = lines_of(run(path)[1])
        self.assertEqual(len(lines), 1 + 1 + len(expected) + 1, "human lines: the header, the tag, the rows, a continuation")
        human = {l.split()[0]: l for l in rows_of(run(path)[1]) if l.split()[0].isdigit()}
        self.assertTrue(human["4"].endswith(" one") and lines[lines.index(human["4"]) + 1] == " " * 45 + "two",
                        f"a line break starts an indented line: {human['4']!r}")
        self.assertRegex(human["506"], r"^\s+506\s+user\s+\"MOOD\"\s+calm$")
        self.assertRegex(human["507"], r"^\s+507\s+user\s+\"home\"\s+http://x/$")
        self.assertTrue(human["8"].endswith("http://y/"), f"a terminator is no character: {human['8']!r}")
        self.assertTrue(human["9"].endswith(" 258"), f"a play count shown in decimal: {human['9']!r}")
        self.assertRegex(lines[lines.index(human["506"]) - 1], r"^\s+-\s+text\s+DJ: Ann$", "the text where it came")

    def test_alloc(self):
        """--fail-large-alloc refuses the block a large frame needs: that property
        ends where the filter's own buffer ends and everything else is read as usual."""
        big = "a" * 20000
        data = tag(3, frame(3, "TIT2", b"\x00" + big.encode()), frame(3, "TALB", b"\x00Album")) + v1(title=b"V1")
        path = write_file("large.mp3", data)
        for extra in ([], ["--stop-every", 1, "--resume-fresh"]):
            with self.subTest(extra=extra):
                plain = json_lines(run("--json", *extra, path)[1])[0]["properties"]
                refused = run("--json", "--fail-large-alloc", *extra, path)
                self.assertEqual((refused[0], refused[2]), (0, ""))
                refused = json_lines(refused[1])[0]["properties"]
                self.assertTrue([p["value"] for p in plain][:2] == [big, "Album"], "large title read")
                self.assertTrue([p["value"] for p in refused][:2] == [big[:16382], "Album"],
                                "refused title ends at the buffer")
                self.assertEqual([p["value"] for p in refused][2:], [p["value"] for p in plain][2:],
                                 "the rest is the same")

    def test_binary(self):
        """Stored numbers show in decimal where they are integers, as two-digit
        hex bytes otherwise, and text as text in the default output; --json
        gives the same fields beside the raw characters, --trace the calls."""
        frames = [frame(4, fid, body) for fid, body, _, _ in BINARY_FRAMES]
        path = write_file("binary.mp3", tag(4, *frames, padding=10) + b"\xff\xfb\x90\x64" + b"\0" * 64)
        status, out, err = run(path)
        self.assertEqual((status, err), (0, ""), "id3dump on the binary fixture")
        lines = lines_of(out)
        self.assertEqual(lines[0], f"{path}: ID3v2.4", "header")
        expected = [human_line(i + 1, fid, shown) for i, (fid, _, shown, _) in enumerate(BINARY_FRAMES)]
        for i, (want, got) in enumerate(zip(expected, rows_of(out))):
            with self.subTest(line=i + 1, frame=BINARY_FRAMES[i][0]):
                self.assertEqual(got, want, "human line")
        self.assertEqual(len(lines), len(expected) + 2, "one line per frame after the header and the tag")

        # The value stays exact: the counter is four raw characters.
        record = json_lines(run("--json", path)[1])[0]
        self.assertEqual(record["properties"][0]["value"], "\0\0\x01\0", "JSON counter")
        for i, (p, (fid, _, _, fields)) in enumerate(zip(record["properties"], BINARY_FRAMES)):
            with self.subTest(property=i + 1, frame=fid):
                self.assertEqual(p["fields"], fields, "fields")
        trace = lines_of(run("--trace", path)[1])
        first = trace.index(f"BeginTag {0xA0010004} 1 94")
        self.assertEqual(trace[first + 1:first + 5], ["PutChar 0", "PutChar 0", "PutChar 1", "PutChar 0"],
                         "trace of the counter")

        # A frame cut short by the end of its body still shows its bytes as hex;
        # --fail-large-alloc changes nothing for a picture: its image is never needed.
        big = frame(4, "APIC", b"\0image/png\0\x03big\0" + b"\0" * 20000)
        short = frame(4, "RBUF", b"\0\x10")
        path = write_file("short.mp3", tag(4, short, big))
        got = rows_of(run(path)[1])
        self.assertEqual(got, [human_line(1, "RBUF", "00 10  "),
                               human_line(2, "APIC", "image/png 3 [Cover (front)] big")], "short frames")
        got = rows_of(run("--fail-large-alloc", path)[1])
        self.assertEqual(got[1:], [human_line(2, "APIC", "image/png 3 [Cover (front)] big")], "refused picture")

    def test_walk(self):
        """-r reads every regular file beneath the folders named, in byte order
        of the names, without following links; the summary counts them."""
        root = work_path("tree")
        plan = make_tree(root, 2400)
        order = walk_order(root)
        self.assertEqual(sorted(order), sorted(plan), "the test's own walk finds the generated files")
        tagged = [p for p in order if any(plan[p])]

        status, out, err = run("-r", "--json", "--summary", root)
        self.assertEqual(status, 0, f"-r over the tree: {err[-300:]!r}")
        records = json_lines(out)
        self.assertTrue([r["file"] for r in records] == order, "files in walk order, those without a tag included")
        counts = summary_of(err)
        want = expected_counts(plan, order)
        want.update(properties=sum(len(r["properties"]) for r in records), failures=0)
        self.assertEqual(counts, want, "summary")
        self.assertEqual(lines_of(err)[:-1], [], "no error lines for files without a tag")
        self.assertTrue(want["id3v2"] > 1000 and want["neither"] > 500 and want["properties"] > 5000,
                        f"a varied tree: {want}")

        # The same files in every format, the same order; a trailing slash
        # changes no name.
        human = run("-r", root + "/")
        headers = [l.split(": ")[0] for l in lines_of(human[1]) if l and not l.startswith(" ")]
        self.assertTrue(human[0] == 0 and headers == tagged, "human headers follow the walk")
        trace = run("-r", "--trace", root)
        self.assertTrue([l[2:] for l in lines_of(trace[1]) if l.startswith("# ")] == tagged,
                        "trace file lines follow the walk")

        # Without --summary nothing is said about the files without tags.
        self.assertEqual(run("-r", root)[2], "", "stderr stays empty")

        # Named files keep their error lines: a file without a tag named among
        # folders is reported (exit 1); a missing one is an error.
        untagged = [p for p in order if not any(plan[p])][0]
        missing = work_path("missing.mp3")
        status, out, err = run("-r", "--summary", "--json", os.path.join(root, "d00"), untagged, missing)
        in_d00 = [p for p in order if p.startswith(os.path.join(root, "d00") + "/")]
        counts = summary_of(err)
        want = expected_counts(plan, in_d00 + [untagged], errors=1)
        want.update(properties=sum(len(r["properties"]) for r in json_lines(out)), failures=0)
        self.assertEqual((status, counts), (1, want), "named files: exit and summary")
        self.assertEqual(lines_of(err)[:-1], [f"id3dump: {untagged}: no ID3 tag",
                                              f"id3dump: {missing}: No such file or directory"], "error lines")
        self.assertEqual([r["file"] for r in json_lines(out)], in_d00 + [untagged, missing],
                         "every file, untagged and missing ones included, keeps its JSON line")

        # --summary without -r counts the files named; an empty folder gives nothing.
        status, _, err = run("--summary", work_path("missing.mp3"), sample_file())
        counts = summary_of(err)
        self.assertEqual((status, counts), (1, {"files": 1, "id3v2": 1, "id3v1": 1, "neither": 0,
                                                "properties": counts["properties"], "failures": 0, "errors": 1}),
                         f"summary of named files {err!r}")
        self.assertEqual(run("-r", os.path.join(root, "empty")), (0, "", ""), "an empty folder")
        self.assertTrue(run("--recursive", "--summary", os.path.join(root, "empty"))[2].startswith("summary: files=0 "),
                        "an empty folder's summary")

        # A file that vanishes once the walk is done is one error line; the rest
        # is read. The tool blocks on the full pipe long before the last file,
        # so the file is removed before it is reached.
        victim = order[-1]
        process = subprocess.Popen([ARGS.id3dump, "-r", "-j", "1", "--summary", root], stdout=subprocess.PIPE,
                                   stderr=subprocess.PIPE)
        first = os.read(process.stdout.fileno(), 1)  # unbuffered: communicate() reads the descriptor itself
        os.remove(victim)
        rest, err = process.communicate(timeout=600)
        out = (first + rest).decode("utf-8", "surrogateescape")
        err = err.decode("utf-8", "surrogateescape")
        self.assertEqual(process.returncode, 1, "a vanished file: exit")
        self.assertEqual(lines_of(err)[:-1], [f"id3dump: {victim}: No such file or directory"], "vanished")
        counts = summary_of(err)
        self.assertTrue(counts["errors"] == 1 and counts["files"] == len(order) - 1, f"vanished: {counts}")
        self.assertEqual(len([l for l in lines_of(out) if l and not l.startswith(" ")]), len(tagged) - any(plan[victim]),
                         "every other file is printed")

    def test_parallel(self):
        """-j N gives exactly what -j 1 gives, in every format and with stops,
        over the tree, the corpus and files that fail."""
        root = work_path("tree")
        make_tree(root, 2000)
        files = corpus_files(required=False) + [sample_file(), work_path("missing.mp3"),
                                                write_file("untagged.mp3", audio())]
        for mode in MODES:
            for arguments in (["-r", "--summary", root], ["--summary"] + files,
                              ["--stop-every", 1, "--resume-fresh"] + files):
                base = run(*mode, "-j", 1, *arguments)
                with self.subTest(mode=mode, arguments=arguments[:3]):
                    self.assertGreater(len(base[1]), 1000, "output expected")
                for jobs in (["-j", 4], ["-j7"], ["--jobs=16"], []):
                    with self.subTest(mode=mode, arguments=arguments[:3], jobs=jobs):
                        got = run(*mode, *jobs, *arguments)
                        self.assertEqual(got[0], base[0], "exit differs from -j 1")
                        self.assertTrue(got[1] == base[1], "stdout differs from -j 1")
                        self.assertEqual(strip_seconds(got[2]), strip_seconds(base[2]), "stderr differs from -j 1")

        # A reader slower than the workers: printing blocks on the full pipe,
        # the workers wait at the end of their window, and nothing is lost.
        base = run("-j", 1, "-r", root)
        process = subprocess.Popen([ARGS.id3dump, "-j", "4", "-r", root], stdout=subprocess.PIPE,
                                   stderr=subprocess.PIPE)
        time.sleep(1)
        out, err = process.communicate(timeout=600)
        self.assertTrue((process.returncode, out.decode("utf-8", "surrogateescape"), err.decode()) == base,
                        "a slow reader gets what -j 1 prints")

    def test_progress(self):
        """On a terminal a batch shows a progress line on stderr, rewritten in
        place and cleared at the end; never on a pipe, nor for one file."""
        root = work_path("tree")
        make_tree(root, 2400)
        total = len(walk_order(root))
        missing = work_path("missing.mp3")
        command = [ARGS.id3dump, "-r", "--summary", "-j", "2", root, missing]
        status, out, terminal = read_terminal(command)
        piped = run(*command[1:])
        self.assertTrue(status == piped[0] == 1, f"exit {status} on a terminal, {piped[0]} on a pipe")
        self.assertTrue(out.decode("utf-8", "surrogateescape") == piped[1], "stdout is the same")
        draws = PROGRESS.findall(terminal)
        self.assertTrue(len(draws) >= 1 and all(int(t) == total + 1 for _, t in draws),
                        f"progress lines {draws[:3]} of {total + 1}")
        self.assertEqual([int(d) for d, _ in draws], sorted(int(d) for d, _ in draws), "the count only goes up")
        # Take the progress away and what is left is exactly what a pipe gets:
        # error lines and the summary on lines of their own.
        rest = CLEAR.sub("", PROGRESS.sub("", terminal))
        self.assertEqual(strip_seconds(rest), strip_seconds(piped[2]), "terminal without progress")
        last_draw = [m.end() for m in PROGRESS.finditer(terminal)][-1:] or [0]
        self.assertIsNotNone(CLEAR.match(terminal, last_draw[0]), f"the last progress line is cleared: "
                             f"{terminal[-300:]!r}")
        self.assertTrue("\r" not in piped[2] and "files/s" not in piped[2],
                        f"no progress on a pipe: {piped[2][:200]!r}")

        status, out, terminal = read_terminal([ARGS.id3dump, sample_file()])
        self.assertEqual((status, terminal), (0, ""), "one file: no progress")

    def test_unreadable(self):
        """A folder and a file that cannot be read are one error line each; the
        walk goes on past them. Root reads anything, so as root the tool runs as
        nobody, on copies placed where nobody can read them."""
        prefix, tool, folder = (), ARGS.id3dump, None
        if os.geteuid() == 0:
            prefix = as_nobody()
            if prefix is None:
                self.skipTest("running as root without setpriv to drop to another user, so chmod 000 denies nothing")
            folder, tool = shared_copy()
            self.addCleanup(shutil.rmtree, folder)
            probe = run("--help", tool=tool, prefix=prefix)
            if probe[0] != 0:
                self.skipTest(f"nobody cannot run a copy of id3dump in {folder} (is {tempfile.gettempdir()} closed "
                              f"to others?): {probe[2].strip()}")
        root = os.path.join(folder or ARGS.work, "tree")
        plan = make_tree(root, 100)
        locked_dir = os.path.join(root, "d00", "s1")
        locked_file = os.path.join(root, "d00", "s2", "00002.mp3")
        hidden = [p for p in walk_order(locked_dir)]
        os.chmod(locked_dir, 0)
        os.chmod(locked_file, 0)
        try:
            status, out, err = run("-r", "--summary", "--json", root, tool=tool, prefix=prefix)
        finally:
            os.chmod(locked_dir, 0o755)
            os.chmod(locked_file, 0o644)
        readable = [p for p in walk_order(root) if p not in hidden and p != locked_file]
        self.assertEqual(status, 1, f"exit: {err[-300:]!r}")
        self.assertEqual(lines_of(err)[:-1], [f"id3dump: {locked_dir}: Permission denied",
                                              f"id3dump: {locked_file}: Permission denied"], "error lines")
        want = expected_counts(plan, readable, errors=2)
        want.update(properties=sum(len(r["properties"]) for r in json_lines(out)), failures=0)
        self.assertEqual(summary_of(err), want, "summary")
        self.assertEqual([r["file"] for r in json_lines(out) if r["error"] is None], readable,
                         "the rest is read in order")

    def test_private(self):
        """The tool tests pass from a private checkout: the tool, the filter and
        these tests copied into a folder only its owner can enter (as mktemp -d
        makes it), then the cases that switch users or touch the file system run
        from there, with no corpus."""
        folder = tempfile.mkdtemp(prefix="id3dump-private-")
        self.addCleanup(shutil.rmtree, folder, ignore_errors=True)
        os.chmod(folder, 0o700)
        checkout = os.path.join(folder, "checkout")
        build, tests = os.path.join(checkout, "build"), os.path.join(checkout, "tests")
        os.makedirs(build)
        os.makedirs(os.path.join(tests, "tool"))
        for source in (ARGS.id3dump, ARGS.id3sample, ARGS.filter):
            shutil.copy2(source, build)
        # These tests and the tag writer they import, where the checkout keeps them.
        here = os.path.dirname(os.path.abspath(__file__))
        shutil.copy2(os.path.abspath(__file__), os.path.join(tests, "tool"))
        shutil.copy2(os.path.join(here, "..", "id3write.py"), tests)
        for case in ("unreadable", "errors", "stdin"):
            with self.subTest(case=case):
                command = [sys.executable, os.path.join(tests, "tool", "tool_tests.py"),
                           "--id3dump", os.path.join(build, "id3dump"), "--id3sample", os.path.join(build, "id3sample"),
                           "--filter", os.path.join(build, os.path.basename(ARGS.filter)),
                           "--corpus", os.path.join(folder, "no-corpus"), "--work", os.path.join(build, "work", case),
                           case]
                done = subprocess.run(command, capture_output=True, text=True, timeout=900)
                skipped = done.returncode == SKIPPED
                # Only a root without setpriv has no way to run the user switch.
                may_skip = case == "unreadable" and os.geteuid() == 0 and as_nobody() is None
                self.assertTrue(done.returncode == 0 or (skipped and may_skip),
                                f"{case} in a private folder: exit {done.returncode}\n{done.stdout}{done.stderr}")
                if skipped:
                    print(f"{case} in a private folder: {done.stdout.strip()}")

    def test_stdin(self):
        """Standard input ("-"), /dev/stdin and a FIFO, none of which can seek,
        print exactly what the file itself prints, in every format and with
        resumption in fresh instances; a tagged stream never reads as untagged."""
        files = corpus_files(required=False) + [sample_file(), write_file("untagged.mp3", audio()),
                                                write_file("empty.mp3", b"")]
        fifo = work_path("fifo.mp3")
        os.mkfifo(fifo)
        tagged = 0
        for path in files:
            with open(path, "rb") as f:
                data = f.read()
            for mode in MODES + [["--json", "--stop-every", 1, "--resume-fresh"]]:
                base = run(*mode, path)
                tagged += base[0] == 0
                with self.subTest(file=os.path.basename(path), mode=mode):
                    self.assertTrue(run(*mode, "-", data=data) == tuple(
                        as_named(t, path, "-") if isinstance(t, str) else t for t in base), "a pipe on - differs")
                    with open(path, "rb") as f:
                        got = run(*mode, "/dev/stdin", stdin=f)
                    self.assertTrue(got == tuple(as_named(t, path, "/dev/stdin") if isinstance(t, str) else t
                                                 for t in base), "/dev/stdin from the file differs")
                    if mode == [] or mode == ["--trace"]:
                        # /dev/stdin on a pipe, from a shell as a user would type it.
                        done = subprocess.run(["bash", "-c", 'cat -- "$1" | "$2" "${@:3}" /dev/stdin', "bash", path,
                                               ARGS.id3dump] + [str(m) for m in mode], capture_output=True, timeout=600)
                        self.assertTrue((done.returncode, done.stdout.decode("utf-8", "surrogateescape")) ==
                                        (base[0], as_named(base[1], path, "/dev/stdin")), "cat | /dev/stdin differs")
            with self.subTest(file=os.path.basename(path), through="a FIFO"):
                # A FIFO, written by another process.
                writer = subprocess.Popen(["bash", "-c", 'cat -- "$1" > "$2"', "bash", path, fifo])
                got = run(fifo)
                writer.wait(timeout=600)
                self.assertTrue(got == tuple(as_named(t, path, fifo) if isinstance(t, str) else t for t in run(path)),
                                "the FIFO differs")
        self.assertGreater(tagged, 0, "some tagged files")

        # "-" named twice reads the same held copy; with -r and -j too.
        sample = sample_file()
        with open(sample, "rb") as f:
            data = f.read()
        once = as_named(run("--json", sample)[1], sample, "-")
        for arguments in (["-", "-"], ["-r", "-j", 4, "-", "-"]):
            with self.subTest(arguments=arguments):
                self.assertEqual(run("--json", *arguments, data=data), (0, once * 2, ""))

    def test_names(self):
        """Genre numbers get their names, picture types theirs; file names with
        control characters or bytes that are not UTF-8 stay on their line and
        stay recoverable."""
        frames = [frame(4, "TCON", b"\0" + stored.encode()) for stored, _ in GENRES]
        path = write_file("genres.mp3", tag(4, *frames) + audio() + v1(title=b"V1", genre=0x11))
        lines = rows_of(run(path)[1])
        got = [l[45:] for l in lines if l.split()[1] == "TCON"]
        self.assertEqual(got, [shown for _, shown in GENRES] + ["17 [Rock]"], "genres")
        # ID3v1 genre bytes, beyond the list and "none" (255) included.
        for byte, shown in ((0, "0 [Blues]"), (147, "147 [Synthpop]"), (191, "191 [Psybient]"), (192, "192"),
                            (255, "")):
            with self.subTest(id3v1_genre=byte):
                trailer_only = write_file(f"v1-{byte}.mp3", audio() + v1(title=b"T", genre=byte))
                genre = [l[45:] for l in rows_of(run(trailer_only)[1]) if l.split()[1] == "TCON"]
                self.assertEqual(genre, [shown])

        # The whole list, against a peer's (mutagen spells three names otherwise).
        peer = peer_genres()
        if peer is None:
            print("note: mutagen is not installed; the genre list is not compared with its list")
        else:
            frames = [frame(3, "TCON", f"\0({n})".encode()) for n in range(192)]
            listed = write_file("all-genres.mp3", tag(3, *frames))
            names = [re.sub(r"^\(\d+\) \[(.*)\]$", r"\1", l[45:]) for l in rows_of(run(listed)[1])]
            ours_only = {40: ("Alternative Rock", "Alt. Rock"), 59: ("Gangsta", "Gangsta Rap"),
                         84: ("Fast Fusion", "Fast-Fusion")}
            for n, (theirs, mine) in enumerate(zip(peer[:192], names)):
                with self.subTest(genre=n):
                    self.assertEqual(mine, ours_only[n][0] if n in ours_only and theirs == ours_only[n][1] else theirs,
                                     f"mutagen {theirs!r}")
            self.assertEqual(len(names), 192, "genres")

        # Picture types 0 to 20 have names, 21 and beyond none.
        types = {0: "Other", 3: "Cover (front)", 17: "A bright coloured fish", 20: "Publisher logotype", 21: None}
        frames = [frame(3, "APIC", b"\0image/png\0" + bytes([t]) + b"d\0") for t in types]
        got = [l[45:] for l in rows_of(run(write_file("pictures.mp3", tag(3, *frames)))[1])]
        want = [f"image/png {t}" + (f" [{name}]" if name else "") + " d" for t, name in types.items()]
        self.assertEqual(got, want, "picture types")

        # File names: each stays one line, escaped so that no two names look
        # alike; in JSON, readable UTF-8 and, where the name is not UTF-8, its bytes.
        content = tag(3, frame(3, "TIT2", b"\0x"))
        names = [os.path.join(os.fsencode(ARGS.work), n) for n in
                 (b"new\nline.mp3", b"caf\xe9.mp3", b"back\\slash.mp3", b"tab\t\x1b[31m.mp3", b"\xc2\x85.mp3")]
        for name in names:
            with open(name, "wb") as f:
                f.write(content)
        missing = os.path.join(os.fsencode(ARGS.work), b"gone\n.mp3")
        shown = [escaped_name(os.fsdecode(n)) for n in names]
        status, out, err = run(*[os.fsdecode(n) for n in names + [missing]])
        self.assertEqual(status, 1, "names: exit")
        self.assertEqual([l for l in lines_of(out) if l and not l.startswith(" ")], [f"{s}: ID3v2.3" for s in shown],
                         "headers")
        self.assertEqual(lines_of(err), [f"id3dump: {escaped_name(os.fsdecode(missing))}: No such file or directory"],
                         "error line")
        trace = [l[2:] for l in lines_of(run("--trace", *[os.fsdecode(n) for n in names])[1]) if l.startswith("# ")]
        self.assertEqual(trace, shown, "trace names")
        for name, record in zip(names, json_lines(run("--json", *[os.fsdecode(n) for n in names])[1])):
            with self.subTest(name=name):
                try:
                    utf8 = name.decode("utf-8")
                except UnicodeDecodeError:
                    utf8 = None
                if utf8 is None:
                    self.assertTrue(record["file_bytes"] is not None and bytes.fromhex(record["file_bytes"]) == name
                                    and record["file"] == name.decode("utf-8", "replace"),
                                    f"JSON name {record['file']!r}")
                else:
                    self.assertTrue(record["file"] == utf8 and record["file_bytes"] is None,
                                    f"JSON name {record['file']!r}")

    def test_manual(self):
        """The help text and the manual page list the same options, each taking
        a value in both or in neither; the manual's examples of the JSON output
        give, on the sample, what the page shows."""
        with open(ARGS.manual, encoding="utf-8") as f:
            page = f.read()
        in_help, in_page = help_options(), manual_options(page)
        self.assertGreater(len(in_help), 10, f"options of the help text: {in_help}")
        for option in sorted(set(in_help) | set(in_page)):
            with self.subTest(option=option):
                self.assertEqual(in_help.get(option), in_page.get(option),
                                 f"help {in_help.get(option, 'missing')}, manual page {in_page.get(option, 'missing')}"
                                 " (True: takes a value)")

        if not shutil.which("jq"):
            self.skipTest("jq is not installed (scripts/prereqs.sh jq), so the manual's jq examples cannot run")
        examples = re.findall(r"^\.EX\n(.*?)^\.EE$", page, re.S | re.M)
        commands = 0
        for block in examples:
            steps = re.split(r"^\$ ", unroff(block), flags=re.M)[1:]
            for step in steps:
                command, _, shown = step.partition("\n")
                if "jq" not in command:
                    continue
                commands += 1
                with self.subTest(command=command):
                    sample_file()
                    env = dict(os.environ, PATH=os.path.dirname(os.path.abspath(ARGS.id3dump)) + os.pathsep +
                               os.environ.get("PATH", ""))
                    done = subprocess.run(["bash", "-o", "pipefail", "-c", command], cwd=ARGS.work, env=env,
                                          capture_output=True, text=True, timeout=600)
                    self.assertTrue(done.returncode == 0 and done.stdout == shown,
                                    f"exit {done.returncode}\n{done.stdout}{done.stderr}\nshown:\n{shown}")
        self.assertGreaterEqual(commands, 2, "jq examples in the manual page")


def main():
    global ARGS
    parser = argparse.ArgumentParser()
    for option in ("--id3dump", "--id3sample", "--filter", "--corpus", "--work"):
        parser.add_argument(option, required=True)
    parser.add_argument("--manual", help="the manual page (id3dump.1), for the case 'manual'")
    parser.add_argument("case", nargs="+", help="a test of ToolTests without its test_ prefix")
    ARGS = parser.parse_args()
    ARGS.filter = os.path.abspath(ARGS.filter)
    unknown = [c for c in ARGS.case if not hasattr(ToolTests, "test_" + c)]
    if unknown:
        sys.exit(f"tool_tests.py: unknown case '{unknown[0]}'")
    suite = unittest.TestSuite(ToolTests("test_" + c) for c in ARGS.case)
    result = unittest.TextTestRunner(stream=sys.stdout, verbosity=2).run(suite)
    if not result.wasSuccessful():
        sys.exit(1)
    # Cases skipped as a whole (not one row of them) could not run here.
    whole_skips = [t for t, _ in result.skipped if isinstance(t, ToolTests)]
    sys.exit(SKIPPED if len(whole_skips) == result.testsRun else 0)


if __name__ == "__main__":
    main()
