#!/usr/bin/python3
"""Byte-level data-channel frames, written from the framing rules alone.

  decode FRAME_DIR SOURCE  -- reassembles the kind-1 frames in FRAME_DIR
                              (sorted by name) and checks them against SOURCE
  encode OUT_DIR SOURCE... -- writes the frames of each SOURCE file, then one
                              text and one raw-data frame, into OUT_DIR

Integers are 32-bit little-endian. Kind 1 header: kind, totalBytes,
sentBytes, chunkSize, fileIdSize, fileNameSize, suffixSize, last (1 byte),
cancelled (1 byte); then id text, name, suffix, data. Kinds 2 and 3: kind,
length, payload.
"""
import os
import struct
import sys
import uuid

HEADER = struct.Struct("<7I2B")
ROOM = 16336
FULL_FRAME = 16402


def fail(message):
    print("FAIL: " + message)
    sys.exit(1)


def decode_file_frame(frame):
    if len(frame) < HEADER.size:
        fail("frame shorter than its header: %d" % len(frame))
    kind, total, sent, chunk, id_size, name_size, suffix_size, last, cancelled = HEADER.unpack_from(frame)
    if kind != 1:
        fail("kind %d, expected 1" % kind)
    if id_size != 36:
        fail("id size %d" % id_size)
    if HEADER.size + id_size + name_size + suffix_size + chunk != len(frame):
        fail("lengths do not add up to the frame size %d" % len(frame))
    pos = HEADER.size
    file_id = frame[pos:pos + 36].decode("ascii")
    uuid.UUID(file_id)
    if "{" in file_id or len(file_id) != 36:
        fail("id text %r" % file_id)
    pos += 36
    name = frame[pos:pos + name_size].decode("utf-8")
    pos += name_size
    suffix = frame[pos:pos + suffix_size].decode("utf-8")
    pos += suffix_size
    return dict(total=total, sent=sent, last=last, cancelled=cancelled, id=file_id,
                name=name, suffix=suffix, data=frame[pos:])


def decode(frame_dir, source):
    expected = open(source, "rb").read()
    names = sorted(os.listdir(frame_dir))
    if not names:
        fail("no frames")
    data = b""
    ids = set()
    for index, name in enumerate(names):
        frame = open(os.path.join(frame_dir, name), "rb").read()
        f = decode_file_frame(frame)
        ids.add(f["id"])
        final = index == len(names) - 1
        if f["cancelled"]:
            fail("cancelled frame")
        if f["last"] != (1 if final else 0):
            fail("last flag %d on frame %d of %d" % (f["last"], index, len(names)))
        if f["name"] != os.path.basename(source):
            fail("name %r" % f["name"])
        want_suffix = f["name"].rsplit(".", 1)[1] if "." in f["name"] else ""
        if f["suffix"] != want_suffix:
            fail("suffix %r" % f["suffix"])
        room = ROOM - len(f["name"].encode()) - len(f["suffix"].encode())
        if not final and (len(f["data"]) != room or len(frame) != FULL_FRAME):
            fail("frame %d carries %d bytes in %d" % (index, len(f["data"]), len(frame)))
        data += f["data"]
        if f["sent"] != len(data) or f["total"] != len(expected):
            fail("progress %d/%d after %d bytes" % (f["sent"], f["total"], len(data)))
    if len(ids) != 1:
        fail("several ids")
    if data != expected:
        fail("data differs")
    print("ok %d frames" % len(names))


def file_frames(path):
    content = open(path, "rb").read()
    name = os.path.basename(path).encode()
    suffix = name.rsplit(b".", 1)[1] if b"." in name else b""
    file_id = str(uuid.uuid4()).encode("ascii")
    room = ROOM - len(name) - len(suffix)
    offset = 0
    while True:
        piece = content[offset:offset + room]
        offset += len(piece)
        last = 1 if offset == len(content) else 0
        yield HEADER.pack(1, len(content), offset, len(piece), len(file_id), len(name), len(suffix), last, 0) \
            + file_id + name + suffix + piece
        if last:
            return


def encode(out_dir, sources):
    frames = []
    for source in sources:
        frames.extend(file_frames(source))
    text = "grüße\0hidden".encode()
    frames.append(struct.pack("<2I", 2, len(text)) + text)
    raw = bytes(range(256)) + b"\0tail"
    frames.append(struct.pack("<2I", 3, len(raw)) + raw)
    for index, frame in enumerate(frames):
        with open(os.path.join(out_dir, "%06d.bin" % index), "wb") as out:
            out.write(frame)
    print("ok %d frames" % len(frames))


if __name__ == "__main__":
    if len(sys.argv) >= 4 and sys.argv[1] == "decode":
        decode(sys.argv[2], sys.argv[3])
    elif len(sys.argv) >= 3 and sys.argv[1] == "encode":
        encode(sys.argv[2], sys.argv[3:])
    else:
        print(__doc__)
        sys.exit(2)
