#!/usr/bin/python3
"""Pages for the web view test on a veth address and port, and listeners on loopback (one
on the pages' port as well) and on a link-local address that must never be asked anything. Prints one JSON line
with the ports once everything listens; every request a listener sees is one
line "<listener> <path>" in the hits file."""
import http.server
import json
import socket
import socketserver
import sys
import threading

page_host, page_port, loop_host, link_host, hits_path = sys.argv[1:6]
lock = threading.Lock()


def record(listener, path):
    with lock, open(hits_path, "a") as hits:
        hits.write("%s %s\n" % (listener, path))


PAGES = {
    "/solid": """<html><head><title>Solid page</title></head>
<body style="margin:0;background:#3070d0">
<a id="next" href="/second" style="display:block;width:100%%;height:100%%"></a>
<img src="http://127.0.0.1:%(loop)d/canary.png" width="1" height="1">
</body></html>""",
    "/second": """<html><head><title>Second page</title></head><body style="background:#d07030"></body></html>""",
    "/go": """<html><head><title>Going</title></head><body style="margin:0">
<a id="go" href="%(target)s" style="display:block;width:100%%;height:100%%">go</a></body></html>""",
    "/media": """<html><head><title>media:asking</title></head><body><script>
if (!navigator.mediaDevices) document.title = "media:unavailable"
else navigator.mediaDevices.getUserMedia({video: true, audio: true})
  .then(function() { document.title = "media:granted" })
  .catch(function(e) { document.title = "media:" + e.name })
</script></body></html>""",
    "/cookie": """<html><head><title>cookie:</title></head><body><script>
document.title = "cookie:" + document.cookie
</script></body></html>""",
}


class Pages(http.server.BaseHTTPRequestHandler):
    def log_message(self, *args):
        pass

    def do_HEAD(self):
        # The proxy settings' test request.
        self.send_response(200)
        self.send_header("Content-Length", "0")
        self.end_headers()

    def do_GET(self):
        record("page", self.path + " cookie=" + (self.headers.get("Cookie") or ""))
        path, _, query = self.path.partition("?")
        headers = {"Content-Type": "text/html"}
        if path == "/download":
            body = b"x" * 4096
            headers = {"Content-Type": "application/octet-stream",
                       "Content-Disposition": "attachment; filename=\"report.bin\""}
        elif path in PAGES:
            target = query[len("to="):] if query.startswith("to=") else ""
            from urllib.parse import unquote
            body = (PAGES[path] % {"loop": ports["loop"], "target": unquote(target)}).encode()
            if path == "/cookie" and "set" in query:
                headers["Set-Cookie"] = "visit=1; Path=/"
        else:
            self.send_response(404)
            self.end_headers()
            return
        self.send_response(200)
        for name, value in headers.items():
            self.send_header(name, value)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)


def canary(name, family, host, port=None):
    server = socket.socket(family, socket.SOCK_STREAM)
    server.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    server.bind((host, port if port is not None else ports.get("loop", 0) if name == "loop6" else 0))
    server.listen(16)

    def serve():
        while True:
            client, _ = server.accept()
            client.settimeout(2)
            try:
                line = client.recv(4096).split(b"\r\n")[0].decode(errors="replace")
            except OSError:
                line = "?"
            record(name, line)
            client.close()
    threading.Thread(target=serve, daemon=True).start()
    return server.getsockname()[1]


class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True


ports = {}
ports["loop"] = canary("loop", socket.AF_INET, loop_host)
canary("loop6", socket.AF_INET6, "::1")
ports["link"] = canary("link", socket.AF_INET, link_host)
# Where a name that turns to loopback after its first answer would lead.
canary("rebound", socket.AF_INET, loop_host, int(page_port))
pages = Server((page_host, int(page_port)), Pages)
ports["page"] = pages.server_address[1]
print(json.dumps(ports), flush=True)
pages.serve_forever()
