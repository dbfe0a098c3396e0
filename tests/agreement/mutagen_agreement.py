#!/usr/bin/python3
"""Agreement of the filter with mutagen, an independent ID3 reader.

Runs `id3dump --json` and mutagen over the same files and compares, value by
value, what both read from text-information and URL frames, comments, lyrics,
user-defined text and URL frames and a few more kinds, and from the ID3v1
trailer. The files are the shared corpus (when present) and a set that this
script writes with mutagen itself.

Values are matched by property number (user-defined frames by their
description, frames with no number of their own by their id) and by order;
the values of a multi-value frame one by one, as the filter keeps them apart
with " / ". Chapters and tables of contents are compared whole: element id,
times and offsets (or flags and children), and the text of their embedded
frames, the title among them. Every difference must be one of KNOWN_DIFFERENCES,
the differences the filter's protocol decides on purpose; any other fails the
run, and so does a listed difference that no longer occurs.

Usage: mutagen_agreement.py --id3dump PATH [--corpus DIR] [--keep DIR] [-v]
Exit status: 0 agreement, 1 an unlisted or stale difference, 2 setup error.
"""

import argparse
import fnmatch
import io
import json
import os
import struct
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
import id3write  # noqa: E402  (the tests' tag writer, in tests/)

try:
    import mutagen.id3 as id3
except ImportError:
    print("agreement: python3-mutagen is missing (apt-get install python3-mutagen)", file=sys.stderr)
    sys.exit(2)

# ---------------------------------------------------------------- numbering

# Text-information frames: property number, ID3v2.3/2.4 id, ID3v2.2 id.
TEXT_FRAMES = [
    (105, "TALB", "TAL"), (106, "TBPM", "TBP"), (107, "TCOM", "TCM"), (108, "TCON", "TCO"),
    (109, "TCOP", "TCR"), (110, "TDAT", "TDA"), (111, "TDLY", "TDY"), (112, "TENC", "TEN"),
    (113, "TEXT", "TXT"), (114, "TFLT", "TFT"), (115, "TIME", "TIM"), (116, "TIPL", None),
    (117, "TIT1", "TT1"), (118, "TIT2", "TT2"), (119, "TIT3", "TT3"), (120, "TKEY", "TKE"),
    (121, "TLAN", "TLA"), (122, "TLEN", "TLE"), (123, "TMCL", None), (124, "TMOO", None),
    (125, "TMED", "TMT"), (126, "TOAL", "TOT"), (127, "TOFN", "TOF"), (128, "TOLY", "TOL"),
    (129, "TOPE", "TOA"), (130, "TORY", "TOR"), (131, "TOWN", None), (132, "TPE1", "TP1"),
    (133, "TPE2", "TP2"), (134, "TPE3", "TP3"), (135, "TPE4", "TP4"), (136, "TPOS", "TPA"),
    (137, "TPRO", None), (138, "TPUB", "TPB"), (139, "TRCK", "TRK"), (140, "TRDA", "TRD"),
    (141, "TRSN", None), (142, "TRSO", None), (143, "TSIZ", "TSI"), (144, "TSRC", "TRC"),
    (145, "TSOA", "TSA"), (146, "TSOP", "TSP"), (147, "TSOT", "TST"), (148, "TSSE", "TSS"),
    (149, "TSST", None), (150, "TYER", "TYE"),
]
URL_FRAMES = [
    (154, "WCOM", "WCM"), (155, "WCOP", "WCP"), (156, "WOAF", "WAF"), (157, "WOAR", "WAR"),
    (158, "WOAS", "WAS"), (159, "WORS", None), (160, "WPAY", None), (161, "WPUB", "WPB"),
]
# The other kinds compared, with their ID3v2.2 ids (None: no such frame
# there; the picture frame PIC has a layout of its own, see reframe).
OTHER_FRAMES = [
    (80, "COMM", "COM"), (153, "USLT", "ULT"), (152, "USER", None), (103, "SYLT", "SLT"),
    (78, "APIC", "PIC"), (86, "GEOB", "GEO"), (151, "UFID", "UFI"), (93, "PRIV", None),
    (92, "OWNE", None), (82, "ENCR", None), (87, "GRID", None),
]
# Compared too, but without a number of their own: user-defined frames are
# numbered 500 + their tag id, the people list is sent outside any property.
UNNUMBERED_FRAMES = [("TXXX", "TXX"), ("WXXX", "WXX"), ("IPLS", "IPL")]
# Frames with no number of their own that the filter sends named by their id,
# like user-defined frames: text and links with no row, a few iTunes frames,
# chapters. mutagen calls them by their four-letter ids.
# The named text and link frames the written files hold, with the ID3v2.2
# spellings the filter names by their four-letter ids.
NAMED_WRITTEN = [("TCMP", "TCP"), ("TSO2", "TS2"), ("TSOC", "TSC"), ("GRP1", "GP1"), ("MVNM", "MVN"),
                 ("MVIN", "MVI"), ("TDES", None), ("TKWD", None), ("TCAT", None), ("TGID", None),
                 ("TDRL", None), ("WFED", None)]
