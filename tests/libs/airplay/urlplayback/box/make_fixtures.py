#!/usr/bin/env python3
"""Writes the hand-made box fixtures into fixtures/ (committed; run again
only to change them)."""
import os
import struct
import zlib

HERE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "fixtures")


def box(kind, payload=b""):
    return struct.pack(">I4s", 8 + len(payload), kind) + payload


def full(kind, payload=b"", version=0, flags=0):
    return box(kind, struct.pack(">I", (version << 24) | flags) + payload)


def write(name, data):
    with open(os.path.join(HERE, name + ".bin"), "wb") as f:
        f.write(data)


def hdlr(handler):
    return full(b"hdlr", b"\0\0\0\0" + handler + b"\0" * 12 + b"x\0")


def main():
    os.makedirs(HERE, exist_ok=True)
    ftyp = box(b"ftyp", b"isom\0\0\2\0isomiso2")
    mvhd = full(b"mvhd", struct.pack(">IIII", 0, 0, 1000, 5000) + b"\0" * 80)

    # A box of size 0 ends its container; the box before it stays.
    write("size_zero", ftyp + struct.pack(">I4s", 0, b"moov") + b"\0" * 16)

    # A 64-bit size (1 in the short field) around an mvhd.
    inner = mvhd
    write("large_size", ftyp + struct.pack(">I4sQ", 1, b"moov", 16 + len(inner)) + inner)

    # A child running 4 bytes past its parent; the parent's sibling is read.
    child = box(b"free", b"\0" * 100)
    write("out_of_bound_child", box(b"moov", child[:-4]) + box(b"skip"))

    # A top-level free box hiding a movie header becomes foov.
    write("free_foov", ftyp + box(b"free", mvhd) + box(b"moov", mvhd))

    # A uuid box keeps its user type.
    write("uuid", box(b"uuid", bytes(range(16)) + b"payload"))

    # A movie box whose first child is a zlib-compressed movie.
    packed = zlib.compress(box(b"moov", mvhd))
    cmov = box(b"cmov", box(b"dcom", b"zlib") + box(b"cmvd", struct.pack(">I", 8 + len(mvhd) + 8) + packed))
    write("cmov_zlib", ftyp + box(b"moov", cmov + mvhd))

    # An ilst whose genre is 0, followed by a title that is not read.
    gnre = box(b"gnre", struct.pack(">I4sII", 18, b"data", 0, 0) + struct.pack(">H", 0))
    title = box(b"\xa9nam", struct.pack(">I4sII", 21, b"data", 1, 0) + b"Hello")
    meta = full(b"meta", hdlr(b"mdir") + box(b"ilst", gnre + title))
    write("gnre_zero", box(b"moov", mvhd + box(b"udta", meta)))

    # Chapters out of order.
    chapters = b""
    for start, name in ((300, b"three"), (100, b"one"), (200, b"two")):
        chapters += struct.pack(">QB", start, len(name)) + name
    chpl = full(b"chpl", b"\0\0\0\0" + struct.pack(">B", 3) + chapters, version=1)
    write("chpl_sorted", box(b"moov", mvhd + box(b"udta", chpl)))

    # Declared counts of 2^32 - 1 with two entries of data.
    stts = full(b"stts", struct.pack(">I", 0xFFFFFFFF) + struct.pack(">IIII", 10, 1000, 5, 2000))
    trun = full(b"trun", struct.pack(">I", 0xFFFFFFFF) + struct.pack(">II", 1000, 50), flags=0x300)
    write("huge_counts", box(b"moov", box(b"trak", box(b"mdia", box(b"minf", box(b"stbl", stts))))) +
          box(b"moof", box(b"traf", trun)))

    # A 64-bit size whose end passes 2^64.
    write("size_overflow", ftyp + struct.pack(">I4sQ", 1, b"mdat", 0xFFFFFFFFFFFFFFF0) + b"\0" * 32)


if __name__ == "__main__":
    main()
