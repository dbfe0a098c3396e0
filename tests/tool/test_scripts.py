#!/usr/bin/python3
"""id3dump for people and their scripts: the common keys (against mutagen's
easy interface on the corpus), tables through Python's csv module, a line
for every file, warnings for damage, the text output people read, the docs
in step with --help, run.sh from elsewhere and the stripped install.

Runs under unittest or pytest from the checkout (the i386 build, ../shared), or as
    test_scripts.py --id3dump PATH --id3sample PATH --corpus DIR --work DIR
        [--source DIR --build DIR --cmake PATH] [unittest arguments]
A test that cannot run here (no corpus, no mutagen, no jq) is skipped with
its reason.
"""

import argparse
import csv
import io
import json
import os
import re
import shutil
import struct
import subprocess
import sys
import unittest
import zlib

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from id3write import ape, frame, tag, v1, with_footer  # noqa: E402  the tests' one tag writer

ARGS = None


# ------------------------------------------------------------ fixtures

def text(version, fid, value, encoding=0):
    return frame(version, fid, bytes([encoding]) + value.encode("latin-1" if encoding == 0 else "utf-8"))


def comment(version, description, value, fid="COMM"):
    return frame(version, fid, b"\0eng" + description.encode("latin-1") + b"\0" + value.encode("latin-1"))


def trailer(title="", artist="", album="", year="", genre=255):
    return v1(title=title.encode("latin-1"), artist=artist.encode("latin-1"), album=album.encode("latin-1"),
              year=year.encode("latin-1"), genre=genre)


AUDIO = b"\xff\xfb\x90\x64" + b"\0" * 400


def write(name, data):
    path = os.path.join(ARGS.work, name)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)
    return path


def run(*arguments, cwd=None):
    done = subprocess.run([ARGS.id3dump, *map(str, arguments)], capture_output=True, timeout=600, cwd=cwd)
    return done.returncode, done.stdout.decode("utf-8", "replace"), done.stderr.decode("utf-8", "replace")


def json_lines(stdout):
    return [json.loads(line) for line in stdout.split("\n") if line]


def as_list(value):
    return [] if value is None else [value] if isinstance(value, str) else value


def corpus_files(test):
    if not os.path.isdir(ARGS.corpus):
        test.skipTest(f"no corpus at {ARGS.corpus}")
    return sorted(os.path.join(d, f) for d, _, names in os.walk(ARGS.corpus) for f in names)


# ------------------------------------------------------------ common keys

