#!/usr/bin/python3
"""Analytics collector for tests.

Usage: analytics_collector.py DIR

Listens on 127.0.0.1 (free port, written to DIR/port). Before answering each
request it reads DIR/mode: "200", "500", "400", or "late SECONDS CODE". Every
request is appended as one JSON line to DIR/requests.jsonl with the time it
arrived, the status answered, the body length and the events decoded here
(base64 of ue_px and cx undone independently of the library under test).
"""
import base64
import json
import os
import sys
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

folder = sys.argv[1]
lock = threading.Lock()


def b64(text):
    return base64.urlsafe_b64decode(text + "=" * (-len(text) % 4)).decode("utf-8")


def decode(body):
    doc = json.loads(body.decode("utf-8"))
    events = []
    for payload in doc["data"]:
        event = {"payload": payload}
        if "ue_px" in payload:
            event["ue"] = json.loads(b64(payload["ue_px"]))
        if "cx" in payload:
            event["cx"] = json.loads(b64(payload["cx"]))
        events.append(event)
    return doc["schema"], events


def mode():
    try:
        with open(os.path.join(folder, "mode")) as f:
            words = f.read().split()
    except OSError:
        words = []
    if not words:
        return 0.0, 200
    if words[0] == "late":
        return float(words[1]), int(words[2])
    return 0.0, int(words[0])


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def do_POST(self):
        arrived = time.time()
        body = self.rfile.read(int(self.headers.get("Content-Length", "0")))
        delay, code = mode()
        record = {"t": arrived, "path": self.path, "content_type": self.headers.get("Content-Type", ""),
                  "length": len(body), "status": code}
        try:
            record["schema"], record["events"] = decode(body)
        except Exception as e:  # recorded, so the test sees what was wrong
            record["error"] = repr(e)
        with lock:
            with open(os.path.join(folder, "requests.jsonl"), "a") as f:
                f.write(json.dumps(record) + "\n")
        if delay:
            time.sleep(delay)
        try:
            self.send_response(code)
            self.send_header("Content-Length", "0")
            self.end_headers()
        except OSError:
            pass  # the client gave up waiting


server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
server.daemon_threads = True
with open(os.path.join(folder, "port.tmp"), "w") as f:
    f.write(str(server.server_address[1]))
os.rename(os.path.join(folder, "port.tmp"), os.path.join(folder, "port"))
server.serve_forever()