# Sent whole, not split into values.
WHOLE_NAMED = {"CHAP", "CTOC"}
SEPARATOR = " / "

# ID3v2.4 moved the year and the original release year into times; the
# filter sends them under the numbers of the years, labelled so.
TIME_HOMES = {"TDRC": (150, "TYER"), "TDOR": (130, "TORY")}

NUMBER_OF = {four: number for number, four, _ in TEXT_FRAMES + URL_FRAMES + OTHER_FRAMES}
FRAME_OF = {number: four for four, number in NUMBER_OF.items()}
SHORT_ID_OF = {four: three for _, four, three in TEXT_FRAMES + URL_FRAMES + OTHER_FRAMES if three}
SHORT_ID_OF.update(UNNUMBERED_FRAMES)
SHORT_ID_OF.update((four, three) for four, three in NAMED_WRITTEN if three)

# The properties of the trailer, in the order it sends them.
V1_FIELDS = [(118, "TIT2"), (132, "TPE1"), (105, "TALB"), (150, "TYER"), (80, "COMM"),
             (139, "TRCK"), (108, "TCON")]
V1_LABELS = ["v1:" + fid for _, fid in V1_FIELDS]

# --------------------------------------------------------- known differences

# Each entry: files (globs on the file's label: "written/v24-utf8.mp3",
# "taglib/unsynch.id3"), frames (labels as in the report: "TIT2", "TXXX",
# "v1:COMM"; "*" for all), the shapes of difference it covers, and why the
# two readers differ there.
#   mutagen-only    mutagen reads a value the filter has not
#   filter-only     the filter sends a value mutagen has not
#   empty-sent      the filter sends a property with no text (at most the
#                   spaces of its layout), mutagen drops the frame
#   zero-sent       the filter's value is mutagen's with the 0 bytes of the
#                   body sent where mutagen ends or separates its values
#   syllable-bom    the filter's value is mutagen's with U+FEFF before syllables
#   spaces-trimmed  mutagen's value is the filter's without its outer spaces
#   differs         both have a value at this place and they differ otherwise
KNOWN_DIFFERENCES = [
    # Files written here.
    {"files": ["written/v2[234]-utf16.mp3"], "frames": ["SYLT"], "shapes": ["syllable-bom"],
     "reason": "syllables take the descriptor's byte order; the mark mutagen writes before each is sent"},
    {"files": ["written/v10-long-comment.mp3"], "frames": ["v1:COMM"], "shapes": ["differs"],
     "reason": "a comment byte 29 that is not zero makes the trailer ID3v1.0: all 30 bytes are comment"},
    {"files": ["written/v10-long-comment.mp3"], "frames": ["v1:TRCK"], "shapes": ["mutagen-only"],
     "reason": "ID3v1.1 track only when comment byte 29 is zero; mutagen takes byte 30 whenever it is not"},
    # The corpus.
    {"files": ["taglib/rare_frames.mp3"], "frames": V1_LABELS, "shapes": ["spaces-trimmed"],
     "reason": "an ID3v1 field's leading spaces are text (only trailing ones are padding); mutagen trims both"},
    {"files": ["mutagen/bad-POPM-frame.mp3", "mutagen/vbri.mp3", "taglib/broken-tenc.id3",
               "taglib/005411.id3", "taglib/compressed_id3_frame_invalid.mp3", "taglib/excessive_alloc.mp3"],
     "frames": "*", "shapes": ["empty-sent"],
     "reason": "a frame with no text is still a property; mutagen drops it as junk"},
    {"files": ["taglib/compressed_id3_frame_invalid.mp3"], "frames": ["APIC"], "shapes": ["mutagen-only"],
     "reason": "a compressed frame whose stream inflates past its stated size is damaged and passed over; "
               "mutagen inflates it whole and ignores the size"},
    {"files": ["taglib/duplicate_id3v2.mp3"], "frames": "*", "shapes": ["filter-only"],
     "reason": "filter reads every tag, mutagen only the first"},
    {"files": ["taglib/excessive_alloc.mp3"], "frames": ["TALB"], "shapes": ["filter-only"],
     "reason": "malformed UTF-8 is sent with U+FFFD; mutagen drops the frame"},
    {"files": ["mutagen/audacious-trailing-id32-*.mp3"], "frames": "*", "shapes": ["filter-only", "empty-sent"],
     "reason": "an ID3v2 tag after the audio (closed by a footer), and the trailer before it, are read; mutagen reads neither"},
    {"files": ["mutagen/apev2-lyricsv2.mp3", "taglib/ape-id3v*.mp3"], "frames": ["user"], "shapes": ["filter-only"],
     "reason": "APE items are sent named by their keys; mutagen's ID3 reader has no APE tags"},
    {"files": ["taglib/w000.mp3"], "frames": ["user"], "shapes": ["filter-only"],
     "reason": "a link frame of an id no standard lists (W000) is sent named; mutagen drops it"},
]