class CommonKeys(unittest.TestCase):
    def test_keys_come_from_the_first_tag_that_has_them(self):
        """Keys of the first ID3v2 tag, gaps filled from later ones, then the
        trailer; lists where a frame holds several values; the comment
        without a description; user-defined frames by their usual names; the
        pictures of the first tag that has any."""
        picture = frame(3, "APIC", b"\0image/png\0\x03front\0\x89PNG")
        first = tag(3, text(3, "TIT2", "First"), frame(3, "TPE1", b"\0Foo\0Bar"), text(3, "TCON", "(17)"),
                    text(3, "TYER", "2003"), text(3, "TDAT", "0504"), text(3, "TIME", "1230"),
                    comment(3, "iTunNORM", " 0000044E"), comment(3, "", "plain words"),
                    frame(3, "TXXX", b"\0REPLAYGAIN_TRACK_GAIN\0-6.50 dB"),
                    frame(3, "TXXX", b"\0MusicBrainz Artist Id\0a1b2"),
                    frame(3, "UFID", b"http://musicbrainz.org\0c3d4"), text(3, "TPOS", "1/2"), picture)
        second = tag(4, text(4, "TIT2", "Second"), text(4, "TPE2", "The Band"),
                     frame(4, "APIC", b"\0image/jpeg\0\x04back\0\xff\xd8"))
        path = write("keys/layered.mp3", first + second + AUDIO + trailer("V1", "V1 Artist", "V1 Album", "1999", 13))
        status, out, err = run("--json", path)
        self.assertEqual((status, err), (0, ""))
        record = json_lines(out)[0]
        self.assertEqual(record["common"], {
            "title": "First", "artist": ["Foo", "Bar"], "album": "V1 Album", "album_artist": "The Band",
            "date": "2003-04-05T12:30:00", "disc": "1/2", "disc_number": 1, "disc_total": 2, "genre": "Rock",
            "comment": "plain words",
            "replaygain_track_gain": "-6.50 dB", "musicbrainz_artistid": "a1b2", "musicbrainz_trackid": "c3d4"})
        self.assertEqual(list(record["common"])[:4], ["title", "artist", "album", "album_artist"])
        self.assertEqual(record["pictures"], [{"type": "Cover (front)", "mime": "image/png", "description": "front"}])
        self.assertEqual(record["chapters"], [])

    GENRES = [  # stored, the genres people read
        ("(17)", ["Rock"]),
        ("17", ["Rock"]),
        ("(17)Rock", ["Rock"]),
        ("(4)Eurodisco", ["Disco", "Eurodisco"]),
        ("(17)(13)", ["Rock", "Pop"]),
        ("Rock / Pop", ["Rock / Pop"]),  # one value: " / " is its own
        ("Rock\0Pop", ["Rock", "Pop"]),
        ("(Rap & Hip-Hop)", ["(Rap & Hip-Hop)"]),
        ("((words)", ["(words)"]),
        ("Top 40", ["Top 40"]),
    ]

    def test_genres_as_names(self):
        paths = [write(f"genres/{i}.mp3", tag(3, text(3, "TCON", stored)) + AUDIO)
                 for i, (stored, _) in enumerate(self.GENRES)]
        for (stored, genres), record in zip(self.GENRES, json_lines(run("--json", *paths)[1])):
            with self.subTest(stored=stored):
                self.assertEqual(as_list(record["common"].get("genre")), genres)
        v1 = write("genres/v1.mp3", AUDIO + trailer("T", genre=17))
        self.assertEqual(json_lines(run("--json", v1)[1])[0]["common"], {"title": "T", "genre": "Rock"})

    def test_chapters_with_times_and_titles(self):
        title = frame(4, "TIT2", b"\0Intro")
        chapter = frame(4, "CHAP", b"ch1\0" + struct.pack(">IIII", 0, 10500, 0xFFFFFFFF, 0xFFFFFFFF) + title)
        path = write("chapters/book.mp3", tag(4, text(4, "TIT2", "Book"), chapter) + AUDIO)
        status, out, _ = run("--json", path)
        record = json_lines(out)[0]
        if not any(p["name"] == "CHAP" for p in record["properties"]):
            self.skipTest("this filter does not send chapters")
        self.assertEqual(record["chapters"], [{"id": "ch1", "start": 0, "end": 10.5, "title": "Intro"}])
        line = [l for l in run(path)[1].split("\n") if "CHAP" in l][0]
        self.assertRegex(line, r"CHAP  chapter +ch1 0:00\.000 0:10\.500 ff ff ff ff ff ff ff ff Intro$")

    def test_tags_at_the_end(self):
        """Where each tag came from, and the common keys: an ID3v2 tag before
        an APE tag, the APE tag before the trailer, whatever their order in the file."""
        items = [("Title", b"Ape title", 0), ("Album Artist", b"Ape AA", 0), ("REPLAYGAIN_TRACK_GAIN", b"-1 dB", 0),
                 ("Year", b"1999", 0), ("Cover Art (Front)", b"c.jpg\0\xff\xd8", 2)]
        path = write("end/all.mp3", AUDIO + ape(items) + with_footer(tag(4, text(4, "TIT2", "Appended"))) +
                     trailer("V1 title", artist="V1 artist"))
        record = json_lines(run("--json", path)[1])[0]
        self.assertEqual(record["tags"], ["APEv2", "ID3v2.4 at the end", "ID3v1"])
        self.assertEqual(record["common"], {"title": "Appended", "album_artist": "Ape AA", "date": "1999",
                                            "replaygain_track_gain": "-1 dB", "artist": "V1 artist"})
        self.assertIn(": APEv2, ID3v2.4 at the end, ID3v1", run(path)[1].split("\n")[0])
        v1_only = write("end/apev1.mp3", AUDIO + ape([("Artist", b"A", 0)], version=1000, header=False) + trailer("T"))
        self.assertEqual(json_lines(run("--json", v1_only)[1])[0]["tags"], ["APEv1", "ID3v1"])
        # A tag at the start with the footer flag: its footer passed over to the next tag.
        footed = write("end/footed.mp3", with_footer(tag(4, text(4, "TIT2", "A"))) + tag(3, text(3, "TPE1", "B")) + AUDIO)
        record = json_lines(run("--json", footed)[1])[0]
        self.assertEqual((record["tags"], record["common"]), (["ID3v2.4", "ID3v2.3"], {"title": "A", "artist": "B"}))

    # Where mutagen's easy interface and the common keys differ on the
    # corpus, and why: {(file, key): reason}.
    EXPLAINED = {
        **{(name, key): "mutagen refuses a tag that claims more bytes than the file holds; id3dump reads "
                        "the frames there are and warns"
           for name, keys in [
               ("mutagen/id3v24_extended_header.id3", ["title", "artist", "album", "date", "track", "genre", "comment"]),
               ("taglib/compressed_id3_frame.mp3", ["title", "artist", "album", "genre"]),
               ("taglib/compressed_id3_frame_invalid.mp3", ["title", "artist", "album", "genre"]),
               ("taglib/excessive_alloc.mp3", ["title", "artist", "album", "date", "track", "genre", "comment"]),
               ("taglib/extended-header.mp3", ["title", "artist", "album", "date", "track", "genre"]),
               ("taglib/w000.mp3", ["title", "artist", "album", "track", "genre", "comment"])]
           for key in keys},
        **{("taglib/duplicate_id3v2.mp3", key): "mutagen reads the first of two ID3v2 tags only; the common "
                                                "keys fill what the first lacks from the second"
           for key in ["date", "track", "disc", "genre", "album_artist"]},
        **{(name, key): "the tags at the end of the file (an ID3v2 tag after the audio, an APE tag) are read; "
                        "mutagen's ID3 reader sees neither"
           for name, keys in [
               ("mutagen/audacious-trailing-id32-id31.mp3", ["title", "artist", "album", "date", "track", "genre", "comment"]),
               ("mutagen/audacious-trailing-id32-apev2.mp3", ["title", "artist", "album", "date", "track", "genre", "comment"])]
           for key in keys},
        ("mutagen/id3v1v2-combined.mp3", "date"): "an ID3v2.4 tag holding TYER: mutagen takes the date from "
                                                  "the ID3v1 trailer before it converts TYER, id3dump from "
                                                  "the ID3v2 tag",
        ("mutagen/bad-TYER-frame.mp3", "date"): "the year is a byte-order mark stored as Latin-1; mutagen "
                                                "drops it as no year, id3dump shows its characters",
        ("mutagen/apev2-lyricsv2.mp3", "date"): "the year is \"0\"; mutagen rewrites it as a time stamp, "
                                                "\"0000\"",
    }
    MUTAGEN_KEYS = {"title": "title", "artist": "artist", "album": "album", "date": "date", "track": "tracknumber",
                    "disc": "discnumber", "genre": "genre", "album_artist": "albumartist"}
    MUTAGEN_FRAMES = {"comment": "COMM", "lyrics": "USLT"}

    @staticmethod
    def described_text(tags, frame_id):
        """The text of the first frame without a description, else of the first, as mutagen reads it."""
        frames = tags.getall(frame_id) if tags is not None else []
        chosen = next((f for f in frames if f.desc == ""), frames[0] if frames else None)
        if chosen is None:
            return []
        text = chosen.text if isinstance(chosen.text, list) else [chosen.text]
        return [t for t in text if t] if frame_id == "COMM" else [chosen.text]

    def test_corpus_agrees_with_mutagen(self):
        """For every corpus file, the common keys equal mutagen's easy
        interface, value for value, and the comment and lyrics mutagen's
        COMM and USLT texts, but for the explained differences."""
        files = corpus_files(self)
        try:
            from mutagen.easyid3 import EasyID3
            from mutagen.id3 import ID3
        except ImportError:
            self.skipTest("python3-mutagen is not installed")
        status, out, _ = run("--json", *files)
        records = json_lines(out)
        self.assertEqual([r["file"] for r in records], files)
        differences = {}
        for path, record in zip(files, records):
            try:
                easy = EasyID3(path)
            except Exception:  # no tag mutagen can read
                easy = {}
            try:
                tags = ID3(path)
            except Exception:
                tags = None
            for key, easy_key in self.MUTAGEN_KEYS.items():
                ours, theirs = as_list(record["common"].get(key)), list(easy.get(easy_key, []))
                if ours != theirs:
                    differences[(os.path.relpath(path, ARGS.corpus), key)] = (ours, theirs)
            for key, frame_id in self.MUTAGEN_FRAMES.items():
                ours, theirs = as_list(record["common"].get(key)), self.described_text(tags, frame_id)
                if ours != theirs:
                    differences[(os.path.relpath(path, ARGS.corpus), key)] = (ours, theirs)
        unexplained = {k: v for k, v in differences.items() if k not in self.EXPLAINED}
        stale = sorted(k for k in self.EXPLAINED if k not in differences)
        self.assertEqual(unexplained, {}, "differences from mutagen that no reason explains")
        self.assertEqual(stale, [], "explained differences that no longer occur")


