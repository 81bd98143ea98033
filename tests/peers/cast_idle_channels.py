#!/usr/bin/python3
"""Holds idle connections to a receiver port and reports when it closes them.

Each --from ADDRESS opens one connection from that local address (repeat it,
or give --count N for N connections from each). With --tls every connection
completes the TLS handshake and then sends nothing, as a Cast channel that
never speaks; without it the connection is plain TCP that sends nothing, as a
stalled request on the description port.

Output, one line each: "open N" once all N are connected, then per
connection the receiver closes "closed INDEX SECONDS" (seconds since it was
opened, in opening order from 0), and "left N" for those still open after
--wait seconds.
"""
import argparse
import select
import socket
import ssl
import sys
import time


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--host", default="127.0.0.1")
    parser.add_argument("--port", type=int, required=True)
    parser.add_argument("--from", dest="sources", action="append", default=[])
    parser.add_argument("--count", type=int, default=1)
    parser.add_argument("--tls", action="store_true")
    parser.add_argument("--wait", type=float, default=30.0)
    args = parser.parse_args()

    context = ssl.SSLContext(ssl.PROTOCOL_TLS_CLIENT)
    context.check_hostname = False
    context.verify_mode = ssl.CERT_NONE
    held = []
    for source in args.sources:
        for _ in range(args.count):
            raw = socket.create_connection((args.host, args.port), timeout=10, source_address=(source, 0))
            sock = context.wrap_socket(raw) if args.tls else raw
            sock.setblocking(False)
            held.append((sock, time.monotonic()))
    print("open %d" % len(held), flush=True)

    open_ones = dict(enumerate(held))
    end = time.monotonic() + args.wait
    while open_ones and time.monotonic() < end:
        ready, _, _ = select.select([s for s, _ in open_ones.values()], [], [], 0.05)
        for index, (sock, opened) in list(open_ones.items()):
            if sock not in ready:
                continue
            try:
                data = sock.recv(4096)
            except (ssl.SSLWantReadError, BlockingIOError):
                continue
            except OSError:
                data = b""
            if data:
                continue
            print("closed %d %.3f" % (index, time.monotonic() - opened), flush=True)
            sock.close()
            del open_ones[index]
    print("left %d" % len(open_ones), flush=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