# ------------------------------------------------------------------ reading

MAX_PADDING = 16 << 20


def run_id3dump(id3dump, paths):
    """The JSON object id3dump prints for each path."""
    objects = {}
    for start in range(0, len(paths), 200):
        chunk = paths[start:start + 200]
        done = subprocess.run([id3dump, "--json", "--"] + chunk, stdout=subprocess.PIPE,
                              stderr=subprocess.PIPE)
        if done.returncode not in (0, 1):  # 1: some file has no tag
            raise RuntimeError("%s exited with %d: %s" % (
                id3dump, done.returncode, done.stderr.decode(errors="replace").strip()))
        # One object a line; values may hold U+2028 and the like, so split
        # at line feeds only.
        for line in done.stdout.decode("utf-8").split("\n"):
            if line:
                obj = json.loads(line)
                objects[obj["file"]] = obj
    for path in paths:
        if path not in objects:
            raise RuntimeError("%s: id3dump printed nothing for it" % path)
    return objects


class Value:
    """One value a reader gives: what it is matched by, its frame, its text."""

    def __init__(self, key, frame, text):
        self.key = key
        self.frame = frame
        self.text = text


def joined(values):
    """Values as the filter joins them: " / " between non-empty ones."""
    return SEPARATOR.join(v for v in values if v)


def apart(key, frame, texts):
    """One Value for each value of a multi-value frame, split where the
    filter joins them; an empty frame is one empty value."""
    values = [v for text in texts if text for v in text.split(SEPARATOR)]
    return [Value(key, frame, v) for v in values or [""]]


def from_synchsafe(data):
    return (data[0] << 21) | (data[1] << 14) | (data[2] << 7) | data[3]


def trailer_properties(data):
    """The number of properties the trailer gives, 0 without a trailer."""
    if len(data) < 128 or data[-128:-125] != b"TAG":
        return 0
    return 7 if data[-3] == 0 and data[-2] != 0 else 6


