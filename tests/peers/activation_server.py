#!/usr/bin/python3
"""Session activation service of the cloud authentication service, for tests:
plain HTTP on 127.0.0.1.

Usage: activation_server.py DIR

Listens on a free port, written to DIR/port. Every request is appended to
DIR/requests as one JSON line: method, path, accept, authorization,
content_type and body. The answer is what DIR/answer.json says:
{"status": N, "delay": seconds}; without the file 204.
"""
import http.server
import json
import os
import sys
import time

folder = sys.argv[1]


class Handler(http.server.BaseHTTPRequestHandler):
    def do_PUT(self):
        length = int(self.headers.get("Content-Length", "0"))
        body = self.rfile.read(length).decode("utf-8", "replace")
        record = {
            "method": self.command,
            "path": self.path,
            "accept": self.headers.get("accept"),
            "authorization": self.headers.get("authorization"),
            "content_type": self.headers.get("Content-Type"),
            "body": body,
        }
        with open(os.path.join(folder, "requests"), "a") as log:
            log.write(json.dumps(record) + "\n")
        answer = {"status": 204}
        try:
            with open(os.path.join(folder, "answer.json")) as f:
                answer = json.load(f)
        except FileNotFoundError:
            pass
        time.sleep(answer.get("delay", 0))
        try:
            self.send_response(answer["status"])
            self.send_header("Content-Length", "0")
            self.end_headers()
        except (BrokenPipeError, ConnectionResetError):
            pass

    do_GET = do_PUT
    do_POST = do_PUT

    def log_message(self, *args):
        pass


server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
with open(os.path.join(folder, "port.tmp"), "w") as f:
    f.write(str(server.server_address[1]))
os.rename(os.path.join(folder, "port.tmp"), os.path.join(folder, "port"))
server.serve_forever()
