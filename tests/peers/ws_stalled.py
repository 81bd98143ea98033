#!/usr/bin/python3
"""Local clients that register and then never read again.

Usage: ws_stalled.py HOST PORT CAFILE COUNT REGISTRATION_TEMPLATE
Opens COUNT secure WebSocket connections one after another, each with a small
receive buffer, and sends REGISTRATION_TEMPLATE with "{uid}" replaced by
"stalled-N"; waits for each one's first text frame. Prints
{"registered": COUNT}, then reads nothing more and watches the connections'
TCP states: prints {"reset": N} when connection N is reset by the server, or
{"closed": N} when the server ends it with a FIN instead. Exits when every
connection has ended, or after a minute.
"""
import base64
import os
import socket
import ssl
import struct
import sys
import time

TCP_CLOSE = 7
TCP_CLOSE_WAIT = 8
RECEIVE_BUFFER = 4096


def emit(line):
    print(line, flush=True)


def read_exactly(sock, n):
    data = b""
    while len(data) < n:
        chunk = sock.recv(n - len(data))
        if not chunk:
            raise ConnectionError("closed")
        data += chunk
    return data


def read_frame(sock):
    first, second = read_exactly(sock, 2)
    length = second & 0x7F
    if length == 126:
        length = struct.unpack("!H", read_exactly(sock, 2))[0]
    elif length == 127:
        length = struct.unpack("!Q", read_exactly(sock, 8))[0]
    return first & 0x0F, read_exactly(sock, length)


def send_text(sock, text):
    payload = text.encode("utf-8")
    mask = os.urandom(4)
    header = bytes([0x81])
    if len(payload) < 126:
        header += bytes([0x80 | len(payload)])
    else:
        header += bytes([0x80 | 126]) + struct.pack("!H", len(payload))
    masked = bytes(b ^ mask[i % 4] for i, b in enumerate(payload))
    sock.sendall(header + mask + masked)


def connect(host, port, context, registration):
    raw = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    # Set before connecting, so the window the server sees stays small.
    raw.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, RECEIVE_BUFFER)
    raw.settimeout(60)
    raw.connect((host, port))
    sock = context.wrap_socket(raw, server_hostname=host)
    key = base64.b64encode(os.urandom(16)).decode()
    sock.sendall(("GET / HTTP/1.1\r\nHost: %s:%d\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                  "Sec-WebSocket-Key: %s\r\nSec-WebSocket-Version: 13\r\n\r\n" % (host, port, key)).encode())
    response = b""
    while b"\r\n\r\n" not in response:
        response += sock.recv(1)
    if b" 101 " not in response.split(b"\r\n")[0]:
        raise ConnectionError(response.decode(errors="replace"))
    send_text(sock, registration)
    while read_frame(sock)[0] != 0x1:
        pass
    return sock


def main(host, port, cafile, count, template):
    context = ssl.create_default_context(cafile=cafile)
    sockets = [connect(host, port, context, template.replace("{uid}", "stalled-%d" % n)) for n in range(count)]
    emit('{"registered": %d}' % count)
    live = set(range(count))
    deadline = time.monotonic() + 60
    while live and time.monotonic() < deadline:
        for n in sorted(live):
            info = sockets[n].getsockopt(socket.IPPROTO_TCP, socket.TCP_INFO, 8)
            if info[0] == TCP_CLOSE:
                emit('{"reset": %d}' % n)
                live.discard(n)
            elif info[0] == TCP_CLOSE_WAIT:
                emit('{"closed": %d}' % n)
                live.discard(n)
        time.sleep(0.02)
    return 0 if not live else 1


if __name__ == "__main__":
    sys.exit(main(sys.argv[1], int(sys.argv[2]), sys.argv[3], int(sys.argv[4]), sys.argv[5]))
