#!/usr/bin/python3
"""Replays a transport-stream file as RTP over UDP, as a Miracast source does.

  miracast_rtp_sender.py FILE --port P [--host H] [--bind ADDR] [--duration S]
                         [--first-seq N] [--ssrc N] [--count N]
                         [--pause-at S --pause-for S] [--print-times]

Seven 188-byte packets per datagram, payload type 33, a 90 kHz timestamp from
the send time. The datagrams are spread evenly over --duration seconds (the
file's play time: real-time pace; 0 sends at once). --pause-at/--pause-for
stop sending for a while, as a source showing a still screen does. Prints the
number of datagrams sent. --print-times also prints "unit=PTS,SECONDS" once
the datagram holding the last packet of a video access unit (90 kHz PTS) is
sent, on the monotonic clock the receiver's steady clock shares.
"""
import argparse
import socket
import struct
import time

PACKETS_PER_DATAGRAM = 7


def unit_ends(chunks):
    """Datagram index -> PTS of the video access units whose last packet it holds."""
    ends = {}
    video_pid = None
    current = None  # (pts, datagram of its latest packet)
    for index, chunk in enumerate(chunks):
        for at in range(0, len(chunk) - 187, 188):
            packet = chunk[at:at + 188]
            if packet[0] != 0x47:
                continue
            pid = (packet[1] & 0x1F) << 8 | packet[2]
            control = packet[3] >> 4 & 3
            if not control & 1:
                continue
            start = 4 + (1 + packet[4] if control & 2 else 0)
            payload = packet[start:]
            unit_start = packet[1] & 0x40
            if video_pid is None and unit_start and payload[:3] == b"\0\0\1" and 0xE0 <= payload[3] <= 0xEF:
                video_pid = pid
            if pid != video_pid:
                continue
            if unit_start:
                if current:
                    ends.setdefault(current[1], []).append(current[0])
                pts = None
                if len(payload) >= 14 and payload[7] & 0x80:
                    p = payload[9:14]
                    pts = ((p[0] >> 1) & 7) << 30 | p[1] << 22 | (p[2] >> 1) << 15 | p[3] << 7 | p[4] >> 1
                current = (pts, index) if pts is not None else None
            elif current:
                current = (current[0], index)
    if current:
        ends.setdefault(current[1], []).append(current[0])
    return ends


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
    parser.add_argument("--print-times", action="store_true")
    args = parser.parse_args()

    data = open(args.file, "rb").read()
    step = 188 * PACKETS_PER_DATAGRAM
    chunks = [data[at:at + step] for at in range(0, len(data), step)]
    if args.count:
        chunks = chunks[:args.count]
    ends = unit_ends(chunks) if args.print_times else {}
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
        for pts in ends.get(i, ()):
            print("unit=%d,%.6f" % (pts, time.monotonic()), flush=True)
    print(len(chunks), flush=True)


if __name__ == "__main__":
    main()