# ------------------------------------------------------------ every file

class EveryFileAccountedFor(unittest.TestCase):
    def test_a_line_for_every_file(self):
        """-r --json: a line for every file under the folder, one without a
        tag and an empty one included; a file that cannot be read is a line
        with its error; exit statuses as before."""
        root = os.path.join(ARGS.work, "tree")
        shutil.rmtree(root, ignore_errors=True)
        write("tree/a/tagged.mp3", tag(3, text(3, "TIT2", "T")) + AUDIO)
        write("tree/a/b/untagged.mp3", AUDIO)
        write("tree/empty.mp3", b"")
        write("tree/v1 only, \"quoted\".mp3", AUDIO + trailer("V1"))
        files = sorted(os.path.join(d, f) for d, _, names in os.walk(root) for f in names)
        status, out, err = run("-r", "--json", root)
        self.assertEqual((status, err), (0, ""))
        records = json_lines(out)
        self.assertEqual(len(out.split("\n")) - 1, len(files))
        self.assertEqual(sorted(r["file"] for r in records), files)
        untagged = [r for r in records if r["file"].endswith("untagged.mp3")][0]
        self.assertEqual((untagged["open"], untagged["tags"], untagged["common"], untagged["error"]),
                         (-10, [], {}, None))

        missing = os.path.join(root, "missing.mp3")
        tagged = os.path.join(root, "a", "tagged.mp3")
        status, out, err = run("--json", missing, tagged)
        records = json_lines(out)
        self.assertEqual(status, 1)
        self.assertEqual([r["file"] for r in records], [missing, tagged])
        self.assertEqual((records[0]["error"], records[0]["open"]), ("No such file or directory", None))
        self.assertEqual(err, f"id3dump: {missing}: No such file or directory\n")


