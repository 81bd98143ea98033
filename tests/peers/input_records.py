#!/usr/bin/python3
"""Input records of the data channel's raw frames, written from the layout alone.

  encode KIND JSON  -- prints the record as hex; KIND is mouse, wheel, key or pen
                       and JSON gives its fields (missing ones are zero)
  decode HEX        -- prints the record's fields as JSON, or "short" / "unknown"

Little-endian; a bool is one byte and three zero bytes. Mouse 32 bytes, wheel
40, keyboard 20, pen 48 + 8 per point (4 zero bytes after the points).
"""
import json
import struct
import sys

MOUSE = struct.Struct("<i?3xii?3xiii")
WHEEL = struct.Struct("<i?3xiiiiiiii")
KEY = struct.Struct("<iiII?3x")
PEN_HEAD = struct.Struct("<iiiiiiiIiIi")
POINT = struct.Struct("<ii")

MOUSE_FIELDS = ["accepted", "button", "buttons", "wasHeld", "modifiers", "x", "y"]
WHEEL_FIELDS = ["accepted", "angleX", "angleY", "buttons", "modifiers", "pixelX", "pixelY", "x", "y"]
KEY_FIELDS = ["type", "key", "modifiers", "isUnicode"]
PEN_FIELDS = ["event", "shapeType", "firstX", "firstY", "lastX", "lastY", "lineColor", "lineWidth",
              "brushColor"]


def encode(kind, fields):
    def values(names):
        return [fields.get(name, 0) for name in names]
    if kind == "mouse":
        return MOUSE.pack(1, *values(MOUSE_FIELDS))
    if kind == "wheel":
        return WHEEL.pack(2, *values(WHEEL_FIELDS))
    if kind == "key":
        return KEY.pack(6, *values(KEY_FIELDS))
    if kind == "pen":
        points = fields.get("points", [])
        return (PEN_HEAD.pack(3, *values(PEN_FIELDS), len(points))
                + b"".join(POINT.pack(x, y) for x, y in points) + b"\0" * 4)
    raise SystemExit("unknown kind " + kind)


def decode(data):
    if len(data) < 4:
        return "short"
    kind = struct.unpack_from("<i", data)[0]
    table = {1: (MOUSE, MOUSE_FIELDS), 2: (WHEEL, WHEEL_FIELDS), 6: (KEY, KEY_FIELDS)}
    if kind in table:
        layout, names = table[kind]
        if len(data) != layout.size:
            return "short"
        return dict(zip(["kind"] + names, layout.unpack(data)))
    if kind == 3:
        if len(data) < PEN_HEAD.size:
            return "short"
        head = PEN_HEAD.unpack_from(data)
        count = head[-1]
        if count < 0 or len(data) < PEN_HEAD.size + POINT.size * count + 4:
            return "short"
        fields = dict(zip(["kind"] + PEN_FIELDS, head[:-1]))
        fields["points"] = [list(POINT.unpack_from(data, PEN_HEAD.size + POINT.size * i)) for i in range(count)]
        return fields
    return "unknown"


def main():
    if len(sys.argv) == 4 and sys.argv[1] == "encode":
        print(encode(sys.argv[2], json.loads(sys.argv[3])).hex())
    elif len(sys.argv) == 3 and sys.argv[1] == "decode":
        print(json.dumps(decode(bytes.fromhex(sys.argv[2]))))
    else:
        raise SystemExit(__doc__)


if __name__ == "__main__":
    main()
