#!/usr/bin/python3
"""Update service for tests, over TLS with its own test CA.

Usage: update_server.py DIR --key KEY [--app APP] [--flavour F] [--channel C]
                        [--name HOST] [--bind ADDR]

Makes DIR/ca.pem and DIR/ca.key with `openssl req` unless they exist (a second
server over the same DIR shares the CA), and a server certificate for HOST
(default: localhost and ADDR). Listens on ADDR (default 127.0.0.1; another
address of a namespace of the test's own) on a free port, written to DIR/port,
or DIR/port-HOST with --name.

Every request is appended to DIR/requests as one JSON line: path, the client
token deciphered with KEY ("token_text", null when it does not decipher to
ASCII text that enciphers back to the same token), flavour and channel.
A missing token answers 400, a wrong one 403, other flavour or channel 404.

  GET .../releases/generic/APP/VERSION/update/info
      answers as DIR/info.json says: {"status": N, "body": "text"}; without the
      file 204. The token must decipher to APP/VERSION.
  GET /pkg/MODE/NAME   serves DIR/NAME; MODE:
      ok        the file with its length
      truncate  announces the length, sends half and closes
      stall     announces the length, sends half and then nothing
      redirect  302 to /pkg/ok/NAME
      refuse    403 with {"message": "refused"}
"""
import argparse
import json
import os
import re
import socket
import ssl
import struct
import subprocess
import sys
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "app"))
import tea_oracle  # noqa: E402

MASK = tea_oracle.MASK
DELTA = tea_oracle.DELTA
INFO = re.compile(r"^/api/marquel/rest/pub/releases/generic/([^/]+)/([^/]+)/update/info$")

args = None
lock = threading.Lock()


def decipher(key: bytes, token: str):
    """The text of a token, or None when it is not one."""
    try:
        raw = bytes.fromhex(token)
    except ValueError:
        return None
    if len(raw) < 4 or (len(raw) - 4) % 8:
        return None
    length = struct.unpack(">I", raw[:4])[0]
    k0, k1, k2, k3 = struct.unpack("<4I", key)
    out = b""
    for b in range(4, len(raw), 8):
        left, right = struct.unpack(">2I", raw[b:b + 8])
        total = (DELTA * 32) & MASK
        for _ in range(32):
            right = (right - ((((left << 4) + k2) & MASK ^ left) + k3) - ((left >> 5) ^ total)) & MASK
            left = (left - ((((right << 4) + k0) & MASK ^ right) + k1) - ((right >> 5) ^ total)) & MASK
            total = (total - DELTA) & MASK
        out += struct.pack(">2I", left, right)
    if length > len(out):
        return None
    try:
        text = out[:length].decode("ascii")
    except UnicodeDecodeError:
        return None
    # Only a token the oracle makes from the same text counts.
    return text if tea_oracle.token(key, text) == token else None


def openssl(*arguments):
    subprocess.run(["openssl", *arguments], check=True, capture_output=True)