# ------------------------------------------------------------ tables

class Tables(unittest.TestCase):
    def files(self):
        return [write("table/plain.mp3", tag(3, text(3, "TIT2", "Title"), text(3, "TPE1", "A / B")) + AUDIO),
                write("table/awkward.mp3", tag(3, text(3, "TIT2", 'Say "hi", then\nleave'),
                                               text(3, "TALB", "tab\there"), text(3, "TCON", "(17)")) + AUDIO),
                write("table/none.mp3", AUDIO),
                os.path.join(ARGS.work, "table", "missing.mp3")]

    def test_csv_loads_in_the_csv_module(self):
        files = self.files()
        fields = "file,title,artist,album,genre,pictures,error"
        status, out, _ = run("--format", "csv", "--fields", fields, *files)
        self.assertEqual(status, 1)  # the missing file
        rows = list(csv.reader(io.StringIO(out, newline="")))
        self.assertEqual(rows[0], fields.split(","))
        self.assertEqual(rows[1:], [
            [files[0], "Title", "A / B", "", "", "", ""],
            [files[1], 'Say "hi", then\nleave', "", "tab\there", "Rock", "", ""],
            [files[2], "", "", "", "", "", ""],
            [files[3], "", "", "", "", "", "No such file or directory"]])
        # The same values as the JSON output's.
        for row, record in zip(rows[1:], json_lines(run("--json", *files)[1])):
            self.assertEqual(row[1], " / ".join(as_list(record["common"].get("title"))))

    def test_tsv_escapes_what_would_break_a_row(self):
        status, out, _ = run("--format", "tsv", "--fields", "title,album", self.files()[1])
        self.assertEqual((status, out), (0, 'title\talbum\nSay "hi", then\\nleave\ttab\\there\n'))

    USAGE = [
        (["--fields", "title"], "option '--fields' needs '--format tsv' or '--format csv'"),
        (["--format", "csv", "--fields", "title,nonesuch"], "option '--fields' knows no field 'nonesuch'"),
        (["--format", "xml"], "option '--format' needs text, json, tsv or csv, not 'xml'"),
        (["--format", "csv", "--json"], "options '--json', '--trace' and '--format' choose one output"),
    ]

    def test_usage_errors(self):
        for arguments, message in self.USAGE:
            with self.subTest(arguments=arguments):
                status, out, err = run(*arguments, "x.mp3")
                self.assertEqual((status, out), (2, ""))
                self.assertIn(message, err)


# ------------------------------------------------------------ warnings

