"""Writes ID3 tags for the Python tests: frames and tags of ID3v2.2, 2.3 and
2.4, ID3v1 trailers and UTF-16 text, byte for byte what each asks for (a
damaged shape too: nothing is checked).

    tag(3, frame(3, "TIT2", b"\\0Song"), padding=20) + v1(title=b"Song", track=7)
"""


def synchsafe(n):
    """N in four bytes of seven bits each, most significant first."""
    return bytes([(n >> 21) & 0x7F, (n >> 14) & 0x7F, (n >> 7) & 0x7F, n & 0x7F])


def frame(version, fid, body):
    """A frame laid out for the tag's major version: a 6-byte header with a
    24-bit size for version 2, 10-byte headers with a plain size for version 3
    and a synchsafe one for version 4."""
    if version == 2:
        return fid.encode() + len(body).to_bytes(3, "big") + body
    size = len(body).to_bytes(4, "big") if version == 3 else synchsafe(len(body))
    return fid.encode() + size + b"\0\0" + body


def tag(version, *frames, padding=0):
    """The tag header, the frames, then PADDING zero bytes."""
    content = b"".join(frames) + b"\0" * padding
    return b"ID3" + bytes([version, 0, 0]) + synchsafe(len(content)) + content


def utf16(text):
    """TEXT in UTF-16 with a little-endian byte-order mark, unterminated."""
    return b"\xff\xfe" + text.encode("utf-16-le")


def v1(title=b"", artist=b"", album=b"", year=b"", comment=b"", track=None, genre=255):
    """An ID3v1 trailer, 128 bytes, each field cut to its width or filled
    with zero bytes. With a track the comment has 28 bytes and the ID3v1.1
    layout (a zero byte, then the track); without one, 30."""
    def field(value, width):
        return value[:width].ljust(width, b"\0")

    comment = field(comment, 30) if track is None else field(comment, 28) + bytes([0, track])
    return b"TAG" + field(title, 30) + field(artist, 30) + field(album, 30) + field(year, 4) + comment + bytes([genre])


def with_footer(tag_bytes):
    """An ID3v2.4 tag closed by its footer, as appended tags are: the header's
    flag 0x10 set, then "3DI" and the header's other bytes after the tag."""
    header = tag_bytes[:5] + bytes([tag_bytes[5] | 0x10]) + tag_bytes[6:10]
    return header + tag_bytes[10:] + b"3DI" + header[3:]


def ape(items, version=2000, header=True):
    """An APE tag of ITEMS (key, value bytes, flags): the items, then the
    footer, and with HEADER a copy of it before them."""
    body = b"".join(len(value).to_bytes(4, "little") + flags.to_bytes(4, "little") + key.encode() + b"\0" + value
                    for key, value, flags in items)

    def frame(flags):
        return (b"APETAGEX" + version.to_bytes(4, "little") + (len(body) + 32).to_bytes(4, "little") +
                len(items).to_bytes(4, "little") + flags.to_bytes(4, "little") + b"\0" * 8)

    has_header = 0x80000000 if header else 0
    return (frame(has_header | 0x20000000) if header else b"") + body + frame(has_header)
