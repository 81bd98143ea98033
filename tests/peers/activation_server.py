#!/usr/bin/python3
"""Session activation service of the cloud authentication service, for tests:
plain HTTP on 127.0.0.1.

Usage: activation_server.py DIR

Records every request (method, path, accept, authorization, content_type,
body) and answers as recording_http.py describes; without DIR/answer.json 204.
"""
import http.server
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import recording_http  # noqa: E402

folder = sys.argv[1]


class Handler(http.server.BaseHTTPRequestHandler):
    def do_PUT(self):
        length = int(self.headers.get("Content-Length", "0"))
        recording_http.record(folder, {
            "method": self.command,
            "path": self.path,
            "accept": self.headers.get("accept"),
            "authorization": self.headers.get("authorization"),
            "content_type": self.headers.get("Content-Type"),
            "body": self.rfile.read(length).decode("utf-8", "replace"),
        })
        recording_http.reply(self, recording_http.load_answer(folder, {"status": 204}))

    do_GET = do_PUT
    do_POST = do_PUT

    def log_message(self, *args):
        pass


recording_http.serve(folder, Handler)