class Warnings(unittest.TestCase):
    TAG = tag(3, text(3, "TIT2", "Title"), text(3, "TALB", "Album Artist Album"), text(3, "TPE1", "Artist"))
    # bytes kept, the warnings (besides the tag's claim), the last value read
    CUTS = [
        (10 + 16 + 10 + 12, ["frame TALB (tag id 2) is cut short by the end of the file"], "Album Artis"),
        (10 + 16 + 29 + 4, [], "Album Artist Album"),  # inside the next frame's header: nothing of it arrives
        (len(TAG), None, "Artist"),                    # whole: no warning at all
    ]

    def test_a_cut_tag_warns_and_reads_what_is_there(self):
        for keep, frames, last in self.CUTS:
            with self.subTest(keep=keep):
                path = write(f"cut/{keep}.mp3", self.TAG[:keep])
                status, out, err = run(path)
                self.assertEqual(status, 0)
                expected = [] if frames is None else [
                    f"id3dump: {path}: warning: ID3v2.3 tag at offset 0 claims {len(self.TAG)} bytes, "
                    f"but the file ends after {keep}"] + [f"id3dump: {path}: warning: {w}" for w in frames]
                self.assertEqual(err.split("\n")[:-1], expected)
                self.assertTrue(out.split("\n")[-2].endswith(" " + last), out)
                record = json_lines(run("--json", path)[1])[0]
                self.assertEqual(record["warnings"], [line.split(": warning: ", 1)[1] for line in expected])

    DAMAGE = [  # the tag, the warnings
        ("padding holding data", tag(3, text(3, "TIT2", "T"), b"\0\0\0\0junk", padding=6),
         ["ID3v2.3 tag at offset 0: its padding at offset 22 holds data up to offset 30"]),
        ("padding of zeros", tag(3, text(3, "TIT2", "T"), padding=20), []),
        ("frames to the tag's end", tag(3, text(3, "TIT2", "T"), text(3, "TALB", "A")), []),
    ]

    def test_damage_inside_a_tag_warns(self):
        """Warnings in every output, the exit status 0."""
        for name, data, warnings in self.DAMAGE:
            with self.subTest(name):
                path = write(f"damage/{len(data)}.mp3", data + AUDIO)
                status, out, err = run(path)
                self.assertEqual((status, err), (0, "".join(f"id3dump: {path}: warning: {w}\n" for w in warnings)))
                self.assertEqual(json_lines(run("--json", path)[1])[0]["warnings"], warnings)
                cells = run("--format", "tsv", "--fields", "file,warnings", path)[1].split("\n")[1].split("\t")
                self.assertEqual(cells[1], "; ".join(warnings))

    def test_frames_past_their_tag_and_damaged_compressed_frames_warn(self):
        cover = b"\0image/png\0\3cover\0" + bytes(range(256)) * 8
        packed = zlib.compress(cover)
        compressed = b"APIC" + (4 + len(packed)).to_bytes(4, "big") + b"\0\x80" + len(cover).to_bytes(4, "big") + packed
        damaged = compressed[:-1] + bytes([compressed[-1] ^ 1])  # the checksum's last byte
        title = frame(3, "TIT2", b"\0Title")
        past = title[:4] + (len(title) - 10 + 11).to_bytes(4, "big") + title[8:]  # 11 bytes past the tag
        offset = 10 + len(compressed)
        for frames, warnings, pictures in [
            ((compressed,), [], 1),
            ((damaged,), [f"compressed frame APIC at offset 10 does not inflate to its stated {len(cover)} bytes; "
                          "it is passed over"], 0),
            ((compressed, past), [f"frame TIT2 at offset {offset} claims 11 bytes past its tag's end; "
                                  "it is read up to that end"], 1),
        ]:
            with self.subTest(warnings=warnings):
                path = write("frames/%d.mp3" % len(warnings[0] if warnings else ""), tag(3, *frames) + v1(b"T"))
                status, out, err = run(path)
                self.assertEqual(status, 0)
                self.assertEqual(err.split("\n")[:-1], [f"id3dump: {path}: warning: {w}" for w in warnings])
                record = json_lines(run("--json", path)[1])[0]
                self.assertEqual(record["warnings"], warnings)
                self.assertEqual(len(record["pictures"]), pictures)
                if pictures:
                    self.assertEqual(record["pictures"][0]["description"], "cover")
                if past in frames:
                    self.assertEqual(record["common"]["title"], "Title")

    def test_a_truncated_corpus_file(self):
        corpus_files(self)
        source = os.path.join(ARGS.corpus, "mutagen", "id3v1v2-combined.mp3")
        with open(source, "rb") as f:
            path = write("cut/corpus.mp3", f.read(92))  # inside the year frame's body
        status, out, err = run(path)
        self.assertEqual(status, 0)
        self.assertIn(f"id3dump: {path}: warning: ID3v2.4 tag at offset 0 claims", err)
        self.assertIn("is cut short by the end of the file", err)
        self.assertTrue(json_lines(run("--json", path)[1])[0]["warnings"])


