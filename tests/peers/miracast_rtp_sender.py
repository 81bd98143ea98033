#!/usr/bin/python3
"""Replays a transport-stream file as RTP over UDP, as a Miracast source does.

  miracast_rtp_sender.py FILE --port P [--host H] [--bind ADDR] [--duration S]
                         [--first-seq N] [--ssrc N] [--count N]
                         [--pause-at S --pause-for S]

Seven 188-byte packets per datagram, payload type 33, a 90 kHz timestamp from
the send time. The datagrams are spread evenly over --duration seconds (the
file's play time: real-time pace; 0 sends at once). --pause-at/--pause-for
stop sending for a while, as a source showing a still screen does. Prints the
number of datagrams sent.
"""
import argparse
import socket
import struct
import time

PACKETS_PER_DATAGRAM = 7


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("file")
    parser.add_argument("--host", default="127.0.0.1")
    parser.add_argument("--port", type=int, required=True)
    parser.add_argument("--bind", default="127.0.0.1")
    parser.add_argument("--duration", type=float, default=10.0)
    parser.add_argument("--first-seq", type=int, default=0)
    parser.add_argument("--ssrc", type=lambda v: int(v, 0), default=0x5EED)
    parser.add_argument("--count", type=int, default=0, help="send only the first N datagrams")
    parser.add_argument("--pause-at", type=float, default=-1)
    parser.add_argument("--pause-for", type=float, default=0)
    args = parser.parse_args()

    data = open(args.file, "rb").read()
    step = 188 * PACKETS_PER_DATAGRAM
    chunks = [data[at:at + step] for at in range(0, len(data), step)]
    if args.count:
        chunks = chunks[:args.count]
    sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    sock.bind((args.bind, 0))
    interval = args.duration / len(chunks) if chunks else 0
    start = time.monotonic()
    paused = False
    for i, chunk in enumerate(chunks):
        due = start + i * interval
        if not paused and args.pause_at >= 0 and i * interval >= args.pause_at:
            paused = True
            start += args.pause_for
            due += args.pause_for
        delay = due - time.monotonic()
        if delay > 0:
            time.sleep(delay)
        stamp = int((time.monotonic() - start) * 90000) & 0xFFFFFFFF
        header = struct.pack(">BBHII", 0x80, 33, (args.first_seq + i) & 0xFFFF, stamp, args.ssrc)
        sock.sendto(header + chunk, (args.host, args.port))
    print(len(chunks), flush=True)


if __name__ == "__main__":
    main()
