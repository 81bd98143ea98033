#!/usr/bin/python3
"""A deterministic UDP relay for loopback media tests.

Datagrams arriving on the listen socket are forwarded to --target from the
upstream socket ("forward" direction); datagrams the target sends back to the
upstream socket go to the last address heard on the listen socket ("back"
direction). RTP and RTCP therefore pass both ways through one relay.

Loss and reordering are deterministic, so a test can tell in advance, or read
from the relay's output, which datagrams were touched:
  --drop-every N     drop every Nth datagram (the Nth, 2Nth, ...) counted per
                     direction among those --drop-kind selects
  --drop-rate P      drop with probability P from random.Random(--seed)
  --reorder-every N  hold every Nth datagram and send it right after the next
                     one (the pair swaps); a held datagram is flushed after
                     --hold-ms if nothing follows
  --drop-first-after K  spare the first K selected datagrams from dropping
Output, one line each, flushed: "relay <listen port> <upstream port>" once
bound, then "drop <fwd|back> <index> <length> <hex of the first 16 bytes>"
for each dropped datagram and "swap <fwd|back> <index>" for each swapped
pair. The relay runs until SIGTERM/SIGINT or --duration seconds.
"""
import argparse
import random
import select
import signal
import socket
import sys
import time


def address(text):
    host, _, port = text.rpartition(":")
    if not host:
        raise argparse.ArgumentTypeError("expected HOST:PORT, got %r" % text)
    return host, int(port)


def is_rtcp(data):
    return len(data) >= 2 and 200 <= data[1] <= 207


class Direction:
    def __init__(self, name, args, rng):
        self.name = name
        self.args = args
        self.rng = rng
        self.selected = 0
        self.index = 0
        self.held = None

    def selects(self, data):
        kind = self.args.drop_kind
        if kind == "any":
            return True
        return is_rtcp(data) == (kind == "rtcp")

    def active(self):
        return self.args.direction in ("both", self.name)

    def decide(self, data):
        """Returns 'drop', 'hold' or 'pass' for the datagram numbered self.index."""
        if not self.active() or not self.selects(data):
            return "pass"
        self.selected += 1
        if self.selected > self.args.drop_first_after:
            if self.args.drop_every and self.selected % self.args.drop_every == 0:
                return "drop"
            if self.args.drop_rate > 0 and self.rng.random() < self.args.drop_rate:
                return "drop"
        if self.args.reorder_every and self.selected % self.args.reorder_every == 0:
            return "hold"
        return "pass"


def main():
    parser = argparse.ArgumentParser(
        description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--listen", type=address, required=True,
                        help="HOST:PORT to receive on (port 0: a free port)")
    parser.add_argument("--target", type=address, required=True,
                        help="HOST:PORT to forward to")
    parser.add_argument("--upstream-bind", default="127.0.0.1",
                        help="address the upstream socket sends from (default 127.0.0.1)")
    parser.add_argument("--direction", choices=("fwd", "back", "both"), default="fwd",
                        help="direction(s) loss and reordering apply to (default fwd)")
    parser.add_argument("--drop-kind", choices=("any", "rtp", "rtcp"), default="any",
                        help="datagrams loss and reordering count and touch: all, RTP only "
                             "or RTCP only (RTCP: second byte 200..207; default any)")
    parser.add_argument("--drop-every", type=int, default=0, metavar="N")
    parser.add_argument("--drop-rate", type=float, default=0.0, metavar="P")
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--drop-first-after", type=int, default=0, metavar="K")
    parser.add_argument("--reorder-every", type=int, default=0, metavar="N")
    parser.add_argument("--hold-ms", type=int, default=50)
    parser.add_argument("--duration", type=float, default=0.0,
                        help="seconds to run (0: until a signal)")
    args = parser.parse_args()

    args.target = (socket.gethostbyname(args.target[0]), args.target[1])
    listen = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    listen.bind(args.listen)
    upstream = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    upstream.bind((args.upstream_bind, 0))
    for s in (listen, upstream):
        s.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4 << 20)
    print("relay %d %d" % (listen.getsockname()[1], upstream.getsockname()[1]), flush=True)

    running = [True]

    def stop(*_):
        running[0] = False
    signal.signal(signal.SIGTERM, stop)
    signal.signal(signal.SIGINT, stop)

    rng = random.Random(args.seed)
    fwd = Direction("fwd", args, rng)
    back = Direction("back", args, rng)
    client = None
    end = time.monotonic() + args.duration if args.duration > 0 else None

    def send(direction, data):
        if direction is fwd:
            upstream.sendto(data, args.target)
        elif client is not None:
            listen.sendto(data, client)

    def relay(direction, data):
        direction.index += 1
        verdict = direction.decide(data)
        if verdict == "drop":
            print("drop %s %d %d %s" % (direction.name, direction.index, len(data),
                                         data[:16].hex()), flush=True)
            return
        if verdict == "hold" and direction.held is None:
            direction.held = (data, time.monotonic() + args.hold_ms / 1000.0, direction.index)
            return
        send(direction, data)
        if direction.held is not None:
            held, _, index = direction.held
            direction.held = None
            send(direction, held)
            print("swap %s %d" % (direction.name, index), flush=True)

    while running[0]:
        now = time.monotonic()
        if end is not None and now >= end:
            break
        timeout = 0.2
        for d in (fwd, back):
            if d.held is not None:
                timeout = min(timeout, max(0.0, d.held[1] - now))
        try:
            readable, _, _ = select.select([listen, upstream], [], [], timeout)
        except InterruptedError:
            continue
        for s in readable:
            try:
                data, source = s.recvfrom(65536)
            except OSError:
                continue
            if s is listen:
                client = source
                relay(fwd, data)
            elif source == args.target:
                relay(back, data)
        now = time.monotonic()
        for d in (fwd, back):
            if d.held is not None and d.held[1] <= now:
                held, _, _ = d.held
                d.held = None
                send(d, held)
    return 0


if __name__ == "__main__":
    sys.exit(main())
