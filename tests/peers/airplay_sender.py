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
url:    a sender of media URLs, steered by one JSON command a line on standard
        input, printing one JSON line per result. Each socket is keyed as in
        frames mode; requests go out as control frames with binary property
        list bodies (plistlib). Commands:
          {"op": "reverse", "session": S}   a reverse socket for session S
          {"op": "request", "method": M, "target": T, "session": S,
           "plist": {...}, "agent": UA}      on the control socket; prints
                                             status, headers, body, ms;
                                             "playlist": FILE in place of
                                             "plist" sends an "/action"
                                             body handing FILE over
          {"op": "serve", "playlists": {URL: FILE}}  answer the receiver's
                                             "unhandledURLRequest" for URL
                                             with an "/action" carrying FILE
          {"op": "events"}                  every event so far
        Events are decrypted as they come and answered with 200; each prints
        {"event": plist, "socket": n, "session": header, "t": seconds}.
"""
import json
import plistlib
import threading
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


class KeyedSocket:
    """A control or reverse socket after "/test-keys": frames both ways."""

    def __init__(self, args):
        self.s = connect(args)
        self.s.sendall(b"POST /test-keys RTSP/1.0\r\nCSeq: 1\r\nContent-Length: 0\r\n\r\n")
        head = b""
        while b"\r\n\r\n" not in head:
            chunk = self.s.recv(1)
            if not chunk:
                sys.exit("closed before the keys")
            head += chunk
        self.send_key = AESGCM(bytes.fromhex(args.read_key))
        self.receive_key = AESGCM(bytes.fromhex(args.write_key))
        self.send_iv = bytes.fromhex(args.read_iv)
        self.receive_iv = bytes.fromhex(args.write_iv)
        self.sent = 0
        self.received = 0
        self.buffer = b""
        self.lock = threading.Lock()

    def send(self, plain):
        with self.lock:
            self.sent += 1
            length = len(plain).to_bytes(4, "big")
            self.s.sendall(length + self.send_key.encrypt(counter(self.send_iv, self.sent), plain, length))

    def frame(self):
        """The next frame's plain text; None once the socket closed."""
        while True:
            if len(self.buffer) >= 4:
                n = int.from_bytes(self.buffer[:4], "big")
                if len(self.buffer) >= 4 + n + 16:
                    sealed = self.buffer[4:4 + n + 16]
                    aad = self.buffer[:4]
                    self.buffer = self.buffer[4 + n + 16:]
                    self.received += 1
                    return self.receive_key.decrypt(counter(self.receive_iv, self.received), sealed, aad)
            chunk = self.s.recv(65536)
            if not chunk:
                return None
            self.buffer += chunk


def split_message(text):
    head, _, body = text.partition(b"\r\n\r\n")
    lines = head.decode("latin-1").split("\r\n")
    headers = {}
    for line in lines[1:]:
        key, _, value = line.partition(":")
        headers[key.strip().lower()] = value.strip()
    return lines[0], headers, body


def url(args):
    out_lock = threading.Lock()
    started = time.monotonic()
    events = []
    playlists = {}

    def emit(record):
        with out_lock:
            print(json.dumps(record), flush=True)

    control = KeyedSocket(args)
    answers = []
    answer_ready = threading.Condition()
    request_lock = threading.Lock()  # one request at a time on the control socket

    def read_control():
        while True:
            plain = control.frame()
            if plain is None:
                return
            with answer_ready:
                answers.append(plain)
                answer_ready.notify_all()

    threading.Thread(target=read_control, daemon=True).start()

    def request(method, target, session=None, body=b"", agent=None, content_type=None):
        head = "%s %s HTTP/1.1\r\nContent-Length: %d\r\n" % (method, target, len(body))
        if session:
            head += "X-Apple-Session-ID: %s\r\n" % session
        if agent:
            head += "User-Agent: %s\r\n" % agent
        if content_type:
            head += "Content-Type: %s\r\n" % content_type
        begun = time.monotonic()
        with request_lock, answer_ready:
            answers.clear()
            try:
                control.send(head.encode() + b"\r\n" + body)
            except OSError:
                return {"status": None}
            if not answer_ready.wait_for(lambda: answers, timeout=args.linger):
                return {"status": None}
            text = answers.pop(0)
        status, headers, answer_body = split_message(text)
        return {"status": status, "headers": headers, "body": answer_body.decode("utf-8", "replace"),
                "ms": int((time.monotonic() - begun) * 1000)}

    def read_reverse(number, socket_, session):
        while True:
            plain = socket_.frame()
            if plain is None:
                return
            line, headers, body = split_message(plain)
            if not line.startswith("POST /event"):
                continue
            socket_.send(b"HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n")
            event = plistlib.loads(body)
            record = {"event": event, "socket": number, "session": headers.get("x-apple-session-id"),
                      "t": round(time.monotonic() - started, 3)}
            events.append(record)
            emit(record)
            if event.get("type") == "unhandledURLRequest":
                wanted = event["request"]["FCUP_Response_URL"]
                if wanted in playlists:
                    with open(playlists[wanted], "rb") as f:
                        data = f.read()
                    action = {"type": "unhandledURLRequest",
                              "params": {"FCUP_Response_RequestID": event["request"]["FCUP_Response_RequestID"],
                                         "FCUP_Response_Data": data}}
                    threading.Thread(target=lambda: emit({"action": wanted, "answer": request(
                        "POST", "/action", session, plistlib.dumps(action, fmt=plistlib.FMT_BINARY))}),
                        daemon=True).start()

    reverse = []
    for line in sys.stdin:
        command = json.loads(line)
        op = command["op"]
        if op == "reverse":
            socket_ = KeyedSocket(args)
            socket_.send(("POST /reverse HTTP/1.1\r\nUpgrade: PTTH/1.0\r\nConnection: Upgrade\r\n"
                          "X-Apple-Session-ID: %s\r\nContent-Length: 0\r\n\r\n" % command["session"]).encode())
            status, _, _ = split_message(socket_.frame())
            reverse.append(socket_)
            threading.Thread(target=read_reverse, args=(len(reverse) - 1, socket_, command["session"]),
                             daemon=True).start()
            emit({"reverse": status})
        elif op == "request":
            body = b""
            if "plist" in command:
                body = plistlib.dumps(command["plist"], fmt=plistlib.FMT_BINARY)
            elif "playlist" in command:
                with open(command["playlist"], "rb") as f:
                    body = plistlib.dumps({"type": "unhandledURLRequest",
                                           "params": {"FCUP_Response_RequestID": 1, "FCUP_Response_Data": f.read()}},
                                          fmt=plistlib.FMT_BINARY)
            emit({"answer": request(command.get("method", "POST"), command["target"], command.get("session"), body,
                                    command.get("agent"),
                                    "application/x-apple-binary-plist" if body else None)})
        elif op == "serve":
            playlists.update(command["playlists"])
            emit({"serving": len(playlists)})
        elif op == "events":
            emit({"events": list(events)})


def main():
    p = argparse.ArgumentParser()
    p.add_argument("mode", choices=["raw", "frames", "stall", "url"])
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
    {"raw": raw, "frames": frames, "stall": stall, "url": url}[args.mode](args)


if __name__ == "__main__":
    main()
