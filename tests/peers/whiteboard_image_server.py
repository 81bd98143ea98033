#!/usr/bin/python3
"""HTTP peer for whiteboard image downloads.

Usage: whiteboard_image_server.py --bind ADDRESS --root FOLDER --port-file FILE --log FILE

Listens on a free port of ADDRESS and writes the port to FILE once it accepts.
Every request line and its Host header are appended to the log, one line each.
Paths: a file under FOLDER is served; /redirect answers 302 to /image.png;
/stall sends the headers and a few bytes, then nothing; /huge streams more
than 64 MiB without a length; anything else is 404.
"""
import argparse
import http.server
import os
import socketserver
import threading
import time

parser = argparse.ArgumentParser()
parser.add_argument("--bind", required=True)
parser.add_argument("--root", required=True)
parser.add_argument("--port-file", required=True)
parser.add_argument("--log", required=True)
args = parser.parse_args()
log_lock = threading.Lock()


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.0"

    def log_message(self, *unused):
        pass

    def do_GET(self):
        with log_lock, open(args.log, "a", encoding="utf-8") as log:
            log.write(f"{self.command} {self.path} host={self.headers.get('Host', '')}\n")
        name = self.path.split("?")[0].lstrip("/")
        if name == "redirect":
            self.send_response(302)
            self.send_header("Location", "/image.png")
            self.end_headers()
            return
        if name == "stall":
            self.send_response(200)
            self.send_header("Content-Type", "image/png")
            self.end_headers()
            self.wfile.write(b"\x89PNG")
            self.wfile.flush()
            time.sleep(120)
            return
        if name == "huge":
            self.send_response(200)
            self.send_header("Content-Type", "image/png")
            self.end_headers()
            chunk = b"\0" * (1 << 20)
            try:
                for _ in range(80):
                    self.wfile.write(chunk)
            except (BrokenPipeError, ConnectionResetError):
                pass
            return
        path = os.path.join(args.root, name)
        if not name or "/" in name or not os.path.isfile(path):
            self.send_error(404)
            return
        with open(path, "rb") as f:
            body = f.read()
        self.send_response(200)
        self.send_header("Content-Type", "image/png")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)


class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True
    address_family = __import__("socket").AF_INET6 if ":" in args.bind else __import__("socket").AF_INET


server = Server((args.bind, 0), Handler)
with open(args.port_file + ".tmp", "w") as f:
    f.write(str(server.server_address[1]))
os.rename(args.port_file + ".tmp", args.port_file)
server.serve_forever()