def filter_values(obj, data):
    """(ID3v2 values, ID3v1 values) from the filter's JSON object."""
    properties = obj["properties"]
    v1_count = trailer_properties(data) if obj["open"] == 0 and not obj["failures"] else 0
    v2_part = properties[:len(properties) - v1_count]
    v1_part = properties[len(v2_part):]

    v2 = []
    for prop in v2_part:
        number = prop["property"]
        if number is None:
            continue  # text outside any property, compared with the people lists
        if number >= 500 and prop["name"] in WHOLE_NAMED:
            v2.append(Value(("user", prop["name"]), prop["name"], prop["value"]))
        elif number >= 500:
            v2 += apart(("user", prop["name"]), "user", [prop["value"]])
        elif number in FRAME_OF:
            v2 += apart(number, FRAME_OF[number], [prop["value"]])
    # The people list is the only frame sent outside a property.
    v2 += [Value("IPLS", "IPLS", text) for text in obj["text"]]

    expected = [n for n, _ in V1_FIELDS if v1_count == 7 or n != 139] if v1_count else []
    if [p["property"] for p in v1_part] != expected:
        raise RuntimeError("%s: the last %d properties are not the ID3v1 fields" % (obj["file"], v1_count))
    v1 = [Value(p["property"], "v1:" + FRAME_OF[p["property"]], p["value"]) for p in v1_part]
    return v2, v1


def stored_number(value):
    """A 4-byte stored number as the filter sends it: its bytes as characters."""
    return struct.pack(">I", value & 0xFFFFFFFF).decode("latin1")


def embedded_text(frame):
    """A chapter's embedded text frames as the filter sends them: a space,
    then each frame's values."""
    return "".join(" " + joined(str(t) for t in sub.text) for sub in frame.sub_frames.values()
                   if isinstance(sub, id3.TextFrame) and sub.FrameID != "TXXX")


def frame_values(frame):
    """The values of one mutagen frame, shaped as the filter's layout sends
    them: fields joined by one space, binary bytes as Latin-1 characters."""
    fid = frame.FrameID
    if fid == "TXXX":
        return apart(("user", frame.desc), fid, frame.text)
    if fid == "WXXX":
        return [Value(("user", frame.desc), fid, frame.url)]
    if fid == "CHAP":
        times = [frame.start_time, frame.end_time, frame.start_offset, frame.end_offset]
        return [Value(("user", fid), fid, frame.element_id + "".join(" " + stored_number(t) for t in times) +
                      embedded_text(frame))]
    if fid == "CTOC":
        children = "".join(" " + child for child in frame.child_element_ids)
        return [Value(("user", fid), fid, "%s %s %s%s%s" % (frame.element_id, chr(frame.flags),
                                                            chr(len(frame.child_element_ids)), children,
                                                            embedded_text(frame)))]
    if fid == "COMM":
        return [Value(80, fid, frame.desc + " " + joined(frame.text))]
    if fid == "USLT":
        return [Value(153, fid, frame.desc + " " + frame.text)]
    if fid == "USER":
        return [Value(152, fid, frame.text)]
    if fid == "SYLT":
        return [Value(103, fid, frame.desc + " " + "".join(text for text, _ in frame.text))]
    if fid == "APIC":
        return [Value(78, fid, "%s %s %s" % (frame.mime, chr(frame.type), frame.desc))]
    if fid == "GEOB":
        return [Value(86, fid, "%s %s %s" % (frame.mime, frame.filename, frame.desc))]
    if fid == "UFID":
        return [Value(151, fid, frame.owner + " " + frame.data.decode("latin1"))]
    if fid == "PRIV":
        return [Value(93, fid, frame.owner)]
    if fid == "OWNE":
        return [Value(92, fid, "%s %s %s" % (frame.price, frame.date, frame.seller))]
    if fid in ("ENCR", "GRID"):
        symbol = frame.method if fid == "ENCR" else frame.group
        return [Value(NUMBER_OF[fid], fid, frame.owner + " " + chr(symbol))]
    if isinstance(frame, id3.PairedTextFrame):
        people = [name for pair in frame.people for name in pair]
        if fid == "IPLS":  # each name followed by a space
            return [Value("IPLS", fid, "".join(name + " " for name in people))]
        return apart(NUMBER_OF.get(fid, ("user", fid)), fid, people)
    if fid in TIME_HOMES:  # ID3v2.4 times the filter sends as the year and the original year
        number, label = TIME_HOMES[fid]
        return apart(number, label, [str(t) for t in frame.text])
    # Text and links with no number of their own go out named by their id.
    if isinstance(frame, id3.TextFrame):
        return apart(NUMBER_OF.get(fid, ("user", fid)), fid, [str(t) for t in frame.text])
    if isinstance(frame, id3.UrlFrame):
        return apart(NUMBER_OF.get(fid, ("user", fid)), fid, [frame.url])
    return []  # a kind this comparison leaves out


