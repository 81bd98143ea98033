#!/usr/bin/python3
"""STUN/TURN credentials service for tests, plain HTTP on 127.0.0.1.

Usage: stunturn_server.py DIR KEY

Listens on a free port, written to DIR/port. Every request is appended to
DIR/requests as one JSON line: path, category, flavour, rnd, sig and
"sig_ok", whether sig is Base64 of HMAC-SHA1 over rnd keyed with KEY's Latin-1
bytes, as Python's hmac computes it.

The answer is what DIR/answer.json says: {"status": N, "body": "text",
"delay": seconds}; without the file 404.
"""
import base64
import hashlib
import hmac
import http.server
import json
import os
import sys
import time

folder, key = sys.argv[1], sys.argv[2]


class Handler(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        rnd = self.headers.get("x-stunturn-rnd", "")
        sig = self.headers.get("x-stunturn-rnd-sig", "")
        expected = base64.b64encode(
            hmac.new(key.encode("latin-1"), rnd.encode("utf-8"), hashlib.sha1).digest()).decode()
        record = {
            "path": self.path,
            "category": self.headers.get("x-stunturn-client-category"),
            "flavour": self.headers.get("x-stunturn-client-flavour"),
            "content_type": self.headers.get("Content-Type"),
            "rnd": rnd,
            "sig": sig,
            "sig_ok": hmac.compare_digest(expected, sig),
        }
        with open(os.path.join(folder, "requests"), "a") as log:
            log.write(json.dumps(record) + "\n")
        answer = {"status": 404, "body": ""}
        try:
            with open(os.path.join(folder, "answer.json")) as f:
                answer = json.load(f)
        except FileNotFoundError:
            pass
        time.sleep(answer.get("delay", 0))
        body = answer.get("body", "").encode()
        try:
            self.send_response(answer["status"])
            self.send_header("Content-Type", "application/json")
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.write(body)
        except (BrokenPipeError, ConnectionResetError):
            pass

    def log_message(self, *args):
        pass


server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
with open(os.path.join(folder, "port.tmp"), "w") as f:
    f.write(str(server.server_address[1]))
os.rename(os.path.join(folder, "port.tmp"), os.path.join(folder, "port"))
server.serve_forever()
