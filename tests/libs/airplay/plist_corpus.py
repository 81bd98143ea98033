#!/usr/bin/python3
"""Writes binary property lists with plistlib, each beside its expected reading.

Usage: plist_corpus.py <folder>. For every case NAME it writes NAME.bplist and
NAME.txt, the canonical text the reader's tree must print as (see canon()).
"""
import datetime
import os
import plistlib
import struct
import sys


def canon(v):
    if v is None:
        return "null"
    if v is True:
        return "true"
    if v is False:
        return "false"
    if isinstance(v, plistlib.UID):
        return "uid:%d" % v.data
    if isinstance(v, int):
        return "i:%d" % (v & (2**64 - 1))
    if isinstance(v, float):
        return "r:" + struct.pack(">d", v).hex()
    if isinstance(v, datetime.datetime):
        return "d:" + struct.pack(">d", (v - datetime.datetime(2001, 1, 1)).total_seconds()).hex()
    if isinstance(v, (bytes, bytearray)):
        return "b:" + bytes(v).hex()
    if isinstance(v, str):
        if v.isascii():
            return "s:" + v
        return "u:" + v.encode("utf-16-be").hex()
    if isinstance(v, (list, tuple)):
        return "[" + ",".join(canon(x) for x in v) + "]"
    if isinstance(v, dict):
        return "{" + ",".join(canon(k) + "=" + canon(x) for k, x in v.items()) + "}"
    raise TypeError(type(v))


CASES = {
    "integers": [0, 1, 255, 256, 65535, 65536, 2**32 - 1, 2**32, 2**63 - 1, -1, -2**63],
    "reals": [0.0, 1.5, -2.25, 1e300, float("inf"), 3.141592653589793],
    "dates": [datetime.datetime(2001, 1, 1), datetime.datetime(2026, 12, 17, 11, 30, 5),
              datetime.datetime(1970, 1, 1)],
    "data": [b"", b"\x00\x01\x02", bytes(range(256)) * 3],
    "strings": ["", "short", "a string longer than fifteen characters",
                "caf\u00e9", "\u65e5\u672c\u8a9e", "emoji \U0001F600 name"],
    "uids": [plistlib.UID(0), plistlib.UID(200), plistlib.UID(300), plistlib.UID(70000),
             plistlib.UID(2**40)],
    "nested": {"streams": [{"type": 110, "ct": 2, "spf": 352, "audioFormat": 0x40000,
                            "controlPort": 6001, "latencyMin": 11025, "shk": b"\x11" * 16}],
               "deviceID": "AA:BB:CC:DD:EE:FF", "name": "Living Room", "model": "iPhone14,2",
               "isScreenMirroringSession": True, "timingPort": 59000, "ekey": b"\x01" * 72,
               "eiv": b"\x02" * 16, "empty": {}, "none": [], "deep": [[[[{"k": [1, 2, 3]}]]]]},
    "many_objects": {"k%03d" % i: i * 1000 for i in range(300)},
    "long_array": list(range(40)),
    "big_data": {"payload": bytes(70000), "after": "tail"},
    "keys_abc": {"a": 1, "b": 2, "c": 3},
    "shared_string": ["same", "same"],
}


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    for name, value in CASES.items():
        with open(os.path.join(out, name + ".bplist"), "wb") as f:
            f.write(plistlib.dumps(value, fmt=plistlib.FMT_BINARY, sort_keys=False))
        with open(os.path.join(out, name + ".txt"), "w") as f:
            f.write(canon(value))


if __name__ == "__main__":
    main()