def mutagen_values(data):
    """(ID3v2 values, ID3v1 values) as mutagen reads the file's bytes."""
    # mutagen refuses a whole tag that claims more bytes than the file holds
    # (with an extended header, also one that ends with the file); the filter
    # reads the frames the file does hold. Zeros (padding) after the file's
    # bytes let mutagen read those frames too.
    claimed = 10 + from_synchsafe(data[6:10]) if data[:3] == b"ID3" and len(data) >= 10 else 0
    stream = io.BytesIO(data + bytes(min(claimed, MAX_PADDING)))
    v2 = []
    try:
        # As stored: no ID3v1 merged in, no ID3v2.3 frames turned into 2.4 ones.
        tags = id3.ID3(stream, translate=False, load_v1=False)
    except id3.error:
        tags = None  # no tag, or one mutagen refuses: what the filter reads there must be listed
    if tags is not None:
        for frame in tags.values():
            v2 += frame_values(frame)

    v1 = []
    if trailer_properties(data):
        frames = id3.ParseID3v1(data[-128:], v2_version=3) or {}
        v1 = [Value(number, "v1:" + fid, str(frames[fid].text[0])) for number, fid in V1_FIELDS if fid in frames]
    return v2, v1


# --------------------------------------------------------------- comparing


def shape_of(mine, theirs):
    if mine is None:
        return "mutagen-only"
    if theirs is None:
        return "empty-sent" if mine.text.strip(" ") == "" else "filter-only"
    if "\0" in mine.text and mine.text.rstrip("\0").replace("\0", " ") == theirs.text:
        return "zero-sent"
    if "\ufeff" in mine.text and mine.text.replace("\ufeff", "") == theirs.text:
        return "syllable-bom"
    if mine.text.strip(" ") == theirs.text:
        return "spaces-trimmed"
    return "differs"


def listing(label, frame, shape):
    """The number of the entry that lists this difference, or None."""
    for number, entry in enumerate(KNOWN_DIFFERENCES):
        if (any(fnmatch.fnmatchcase(label, pattern) for pattern in entry["files"])
                and (entry["frames"] == "*" or frame in entry["frames"]) and shape in entry["shapes"]):
            return number
    return None


class Tally:
    def __init__(self):
        self.compared = 0
        self.agreed = 0
        self.listed = []    # (label, where, shape, filter text, mutagen text, reason)
        self.unlisted = []  # (label, where, shape, filter text, mutagen text)
        self.used = set()   # numbers of the entries met

    def add(self, other):
        self.compared += other.compared
        self.agreed += other.agreed
        self.listed += other.listed
        self.unlisted += other.unlisted
        self.used |= other.used

    def compare(self, label, mine, theirs):
        """Compares two lists of values, matched by key and order."""
        keys = list(dict.fromkeys([v.key for v in theirs] + [v.key for v in mine]))
        for key in keys:
            a = [v for v in mine if v.key == key]
            b = [v for v in theirs if v.key == key]
            for index in range(max(len(a), len(b))):
                m = a[index] if index < len(a) else None
                t = b[index] if index < len(b) else None
                self.compared += 1
                if m is not None and t is not None and m.text == t.text:
                    self.agreed += 1
                    continue
                frame = (t or m).frame
                shape = shape_of(m, t)
                where = "%s%s#%d" % (frame, ":" + key[1] if isinstance(key, tuple) else "", index + 1)
                row = (label, where, shape, m and m.text, t and t.text)
                entry = listing(label, frame, shape)
                if entry is None:
                    self.unlisted.append(row)
                else:
                    self.used.add(entry)
                    self.listed.append(row + (KNOWN_DIFFERENCES[entry]["reason"],))


def compare_files(id3dump, files):
    """Compares (label, path) pairs; answers the Tally."""
    tally = Tally()
    objects = run_id3dump(id3dump, [path for _, path in files])
    for label, path in files:
        with open(path, "rb") as handle:
            data = handle.read()
        mine_v2, mine_v1 = filter_values(objects[path], data)
        their_v2, their_v1 = mutagen_values(data)
        tally.compare(label, mine_v2, their_v2)
        # An empty trailer field is a property with no characters for the
        # filter and no frame at all for mutagen: both are empty text.
        for number, fid in V1_FIELDS:
            m = [v for v in mine_v1 if v.key == number]
            t = [v for v in their_v1 if v.key == number]
            if m and not t and m[0].text == "":
                t = [Value(number, "v1:" + fid, "")]
            tally.compare(label, m, t)
    return tally