def make_certificates(folder, name, address):
    ca_key, ca_pem = os.path.join(folder, "ca.key"), os.path.join(folder, "ca.pem")
    with lock:
        if not os.path.exists(ca_pem):
            openssl("req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2", "-subj", "/CN=Lumaro test CA",
                    "-keyout", ca_key, "-out", ca_pem + ".tmp")
            os.rename(ca_pem + ".tmp", ca_pem)
    tag = name or "localhost"
    key, pem = os.path.join(folder, "server-%s.key" % tag), os.path.join(folder, "server-%s.pem" % tag)
    san = "subjectAltName=DNS:%s" % name if name else "subjectAltName=DNS:localhost,IP:%s" % address
    openssl("req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2", "-subj", "/CN=%s" % tag,
            "-addext", san, "-CA", ca_pem, "-CAkey", ca_key, "-keyout", key, "-out", pem)
    return pem, key


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *unused):
        pass

    def answer(self, status, body=b"", headers=()):
        self.send_response(status)
        for name, value in headers:
            self.send_header(name, value)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def do_GET(self):
        token = self.headers.get("X-Client-Token-Secret")
        text = decipher(args.key.encode("ascii"), token) if token else None
        flavour = self.headers.get("X-Release-Flavour")
        channel = self.headers.get("X-Release-Channel")
        with lock:
            with open(os.path.join(args.folder, "requests"), "a") as f:
                f.write(json.dumps({"path": self.path, "token_text": text, "flavour": flavour,
                                    "channel": channel}) + "\n")
        if not token:
            return self.answer(400)
        if text is None or not text.startswith(args.app + "/"):
            return self.answer(403)
        if flavour != args.flavour or channel != args.channel:
            return self.answer(404)
        info = INFO.match(self.path)
        if info:
            return self.info(info.group(1), info.group(2), text)
        parts = self.path.split("/")
        if len(parts) == 4 and parts[1] == "pkg" and "/" not in parts[3] and not parts[3].startswith("."):
            return self.package(parts[2], parts[3])
        self.answer(404)

    def info(self, app, version, text):
        if app != args.app:
            return self.answer(404)
        if text != "%s/%s" % (app, version):
            return self.answer(403)
        try:
            with open(os.path.join(args.folder, "info.json")) as f:
                plan = json.load(f)
        except FileNotFoundError:
            return self.answer(204)
        self.answer(plan["status"], plan.get("body", "").encode("utf-8"),
                    [("Content-Type", "application/json")])

    def package(self, mode, name):
        path = os.path.join(args.folder, name)
        if mode == "redirect":
            return self.answer(302, b"moved", [("Location", "/pkg/ok/" + name)])
        if mode == "refuse":
            return self.answer(403, b'{"message": "refused"}', [("Content-Type", "application/json")])
        if not os.path.isfile(path):
            return self.answer(404)
        size = os.path.getsize(path)
        self.send_response(200)
        self.send_header("Content-Length", str(size))
        self.send_header("Content-Type", "application/octet-stream")
        self.end_headers()
        with open(path, "rb") as f:
            if mode == "ok":
                while True:
                    chunk = f.read(1 << 20)
                    if not chunk:
                        break
                    self.wfile.write(chunk)
                return
            self.wfile.write(f.read(size // 2))
            self.wfile.flush()
        if mode == "stall":
            # Holds the connection until the client gives up (or two minutes pass).
            self.connection.settimeout(1)
            deadline = time.monotonic() + 120
            while time.monotonic() < deadline:
                try:
                    if not self.connection.recv(1):
                        break
                except socket.timeout:
                    continue
                except (OSError, ssl.SSLError):
                    break
        self.close_connection = True


class Server(ThreadingHTTPServer):
    daemon_threads = True

    def handle_error(self, request, client_address):
        # Clients that refuse the certificate or hang up are part of the tests.
        pass


def main():
    global args
    parser = argparse.ArgumentParser()
    parser.add_argument("folder")
    parser.add_argument("--key", required=True)
    parser.add_argument("--app", default="default-appId")
    parser.add_argument("--flavour", default="oem")
    parser.add_argument("--channel", default="released")
    parser.add_argument("--name")
    parser.add_argument("--bind", default="127.0.0.1")
    args = parser.parse_args()

    pem, key = make_certificates(args.folder, args.name, args.bind)
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(pem, key)
    server = Server((args.bind, 0), Handler)
    server.socket = context.wrap_socket(server.socket, server_side=True, do_handshake_on_connect=False)
    port_file = os.path.join(args.folder, "port-%s" % args.name if args.name else "port")
    with open(port_file + ".tmp", "w") as f:
        f.write(str(server.server_address[1]))
    os.rename(port_file + ".tmp", port_file)
    server.serve_forever()


if __name__ == "__main__":
    main()