# ------------------------------------------------------------ fields exact

def utf16z(value):
    return b"\xff\xfe" + value.encode("utf-16-le") + b"\0\0"


def chapter_body(element, start, end, title_frame):
    return element + b"\0" + struct.pack(">IIII", start, end, 0xFFFFFFFF, 0xFFFFFFFF) + title_frame


class FieldsExact(unittest.TestCase):
    """Fields and common keys equal what the frames hold, wherever a
    description or a value has spaces or " / ", read in one go and stopped
    after every frame in fresh instances."""

    TITLE = frame(3, "TIT2", b"\0Intro / Part One\0Two")
    CASES = [  # name, tag, {frame: fields of its first property}, common keys expected
        ("comment, a one-word description", tag(3, comment(3, "Note", "text a / b")),
         {"COMM": ["Note", "text a / b"]}, {"comment": "text a / b"}),
        ("comment, several words; one without a description comes first",
         tag(3, comment(3, "ID3v1 Comment", "a b"), comment(3, "Catalog Number", "tempa049"), comment(3, "", "main")),
         {"COMM": ["ID3v1 Comment", "a b"]}, {"comment": "main"}),
        ("comment, a description of spaces", tag(3, comment(3, "   ", " x")), {"COMM": ["   ", " x"]}, {"comment": " x"}),
        ("lyrics described by a title",
         tag(3, frame(3, "USLT", b"\x01eng" + utf16z("Prayer Lord") + "Lord, have mercy\non us".encode("utf-16"))),
         {"USLT": ["Prayer Lord", "Lord, have mercy\non us"]}, {"lyrics": "Lord, have mercy\non us"}),
        ("a value holding \" / \"", tag(3, text(3, "TIT2", "Penny Lane / Strawberry Fields Forever")),
         {"TIT2": None}, {"title": "Penny Lane / Strawberry Fields Forever"}),
        ("several values each holding spaces, a frame twice",
         tag(4, frame(4, "TPE1", b"\3Foo Bar\0Baz / Qux"), frame(4, "TPE1", b"\3Foo Bar"), text(4, "TALB", "An Album")),
         {"TPE1": None}, {"artist": ["Foo Bar", "Baz / Qux"], "album": "An Album"}),
        ("a year and a time of one tag are one date; track and disc as numbers",
         tag(3, text(3, "TYER", "2013"), frame(3, "TDRC", b"\0" + b"2013"), text(3, "TRCK", "3/12"), text(3, "TPOS", "2")),
         {}, {"date": "2013", "track": "3/12", "track_number": 3, "track_total": 12, "disc": "2", "disc_number": 2}),
        ("genres: a reference, parenthesised text", tag(4, frame(4, "TCON", b"\0(17)\0(Rap & Hip-Hop)")),
         {"TCON": None}, {"genre": ["Rock", "(Rap & Hip-Hop)"]}),
        ("a chapter whose title holds \" / \"", tag(3, frame(3, "CHAP", chapter_body(b"ch 1", 0, 10000, TITLE))),
         {"CHAP": ["ch 1", 0, 10000, "ff ff ff ff", "ff ff ff ff", ["Intro / Part One", "Two"]]}, {}),
        ("a table of contents", tag(3, frame(3, "CTOC", b"toc\0\x03\x02ch 1\0ch 2\0")),
         {"CTOC": ["toc", "03", 2, "ch 1", "ch 2"]}, {}),
        ("a people list with spaces", tag(3, frame(3, "IPLS", b"\0mix engineer\0Ann Lee\0lead vocals\0Bo\0"), text(3, "TIT2", "T")),
         {None: ["mix engineer", "Ann Lee", "lead vocals", "Bo"]}, {"title": "T"}),
        ("synchronised lyrics", tag(3, frame(3, "SYLT", b"\0eng\x02\x01my song\0Hel\0\0\0\0\x10lo you\0\0\0\0\x20")),
         {"SYLT": ["my song", "Hello you"]}, {}),
    ]

    def test_fields_and_common_are_what_the_frames_hold(self):
        for i, (name, data, fields, common) in enumerate(self.CASES):
            path = write(f"exact/{i}.mp3", data + AUDIO)
            with self.subTest(name):
                records = [json_lines(run("--json", *extra, path)[1])[0]
                           for extra in ([], ["--stop-every", "1", "--resume-fresh"])]
                self.assertEqual(records[1], records[0], "stopped after every frame")
                record = records[0]
                for frame_id, want in fields.items():
                    got = next(p["fields"] for p in record["properties"]
                               if (p["frame"] or p["name"]) == frame_id or (frame_id is None and p["property"] is None))
                    self.assertEqual(got, want, frame_id)
                self.assertEqual(record["common"], common)
                if name.startswith("a chapter"):
                    self.assertEqual(record["chapters"], [{"id": "ch 1", "start": 0, "end": 10, "title": "Intro / Part One / Two"}])