# ---------------------------------------------------------- written files

ENCODINGS = {0: "latin1", 1: "utf16", 2: "utf16be", 3: "utf8"}
NUMERIC_TEXT = {
    "TBPM": "120", "TDLY": "250", "TLEN": "3000", "TORY": "1999", "TYER": "2001", "TSIZ": "4096",
    "TDAT": "0304", "TIME": "1230", "TRCK": "3/12", "TPOS": "1/2",
}
FAKE_AUDIO = (b"\xff\xfb\x90\x64" + bytes(range(256)) + bytes(157)) * 3
LONG_LYRICS = "la li lo\n" * 2000  # past 16,383 bytes in every encoding: read through a host block


def frames_for(encoding):
    """Every kind compared, in one encoding, as an ID3v2.4 tag holds them."""
    word = "Café" if encoding == 0 else "Grüße 日本 🎵"
    frames = []
    for _, fid, _ in TEXT_FRAMES:
        kind = getattr(id3, fid)
        if fid in ("TIPL", "TMCL"):
            frames.append(kind(encoding=encoding, people=[["mix", word + " " + fid], ["engineer", "Eve"]]))
        elif fid == "TPE1":
            frames.append(kind(encoding=encoding, text=[word + " one", word + " two"]))
        elif fid == "TCON":
            frames.append(kind(encoding=encoding, text=["Rock", "Pop"]))
        else:
            frames.append(kind(encoding=encoding, text=NUMERIC_TEXT.get(fid, word + " " + fid)))
    frames.append(id3.TDRC(encoding=encoding, text="2001-03-04"))
    for _, fid, _ in URL_FRAMES:
        frames.append(getattr(id3, fid)(url="https://example.org/" + fid.lower()))
    frames += [
        id3.TXXX(encoding=encoding, desc="MOOD " + word, text="calm"),
        id3.TXXX(encoding=encoding, desc="MULTI", text=["one", "two " + word]),
        id3.WXXX(encoding=encoding, desc="homepage " + word, url="https://example.org/"),
        id3.COMM(encoding=encoding, lang="eng", desc="", text="comment " + word),
        id3.COMM(encoding=encoding, lang="deu", desc="note", text="line one\nline two"),
        id3.USLT(encoding=encoding, lang="eng", desc="lyrics", text="la la\nli " + word),
        id3.USLT(encoding=encoding, lang="deu", desc="long", text=LONG_LYRICS),
        id3.USER(encoding=encoding, lang="eng", text="terms " + word),
        id3.SYLT(encoding=encoding, lang="eng", format=2, type=1, desc="karaoke",
                 text=[("la", 1000), (word, 2000)]),
        id3.APIC(encoding=encoding, mime="image/png", type=3, desc="cover " + word,
                 data=b"\x89PNG\r\n\x1a\n" + bytes(20000)),
        id3.GEOB(encoding=encoding, mime="text/plain", filename="notes.txt", desc="notes " + word,
                 data=b"hello"),
        id3.UFID(owner="http://example.org/ufid", data=b"ID-12345"),
        id3.PRIV(owner="example.org/private", data=b"\x00\x01secret"),
        id3.OWNE(encoding=encoding, price="USD9.99", date="20240101", seller="Shop " + word),
        id3.ENCR(owner="http://example.org/enc", method=0x80, data=b"key"),
        id3.GRID(owner="http://example.org/group", group=0x81, data=b"grp"),
        id3.CHAP(element_id="ch1", start_time=0, end_time=61000, start_offset=0xFFFFFFFF, end_offset=1234,
                 sub_frames=[id3.TIT2(encoding=encoding, text=["Intro " + word, "two"]),
                             id3.APIC(encoding=encoding, mime="image/png", type=0, desc="", data=bytes(64)),
                             id3.TIT3(encoding=encoding, text="Sub " + word)]),
        id3.CHAP(element_id="ch2", start_time=61000, end_time=90000, start_offset=0, end_offset=0,
                 sub_frames=[]),
        id3.CTOC(element_id="toc", flags=id3.CTOCFlags.TOP_LEVEL | id3.CTOCFlags.ORDERED,
                 child_element_ids=["ch1", "ch2"], sub_frames=[id3.TIT2(encoding=encoding, text="Contents")]),
    ]
    for fid, _ in NAMED_WRITTEN:
        kind = getattr(id3, fid)
        if issubclass(kind, id3.UrlFrame):
            frames.append(kind(url="https://example.org/feed"))
        else:
            frames.append(kind(encoding=encoding, text=["1" if fid in ("TCMP", "MVIN") else word + " " + fid, "2"]))
    return frames


