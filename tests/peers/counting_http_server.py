#!/usr/bin/python3
"""Counting HTTP server for tests.

Usage: counting_http_server.py DIR [LOCATION]

Listens on 127.0.0.1 (free port, written to DIR/port). Every request, of any
method, is appended as one line "METHOD PATH" to DIR/requests and answered
404, so a test can check that nothing was fetched; with LOCATION, answered
302 to LOCATION instead, so a test can check that no redirect was followed.
"""
import os
import sys
import threading
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

folder = sys.argv[1]
location = sys.argv[2] if len(sys.argv) > 2 else None
lock = threading.Lock()


class Handler(BaseHTTPRequestHandler):
    def log_message(self, *args):
        pass

    def record(self):
        with lock:
            with open(os.path.join(folder, "requests"), "a") as f:
                f.write("%s %s\n" % (self.command, self.path))
        if location:
            self.send_response(302)
            self.send_header("Location", location)
        else:
            self.send_response(404)
        self.send_header("Content-Length", "0")
        self.end_headers()

    do_GET = do_POST = do_HEAD = do_PUT = record


server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
server.daemon_threads = True
with open(os.path.join(folder, "port.tmp"), "w") as f:
    f.write(str(server.server_address[1]))
os.rename(os.path.join(folder, "port.tmp"), os.path.join(folder, "port"))
server.serve_forever()