# ------------------------------------------------------------ text mode

class TextMode(unittest.TestCase):
    def test_a_person_reads_it(self):
        frames = [
            text(4, "TPE2", "The Band"),
            text(4, "TPOS", "1/2"),
            text(4, "TLEN", "205000"),
            text(4, "TIPL", "producer\0Ann\0mixer\0Bo"),
            frame(4, "RVA2", b"track\0\x01\xfc\x00\x08\x7f"),
            comment(4, "", "first line\nsecond line", fid="USLT"),
            comment(4, "Note", "about it"),
            comment(4, "", "no description"),
            frame(4, "PCNT", b"\0\0\x01\0"),
        ]
        status, out, _ = run(write("text/person.mp3", tag(4, *frames) + AUDIO))
        lines = out.split("\n")[1:-1]
        self.assertEqual(lines, [
            "  ID3v2.4 at offset 0",
            "     1  TPE2  album artist                   The Band",
            "     2  TPOS  disc                           1/2",
            "     3  TLEN  length                         205000 [3:25.000]",
            "     4  TIPL  involved people list           producer: Ann; mixer: Bo",
            "     5  RVA2  relative volume adjustment (v2.4) track 01 -2.00 dB 08 7f",
            "     6  USLT  lyrics                         first line",
            " " * 45 + "second line",
            "     7  COMM  comment                        Note: about it",
            "     8  COMM  comment                        no description",
            "     9  PCNT  play counter                   256",
        ])


# ------------------------------------------------------------ docs and install

OPTION_LINE = re.compile(r"^  (-\S+(?: [A-Z]+)?(?:, -\S+(?: [A-Z]+)?)*)(?:  |$)", re.M)


def options_of(text):
    """{option: takes a value} of the lines of a usage text."""
    options = {}
    for match in OPTION_LINE.finditer(text):
        for item in match.group(1).split(", "):
            words = item.split()
            options[words[0]] = len(words) > 1
    return options


