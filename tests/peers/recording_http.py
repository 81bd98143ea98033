"""Shared parts of the recording HTTP test services on 127.0.0.1.

A service listens on a free port, written to DIR/port once it listens, appends
every request to DIR/requests as one JSON line, and answers as DIR/answer.json
says: {"status": N, "body": "text", "delay": seconds}.
"""
import http.server
import json
import os
import time


def record(folder, entry):
    with open(os.path.join(folder, "requests"), "a") as log:
        log.write(json.dumps(entry) + "\n")


def load_answer(folder, default):
    try:
        with open(os.path.join(folder, "answer.json")) as f:
            return json.load(f)
    except FileNotFoundError:
        return default


def reply(handler, answer, content_type=None):
    """Waits the answer's delay, then sends its status and body."""
    time.sleep(answer.get("delay", 0))
    body = answer.get("body", "").encode()
    try:
        handler.send_response(answer["status"])
        if content_type:
            handler.send_header("Content-Type", content_type)
        handler.send_header("Content-Length", str(len(body)))
        handler.end_headers()
        handler.wfile.write(body)
    except (BrokenPipeError, ConnectionResetError):
        pass


def serve(folder, handler):
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
    with open(os.path.join(folder, "port.tmp"), "w") as f:
        f.write(str(server.server_address[1]))
    os.rename(os.path.join(folder, "port.tmp"), os.path.join(folder, "port"))
    server.serve_forever()