def make_tags(frames, v23):
    tags = id3.ID3()
    for frame in frames:
        tags.add(frame)
    if v23:
        tags.update_to_v23()  # the ID3v2.3 frame set: TIPL and TMCL become IPLS, TDRC goes
    return tags


def reframe(path, version):
    """Gives the ID3v2.4 tag that mutagen saved at the start of PATH the
    frame headers of VERSION (3 or 2), every body as mutagen wrote it.
    mutagen writes ID3v2.3 and 2.4 only, in 2.3 only Latin-1 and UTF-16,
    though it reads every encoding in every version."""
    with open(path, "rb") as handle:
        data = handle.read()
    if data[:4] != b"ID3\x04" or data[5] != 0:
        raise RuntimeError("%s: not a plain ID3v2.4 tag" % path)
    end = 10 + from_synchsafe(data[6:10])
    frames, pos = [], 10
    while pos + 10 <= end and data[pos] != 0:
        fid = data[pos:pos + 4].decode("ascii")
        size = from_synchsafe(data[pos + 4:pos + 8])
        body = data[pos + 10:pos + 10 + size]
        pos += 10 + size
        if version == 3:
            frames.append(id3write.frame(3, fid, body))
        elif fid == "APIC":  # ID3v2.2's picture: a 3-byte image format where the MIME type stands
            mime_end = body.index(b"\0", 1)
            body = body[:1] + body[1:mime_end].split(b"/")[-1].upper()[:3].ljust(3) + body[mime_end + 1:]
            frames.append(id3write.frame(2, "PIC", body))
        elif fid in SHORT_ID_OF:
            frames.append(id3write.frame(2, SHORT_ID_OF[fid], body))
    with open(path, "wb") as handle:
        handle.write(id3write.tag(version, *frames, padding=64) + data[end:])


def write_files(folder):
    """Writes the files to compare into FOLDER; answers (label, path) pairs."""
    written = []

    def start(name):
        path = os.path.join(folder, name)
        with open(path, "wb") as handle:
            handle.write(FAKE_AUDIO)
        written.append(("written/" + name, path))
        return path

    for encoding, encoding_name in ENCODINGS.items():
        # ID3v2.4, every kind; the Latin-1 file also gets an ID3v1.1 trailer.
        path = start("v24-%s.mp3" % encoding_name)
        make_tags(frames_for(encoding), v23=False).save(path, v2_version=4, v1=2 if encoding == 0 else 0)

        # ID3v2.3: mutagen writes Latin-1 and UTF-16 itself (values
        # 0-separated); the other two encodings are reframed 2.4 bodies.
        path = start("v23-%s.mp3" % encoding_name)
        tags = make_tags(frames_for(encoding), v23=True)
        if encoding in (0, 1):
            tags.save(path, v2_version=3, v23_sep=None, v1=0)
        else:
            tags.save(path, v2_version=4, v1=0)
            reframe(path, 3)

        # ID3v2.2: the kinds that have a three-letter id, reframed.
        path = start("v22-%s.mp3" % encoding_name)
        make_tags(frames_for(encoding), v23=True).save(path, v2_version=4, v1=0)
        reframe(path, 2)

    # ID3v2.3 as mutagen writes it by default: values joined with "/".
    path = start("v23-latin1-slash.mp3")
    make_tags(frames_for(0), v23=True).save(path, v2_version=3)

    # Trailers alone, as mutagen makes them: ID3v1 (no track, no genre) and
    # ID3v1.1 (a track, genre 0); then one whose comment fills all 30 bytes
    # and one whose title is padded with spaces.
    base = {"TIT2": id3.TIT2(text="Trailer title"), "TPE1": id3.TPE1(text="Trailer artist"),
            "TALB": id3.TALB(text="Trailer album"), "TDRC": id3.TDRC(text="1999"),
            "COMM": id3.COMM(lang="eng", desc="", text="Trailer comment")}
    trailers = {
        "v10.mp3": id3.MakeID3v1(base),
        "v11.mp3": id3.MakeID3v1(dict(base, TRCK=id3.TRCK(text="7"), TCON=id3.TCON(text="Blues"))),
    }
    long_comment = bytearray(trailers["v11.mp3"])
    long_comment[97:127] = b"A comment of thirty characters"
    trailers["v10-long-comment.mp3"] = bytes(long_comment)
    space_padded = bytearray(trailers["v11.mp3"])
    space_padded[3:33] = b"Trailer title".ljust(30)  # as older taggers pad
    trailers["v11-space-padded.mp3"] = bytes(space_padded)
    for name, trailer in trailers.items():
        path = start(name)
        with open(path, "ab") as handle:
            handle.write(trailer)
    return written


