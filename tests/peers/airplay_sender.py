#!/usr/bin/python3
"""An AirPlay sender's control connection, for the receiver library's tests.

raw:    sends the given byte chunks (hex) from a chosen loopback address, with
        pauses between them, and prints what came back as hex, then "CLOSED"
        when the receiver closed the socket or "OPEN" when it stayed open.
frames: asks the test key exchange for keys with a plain request, then sends
        each request as an AES-128-GCM control frame (4-byte big-endian length
        as additional data, 16-byte counter IV advanced before each frame) and
        prints each answer frame's plain text as hex, one per line.
stall:  a sender that stops reading: with a tiny receive buffer it pipelines
        --requests GET /info requests, reads nothing for --hold seconds, then
        prints "ready" before the hold, and afterwards the answer bytes that had
        come and "CLOSED" or "OPEN".
"""
import argparse
import socket
import sys
import time

from cryptography.hazmat.primitives.ciphers.aead import AESGCM


def connect(args):
    s = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    s.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
    s.bind((args.src, 0))
    s.connect(("127.0.0.1", args.port))
    return s


def read_all(s, linger):
    """Everything until the peer closes or `linger` seconds pass in silence."""
    data = b""
    s.settimeout(linger)
    try:
        while True:
            chunk = s.recv(65536)
            if not chunk:
                return data, True
            data += chunk
    except socket.timeout:
        return data, False
    except ConnectionResetError:
        return data, True


def raw(args):
    s = connect(args)
    for i, chunk in enumerate(args.chunk):
        if i > 0 or args.first_pause:
            time.sleep((args.first_pause if i == 0 else args.pause) / 1000.0)
        s.sendall(bytes.fromhex(chunk))
    if args.shutdown:
        s.shutdown(socket.SHUT_WR)
    data, closed = read_all(s, args.linger)
    print(data.hex())
    print("CLOSED" if closed else "OPEN", flush=True)


def counter(value, add):
    return ((int.from_bytes(value, "big") + add) % (1 << 128)).to_bytes(16, "big")


def frames(args):
    s = connect(args)
    s.sendall(b"POST /test-keys RTSP/1.0\r\nCSeq: 1\r\nContent-Length: 0\r\n\r\n")
    head = b""
    s.settimeout(args.linger)
    while b"\r\n\r\n" not in head:
        chunk = s.recv(1)
        if not chunk:
            sys.exit("closed before the keys")
        head += chunk
    send = AESGCM(bytes.fromhex(args.read_key))
    receive = AESGCM(bytes.fromhex(args.write_key))
    read_iv = bytes.fromhex(args.read_iv)
    write_iv = bytes.fromhex(args.write_iv)
    wire = b""
    for k, plain_hex in enumerate(args.plain):
        plain = bytes.fromhex(plain_hex)
        length = len(plain).to_bytes(4, "big")
        sealed = send.encrypt(counter(read_iv, k + 1), plain, length)
        if k in args.bad_tag:
            sealed = sealed[:-1] + bytes([sealed[-1] ^ 1])
        wire += length + sealed
    if args.split:
        # Every frame cut in two, the halves sent apart.
        for i in range(0, len(wire), 7):
            s.sendall(wire[i:i + 7])
            time.sleep(0.01)
    else:
        s.sendall(wire)
    data, _ = read_all(s, args.linger)
    k = 0
    while len(data) >= 20:
        n = int.from_bytes(data[:4], "big")
        frame = data[4:4 + n + 16]
        plain = receive.decrypt(counter(write_iv, k + 1), frame, data[:4])
        print(plain.hex(), flush=True)
        data = data[4 + n + 16:]
        k += 1
    if data:
        sys.exit("trailing bytes that are no frame")


def stall(args):
    s = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    s.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
    s.bind((args.src, 0))
    s.connect(("127.0.0.1", args.port))
    s.settimeout(10)
    s.sendall(b"".join(b"GET /info RTSP/1.0\r\nCSeq: %d\r\n\r\n" % k for k in range(args.requests)))
    print("ready", flush=True)
    time.sleep(args.hold)
    data, closed = read_all(s, args.linger)
    print("answer_bytes=%d" % len(data))
    print("CLOSED" if closed else "OPEN", flush=True)


def main():
    p = argparse.ArgumentParser()
    p.add_argument("mode", choices=["raw", "frames", "stall"])
    p.add_argument("--requests", type=int, default=2000)
    p.add_argument("--hold", type=float, default=10.0, help="s without reading")
    p.add_argument("--port", type=int, required=True)
    p.add_argument("--src", default="127.0.0.1")
    p.add_argument("--chunk", action="append", default=[])
    p.add_argument("--pause", type=int, default=100, help="ms between chunks")
    p.add_argument("--first-pause", type=int, default=0, help="ms before the first chunk")
    p.add_argument("--linger", type=float, default=2.0, help="s of silence before giving up")
    p.add_argument("--shutdown", action="store_true", help="close the sending side after the chunks")
    p.add_argument("--read-key")
    p.add_argument("--read-iv")
    p.add_argument("--write-key")
    p.add_argument("--write-iv")
    p.add_argument("--plain", action="append", default=[])
    p.add_argument("--bad-tag", type=int, action="append", default=[])
    p.add_argument("--split", action="store_true")
    args = p.parse_args()
    {"raw": raw, "frames": frames, "stall": stall}[args.mode](args)


if __name__ == "__main__":
    main()
