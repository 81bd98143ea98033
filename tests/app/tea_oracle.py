#!/usr/bin/python3
"""Independent client-token oracle: reads {"key": ..., "texts": [...]} as JSON
on stdin and prints one hex token per text."""
import json
import struct
import sys

MASK = 0xFFFFFFFF
DELTA = 0x9E3779B9


def token(key: bytes, text: str) -> str:
    k0, k1, k2, k3 = struct.unpack("<4I", key)
    data = text.encode("ascii")
    blocks = -(-len(data) // 8)
    padded = data + b"\0" * (8 * blocks - len(data))
    out = [struct.pack(">I", len(text))]
    for b in range(blocks):
        left, right = struct.unpack(">2I", padded[8 * b:8 * b + 8])
        total = 0
        for _ in range(32):
            total = (total + DELTA) & MASK
            left = (left + ((((right << 4) + k0) & MASK ^ right) + k1) + ((right >> 5) ^ total)) & MASK
            right = (right + ((((left << 4) + k2) & MASK ^ left) + k3) + ((left >> 5) ^ total)) & MASK
        out.append(struct.pack(">2I", left, right))
    return b"".join(out).hex()


def main() -> None:
    request = json.load(sys.stdin)
    key = request["key"].encode("ascii")
    assert len(key) == 16
    for text in request["texts"]:
        print(token(key, text))


if __name__ == "__main__":
    main()