# ------------------------------------------------------------------- main


def corpus_files(corpus):
    files = []
    for root, _, names in sorted(os.walk(corpus)):
        for name in sorted(names):
            if name.lower().endswith((".mp3", ".id3")):
                path = os.path.join(root, name)
                files.append((os.path.relpath(path, corpus), path))
    return files


def show(text):
    return json.dumps(text, ensure_ascii=False)[:200]


def report(title, tally, verbose):
    print("%s: %d of %d values agree; %d differences listed, %d not" % (
        title, tally.agreed, tally.compared, len(tally.listed), len(tally.unlisted)))
    if verbose:
        for label, where, shape, mine, theirs, reason in tally.listed:
            print("  listed %s %s (%s): filter %s, mutagen %s: %s" % (
                label, where, shape, show(mine), show(theirs), reason))
    for label, where, shape, mine, theirs in tally.unlisted:
        print("DIFFERENCE %s %s (%s): filter %s, mutagen %s" % (label, where, shape, show(mine), show(theirs)))


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--id3dump", required=True, help="the id3dump program")
    parser.add_argument("--corpus", help="folder of real tagged files (skipped when absent)")
    parser.add_argument("--keep", help="write the files into this folder and keep them")
    parser.add_argument("-v", "--verbose", action="store_true", help="show every listed difference")
    args = parser.parse_args()
    if not os.access(args.id3dump, os.X_OK):
        print("agreement: %s: not an executable program" % args.id3dump, file=sys.stderr)
        return 2
    corpus_present = bool(args.corpus) and os.path.isdir(args.corpus)

    total = Tally()
    try:
        if corpus_present:
            tally = compare_files(args.id3dump, corpus_files(args.corpus))
            report("corpus", tally, args.verbose)
            total.add(tally)
        else:
            print("corpus: skipped (%s)" % ("%s is absent" % args.corpus if args.corpus else "no folder given"))

        with tempfile.TemporaryDirectory(prefix="agreement-") as scratch:
            folder = args.keep or scratch
            os.makedirs(folder, exist_ok=True)
            tally = compare_files(args.id3dump, write_files(folder))
            report("written", tally, args.verbose)
            total.add(tally)
    except (OSError, RuntimeError, ValueError, id3.error) as error:
        print("agreement: %s" % error, file=sys.stderr)
        return 2

    status = 0
    for number, entry in enumerate(KNOWN_DIFFERENCES):
        met_here = corpus_present or all(f.startswith(("written/", "*")) for f in entry["files"])
        if met_here and number not in total.used:
            print("STALE listed difference no longer occurs: %s %s %s" % (
                entry["files"], entry["frames"], entry["shapes"]))
            status = 1
    print("agreement: %d of %d values agree" % (total.agreed, total.compared))
    if total.unlisted:
        print("agreement: %d differences are not on the list" % len(total.unlisted))
        status = 1
    return status


if __name__ == "__main__":
    sys.exit(main())
