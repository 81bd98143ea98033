#!/usr/bin/python3
"""A DNS server for tests on ADDRESS:PORT (UDP) that answers from its arguments:
  NAME=ADDR[,ADDR...][/ADDR[,ADDR...]...]
Each A query for NAME takes the next "/" set of answers (the last one stays);
AAAA queries get the IPv6 addresses of the set the last A query took. Answers
live 0 s; other names get NXDOMAIN. Prints "ready" once bound, and one line
"query NAME TYPE" per question."""
import ipaddress
import socket
import struct
import sys

host, port = sys.argv[1], int(sys.argv[2])
table = {}
for entry in sys.argv[3:]:
    name, _, answers = entry.partition("=")
    table[name.lower().rstrip(".")] = [[ipaddress.ip_address(a) for a in s.split(",") if a]
                                       for s in answers.split("/")]
taken = {name: -1 for name in table}


def question(packet):
    labels, i = [], 12
    while packet[i]:
        labels.append(packet[i + 1:i + 1 + packet[i]].decode("ascii", "replace"))
        i += 1 + packet[i]
    qtype, = struct.unpack(">H", packet[i + 1:i + 3])
    return ".".join(labels).lower(), qtype, packet[12:i + 5]


def answer(packet):
    name, qtype, asked = question(packet)
    print("query %s %d" % (name, qtype), flush=True)
    flags = 0x8180
    records = []
    if name not in table:
        flags |= 3
    elif qtype in (1, 28):
        sets = table[name]
        if qtype == 1:
            taken[name] = min(taken[name] + 1, len(sets) - 1)
        current = sets[max(taken[name], 0)]
        version = 4 if qtype == 1 else 6
        records = [a.packed for a in current if a.version == version]
    head = packet[:2] + struct.pack(">HHHHH", flags, 1, len(records), 0, 0)
    body = b"".join(struct.pack(">HHHIH", 0xC00C, qtype, 1, 0, len(r)) + r for r in records)
    return head + asked + body


server = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
server.bind((host, port))
print("ready", flush=True)
while True:
    data, peer = server.recvfrom(4096)
    if len(data) > 12:
        server.sendto(answer(data), peer)
