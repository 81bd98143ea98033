#!/usr/bin/python3
"""Multicast DNS peer for the receiver's own responder, decoding with
python3-zeroconf (an implementation independent of the receiver's).

  mdns_peer.py decode FILE
      prints the message in FILE as one JSON object.
  mdns_peer.py query --bind ADDR --name NAME [--type 12] [--unicast] [--wait S] [--repeat N]
      joins 224.0.0.251:5353 on the interface of ADDR, sends the query (N
      times, 0.1 s apart) and
      prints every response from another host that arrives within S seconds,
      one JSON object a line.
  mdns_peer.py listen --bind ADDR [--wait S]
      prints the responses of S seconds without asking anything.
"""
import argparse
import json
import select
import socket
import struct
import sys
import time

from zeroconf import DNSIncoming
from zeroconf import const

GROUP = "224.0.0.251"
PORT = 5353


def record_json(r):
    out = {"name": r.name, "type": r.type, "class": r.class_ | (0x8000 if r.unique else 0), "ttl": r.ttl}
    if r.type == const._TYPE_PTR:
        out["alias"] = r.alias
    elif r.type == const._TYPE_TXT:
        data, strings, i = r.text, [], 0
        while i < len(data):
            n = data[i]
            strings.append(data[i + 1:i + 1 + n].decode("utf-8", "replace"))
            i += 1 + n
        out["txt"] = strings
    elif r.type == const._TYPE_SRV:
        out.update(priority=r.priority, weight=r.weight, port=r.port, server=r.server)
    elif r.type == const._TYPE_A:
        out["address"] = socket.inet_ntoa(r.address)
    elif r.type == const._TYPE_NSEC:
        out.update(next=r.next_name, rdtypes=sorted(r.rdtypes))
    return out


def message_json(data):
    m = DNSIncoming(data)
    return {
        "valid": m.valid,
        "flags": m.flags,
        "questions": m.num_questions,
        "answers": m.num_answers,
        "authorities": m.num_authorities,
        "additionals": m.num_additionals,
        "records": [record_json(r) for r in m.answers],
        "size": len(data),
    }


def open_socket(bind):
    s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM, socket.IPPROTO_UDP)
    s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEPORT, 1)
    s.bind(("", PORT))
    s.setsockopt(socket.IPPROTO_IP, socket.IP_ADD_MEMBERSHIP,
                 socket.inet_aton(GROUP) + socket.inet_aton(bind))
    s.setsockopt(socket.IPPROTO_IP, socket.IP_MULTICAST_IF, socket.inet_aton(bind))
    s.setsockopt(socket.IPPROTO_IP, socket.IP_MULTICAST_LOOP, 0)
    s.setsockopt(socket.IPPROTO_IP, socket.IP_MULTICAST_TTL, 255)
    return s


def collect(s, bind, wait):
    until = time.monotonic() + wait
    while True:
        left = until - time.monotonic()
        if left <= 0:
            return
        ready, _, _ = select.select([s], [], [], left)
        if not ready:
            continue
        data, (addr, port) = s.recvfrom(9000)
        if addr == bind:
            continue
        m = message_json(data)
        if not m["flags"] & 0x8000:
            continue  # someone else's query
        m["from"] = addr
        m["to_port"] = port
        print(json.dumps(m), flush=True)


def main():
    p = argparse.ArgumentParser()
    sub = p.add_subparsers(dest="command", required=True)
    d = sub.add_parser("decode")
    d.add_argument("file")
    q = sub.add_parser("query")
    q.add_argument("--bind", required=True)
    q.add_argument("--name", action="append", required=True)
    q.add_argument("--type", type=int, default=const._TYPE_PTR)
    q.add_argument("--unicast", action="store_true")
    q.add_argument("--wait", type=float, default=3.0)
    q.add_argument("--repeat", type=int, default=1, help="times the query goes out")
    q.add_argument("--every", type=float, default=0.1, help="s between the repeats")
    l = sub.add_parser("listen")
    l.add_argument("--bind", required=True)
    l.add_argument("--wait", type=float, default=3.0)
    a = p.parse_args()
    if a.command == "decode":
        with open(a.file, "rb") as f:
            print(json.dumps(message_json(f.read())))
        return 0
    s = open_socket(a.bind)
    if a.command == "query":
        # Written by hand: the names go out byte for byte as given.
        packet = struct.pack("!6H", 0, 0, len(a.name), 0, 0, 0)
        for name in a.name:
            for label in name.rstrip(".").split("."):
                packet += bytes([len(label)]) + label.encode()
            packet += b"\0" + struct.pack("!2H", a.type, const._CLASS_IN | (0x8000 if a.unicast else 0))
        for k in range(a.repeat):
            if k:
                time.sleep(a.every)
            s.sendto(packet, (GROUP, PORT))
    print("ready", flush=True) if a.command == "listen" else None
    collect(s, a.bind, a.wait)
    return 0


if __name__ == "__main__":
    sys.exit(main())
