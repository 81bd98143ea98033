#!/usr/bin/python3
"""STUN/TURN credentials service for tests, plain HTTP on 127.0.0.1.

Usage: stunturn_server.py DIR KEY

Listens on a free port, written to DIR/port. Every request is appended to
DIR/requests as one JSON line: path, category, flavour, rnd, sig and
"sig_ok", whether sig is Base64 of HMAC-SHA1 over rnd keyed with KEY's Latin-1
bytes, as Python's hmac computes it.

The answer is what DIR/answer.json says (recording_http.py); without the
file 404.
"""
import base64
import hashlib
import hmac
import http.server
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import recording_http  # noqa: E402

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
        recording_http.record(folder, record)
        recording_http.reply(self, recording_http.load_answer(folder, {"status": 404, "body": ""}),
                             "application/json")

    def log_message(self, *args):
        pass


recording_http.serve(folder, Handler)