class DocsAndInstall(unittest.TestCase):
    def readme(self):
        if not ARGS.source:
            self.skipTest("no --source given")
        with open(os.path.join(ARGS.source, "README.md"), encoding="utf-8") as f:
            return f.read()

    def test_readme_lists_the_options_of_the_help(self):
        readme = self.readme()
        block = readme[readme.index("## Reading a library of files"):]
        block = block[block.index("```\n") + 4:]
        block = block[:block.index("```")]
        shown = subprocess.run([ARGS.id3dump, "--help"], capture_output=True, text=True).stdout
        self.assertEqual(options_of(block), options_of(shown))

    def test_readme_jq_examples_run(self):
        if not shutil.which("jq"):
            self.skipTest("jq is not installed")
        readme = self.readme()
        start = readme.index("```sh\nid3dump -r --json ~/Music > library.jsonl")
        commands = readme[start + 6:readme.index("```", start + 6)].strip().split("\n")
        library = os.path.join(ARGS.work, "library")
        write("library/song.mp3", tag(3, text(3, "TIT2", "T"), text(3, "TRCK", "1")) + AUDIO)
        write("library/cut.mp3", tag(3, text(3, "TIT2", "Long title"))[:20])
        env = dict(os.environ, PATH=os.path.dirname(os.path.abspath(ARGS.id3dump)) + os.pathsep + os.environ["PATH"])
        for command in commands:
            with self.subTest(command=command):
                done = subprocess.run(["bash", "-o", "pipefail", "-c", command.replace("~/Music", library)],
                                      cwd=ARGS.work, env=env, capture_output=True, text=True, timeout=300)
                self.assertEqual(done.returncode, 0, done.stderr)

    def test_run_sh_reads_files_from_where_it_is_called(self):
        if not ARGS.source or not os.path.exists(os.path.join(ARGS.source, "build", "i386", "CMakeCache.txt")):
            self.skipTest("no build/i386 in the checkout for run.sh")
        write("elsewhere/song.mp3", tag(3, text(3, "TIT2", "Elsewhere")) + AUDIO)
        done = subprocess.run([os.path.join(ARGS.source, "run.sh"), "--json", "elsewhere/song.mp3"], cwd=ARGS.work,
                              capture_output=True, text=True, timeout=900)
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertEqual(json_lines(done.stdout)[0]["common"], {"title": "Elsewhere"})

    def test_run_sh_tells_options_values_and_files_apart(self):
        # An option's value is no FILE (so the sample is read), whichever
        # option id3dump's help gives a value; after -- every argument is one.
        if not ARGS.source or not os.path.exists(os.path.join(ARGS.source, "build", "i386", "CMakeCache.txt")):
            self.skipTest("no build/i386 in the checkout for run.sh")
        filter_path = os.path.join(ARGS.source, "build", "i386", "libvs_id3.so")
        write("-dash.mp3", tag(3, text(3, "TIT2", "Dash")) + AUDIO)
        sample, dash = "Café Title v2.2", "Dash"
        cases = [
            (["--format", "json"], [sample]),
            (["--format", "csv", "--fields", "title"], [sample]),
            (["--filter", filter_path], [sample]),
            (["--type", "1707"], [sample]),
            (["--stop-every", "1"], [sample]),
            (["-j", "1"], [sample]),
            (["--jobs", "1"], [sample]),
            (["--json", "--", "-dash.mp3"], [dash]),
            (["--json", "--"], [sample]),
        ]
        for arguments, read in cases:
            with self.subTest(arguments=arguments):
                done = subprocess.run([os.path.join(ARGS.source, "run.sh")] + arguments, cwd=ARGS.work,
                                      capture_output=True, text=True, timeout=900)
                self.assertEqual(done.returncode, 0, done.stderr)
                self.assertEqual([title for title in (sample, dash) if title in done.stdout], read)

    def test_installed_binaries_are_stripped(self):
        if not ARGS.build or not ARGS.cmake or not shutil.which("readelf"):
            self.skipTest("no --build and --cmake given, or no readelf")
        prefix = os.path.join(ARGS.work, "prefix")
        shutil.rmtree(prefix, ignore_errors=True)
        done = subprocess.run([ARGS.cmake, "--install", ARGS.build, "--prefix", prefix, "--strip"],
                              capture_output=True, text=True)
        self.assertEqual(done.returncode, 0, done.stderr)
        binaries = [os.path.join(prefix, "bin", "id3dump")] + \
            [os.path.join(d, f) for d, _, names in os.walk(prefix) for f in names if f == "libvs_id3.so"]
        self.assertEqual(len(binaries), 2)
        for path in binaries:
            sections = subprocess.run(["readelf", "-S", "-W", path], capture_output=True, text=True).stdout
            self.assertNotIn(".symtab", sections, path)
            self.assertNotIn(".debug_info", sections, path)
        exported = subprocess.run(["readelf", "--dyn-syms", "-W", binaries[1]], capture_output=True, text=True).stdout
        self.assertIn(" VwGetRtns", exported)


def parse(arguments):
    parser = argparse.ArgumentParser()
    for option in ("--id3dump", "--id3sample", "--corpus", "--work"):
        parser.add_argument(option, required=True)
    for option in ("--source", "--build", "--cmake"):
        parser.add_argument(option)
    return parser.parse_known_args(arguments)


def setUpModule():
    """Under `python3 -m unittest` or pytest, from the checkout: the i386
    build, ../shared/corpus and a fresh folder (ID3DUMP_BUILD names another
    build)."""
    global ARGS
    if ARGS is None:
        source = os.path.abspath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
        build = os.environ.get("ID3DUMP_BUILD", os.path.join(source, "build", "i386"))
        ARGS, _ = parse(["--id3dump", os.path.join(build, "id3dump"), "--id3sample", os.path.join(build, "id3sample"),
                         "--corpus", os.path.join(source, "..", "shared", "corpus"),
                         "--work", os.path.join(build, "tests", "tool", "work", "scripts"), "--source", source,
                         "--build", build, "--cmake", shutil.which("cmake") or ""])
    shutil.rmtree(ARGS.work, ignore_errors=True)
    os.makedirs(ARGS.work)


def main():
    global ARGS
    ARGS, rest = parse(sys.argv[1:])
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)


if __name__ == "__main__":
    main()
