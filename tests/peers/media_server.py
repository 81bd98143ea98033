#!/usr/bin/python3
"""Media server for the URL player's fetch tests (standard library only).

Usage: media_server.py DIR ROOT NAME CERT KEY OTHER_CERT OTHER_KEY

Serves the files under ROOT over HTTP and HTTPS (certificate CERT/KEY) on free
ports, plus an HTTPS port whose certificate is for another name
(OTHER_CERT/OTHER_KEY) and a TLS port that closes each connection right after
its handshake. NAME is the host name written into redirect targets. When
ready it writes "http=P https=P othername=P tlsclose=P" to DIR/ports; every
accepted connection appends the port's kind to DIR/connections.

Paths (each followed by a served file's path, unless noted):
  /gz/F          gzip body (FNAME and FEXTRA set) with Content-Encoding: gzip
  /bomb          2 MiB of zeros gzipped, Content-Encoding: gzip (no file)
  /nolength/F    body without Content-Length, ended by the close
  /cut/F         full Content-Length, half the body, then the close
  /chunked/F     Transfer-Encoding: chunked in 5-byte chunks
  /delay/F       head, then the body after 6 seconds
  /slow/F        head, then the body one byte a second; DIR/slow gets
                 "F K sent N" after each byte of the K-th request of F (from
                 1) and "F K closed N" when the client has closed the
                 connection before byte N+1
  /silentts/F    playlists and keys as they are; any other file: its head,
                 then nothing for 60 seconds
  /redirect/N/F  N redirects (302) before F on the same scheme and port
  /tohttp/F      302 to F on the plain port
  /loop          302 to itself (no file)
  /to/URL        302 to URL, the rest of the path taken as it stands
  /icy           a stream server's "ICY 200 OK" answer (no file)
  /status/N      status N with an empty body (no file)

Byte ranges (the file is read piece by piece, so a sparse file of any size
serves; each request's Range value is appended to DIR/ranges as
"PATH RANGE"):
  /range/F       206 with Content-Range for "Range: bytes=A-B" or "A-"
  /norange/F     200 with the whole file and no Content-Range
  /drop/P/F      as /range/, but the first answer that reaches P percent of
                 the file is closed there (once per server run)
  /gone/N/F      as /range/ for N requests of this path, then 404
  /droplater/P/F as /drop/, but only an answer that starts after byte 0
"""
import gzip
import io
import os
import select
import socket
import ssl
import sys
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

folder, root, name, cert, key, other_cert, other_key = sys.argv[1:8]
lock = threading.Lock()
ports = {}
served = {}
dropped = {}


def record(kind):
    with lock:
        with open(os.path.join(folder, "connections"), "a") as f:
            f.write(kind + "\n")


def gzip_member(data, fname):
    """A gzip member with FEXTRA and FNAME set, as some servers send it."""
    deflated = gzip.compress(data, mtime=0)[10:]  # raw deflate + trailer
    extra = b"LM\x04\x00abcd"
    header = b"\x1f\x8b\x08" + bytes([0x04 | 0x08]) + b"\x00\x00\x00\x00\x00\x03"
    return header + len(extra).to_bytes(2, "little") + extra + fname + b"\x00" + deflated


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    kind = "http"

    def log_message(self, *args):
        pass

    def base(self):
        return "%s://%s:%d" % ("https" if self.kind == "https" else "http", name, ports[self.kind])

    def file_bytes(self, path):
        full = os.path.realpath(os.path.join(root, path.lstrip("/")))
        if not full.startswith(os.path.realpath(root) + os.sep) or not os.path.isfile(full):
            return None
        with open(full, "rb") as f:
            return f.read()

    def closed_within(self, seconds):
        """Waits `seconds`; true as soon as the client closes (plain connections only)."""
        end = time.monotonic() + seconds
        if isinstance(self.connection, ssl.SSLSocket):
            time.sleep(seconds)
            return False
        while True:
            left = end - time.monotonic()
            if left <= 0:
                return False
            ready, _, _ = select.select([self.connection], [], [], left)
            if ready:
                if not self.connection.recv(1, socket.MSG_PEEK):
                    return True
                time.sleep(max(0.0, end - time.monotonic()))
                return False

    def answer(self, status, body=b"", headers=(), length=True):
        self.send_response(status)
        for k, v in headers:
            self.send_header(k, v)
        if length:
            self.send_header("Content-Length", str(len(body)))
        self.send_header("Connection", "close")
        self.end_headers()
        self.wfile.write(body)
        self.close_connection = True

    def ranged(self, path, word, rest):
        with lock:
            with open(os.path.join(folder, "ranges"), "a") as f:
                f.write("%s %s\n" % (path, self.headers.get("Range", "-")))
        drop_at = None
        if word in ("drop", "gone", "droplater"):
            count, _, rest = rest.lstrip("/").partition("/")
            rest = "/" + rest
            if word == "gone":
                with lock:
                    served[path] = served.get(path, 0) + 1
                    if served[path] > int(count):
                        return self.answer(404)
        full = os.path.realpath(os.path.join(root, rest.lstrip("/")))
        if not full.startswith(os.path.realpath(root) + os.sep) or not os.path.isfile(full):
            return self.answer(404)
        total = os.path.getsize(full)
        if word in ("drop", "droplater"):
            with lock:
                if not dropped.get(path):
                    drop_at = total * int(count) // 100
        first, last = 0, total - 1
        wanted = self.headers.get("Range", "")
        if word != "norange" and wanted.startswith("bytes="):
            a, _, b = wanted[len("bytes="):].partition("-")
            first = int(a)
            last = min(int(b), total - 1) if b else total - 1
        if first > last or first >= total:
            return self.answer(416, headers=[("Content-Range", "bytes */%d" % total)])
        self.send_response(200 if word == "norange" else 206)
        if word != "norange":
            self.send_header("Content-Range", "bytes %d-%d/%d" % (first, last, total))
        self.send_header("Content-Length", str(last - first + 1))
        self.send_header("Connection", "close")
        self.end_headers()
        self.close_connection = True
        end = last + 1
        if drop_at is not None and first < drop_at < end and (word == "drop" or first > 0):
            with lock:
                dropped[path] = True
            end = drop_at
        with open(full, "rb") as f:
            f.seek(first)
            at = first
            try:
                while at < end:
                    piece = f.read(min(1 << 16, end - at))
                    if not piece:
                        break
                    self.wfile.write(piece)
                    at += len(piece)
            except OSError:
                pass
        if end != last + 1:
            self.wfile.flush()
            self.connection.shutdown(socket.SHUT_RDWR)

    def redirect(self, target):
        self.answer(302, headers=[("Location", target)])

    def do_GET(self):
        path = self.path
        parts = path.split("/", 2)
        word = parts[1] if len(parts) > 1 else ""
        rest = "/" + parts[2] if len(parts) > 2 else "/"
        if word == "bomb":
            return self.answer(200, gzip_member(b"\x00" * (2 << 20), b"bomb"), [("Content-Encoding", "gzip")])
        if word == "loop":
            return self.redirect(self.base() + "/loop")
        if word == "to":
            return self.redirect(path[len("/to/"):])
        if word == "icy":
            self.wfile.write(b"ICY 200 OK\r\nicy-name: test\r\n\r\n#EXTM3U\nftyp")
            self.close_connection = True
            return
        if word == "status":
            return self.answer(int(rest.strip("/")))
        if word == "redirect":
            count, _, target = rest.lstrip("/").partition("/")
            n = int(count)
            if n > 0:
                return self.redirect("%s/redirect/%d/%s" % (self.base(), n - 1, target))
            path, word = "/" + target, ""
        if word in ("range", "norange", "drop", "gone", "droplater"):
            return self.ranged(path, word, rest)
        if word == "tohttp":
            return self.redirect("http://%s:%d%s" % (name, ports["http"], rest))
        data = self.file_bytes(rest if word in ("gz", "nolength", "cut", "chunked", "delay", "silentts", "slow")
                               else path)
        if data is None:
            return self.answer(404)
        if word == "gz":
            return self.answer(200, gzip_member(data, os.path.basename(rest).encode()), [("Content-Encoding", "gzip")])
        if word == "nolength":
            self.send_response(200)
            self.send_header("Connection", "close")
            self.end_headers()
            self.wfile.write(data)
            self.close_connection = True
            return
        if word == "cut":
            self.send_response(200)
            self.send_header("Content-Length", str(len(data)))
            self.send_header("Connection", "close")
            self.end_headers()
            self.wfile.write(data[: len(data) // 2])
            self.close_connection = True
            return
        if word == "chunked":
            self.send_response(200)
            self.send_header("Transfer-Encoding", "chunked")
            self.send_header("Connection", "close")
            self.end_headers()
            for i in range(0, len(data), 5):
                piece = data[i : i + 5]
                self.wfile.write(b"%x\r\n" % len(piece) + piece + b"\r\n")
            self.wfile.write(b"0\r\n\r\n")
            self.close_connection = True
            return
        if word == "silentts" and not rest.endswith((".m3u8", ".bin")):
            self.send_response(200)
            self.send_header("Content-Length", str(len(data)))
            self.end_headers()
            self.wfile.flush()
            time.sleep(60)
            self.close_connection = True
            return
        if word == "slow":
            self.send_response(200)
            self.send_header("Content-Length", str(len(data)))
            self.end_headers()
            self.wfile.flush()

            with lock:
                served[("slow", rest)] = request = served.get(("slow", rest), 0) + 1

            def note(text):
                with lock:
                    with open(os.path.join(folder, "slow"), "a") as f:
                        f.write("%s %d %s\n" % (rest, request, text))
            sent = 0
            try:
                for i in range(len(data)):
                    if self.closed_within(1.0):
                        break
                    self.wfile.write(data[i:i + 1])
                    self.wfile.flush()
                    sent += 1
                    note("sent %d" % sent)
                else:
                    sent = -1
            except OSError:
                pass
            if sent >= 0:
                note("closed %d" % sent)
            self.close_connection = True
            return
        if word == "delay":
            self.send_response(200)
            self.send_header("Content-Length", str(len(data)))
            self.end_headers()
            self.wfile.flush()
            time.sleep(6)
            self.wfile.write(data)
            self.close_connection = True
            return
        return self.answer(200, data)


class Server(ThreadingHTTPServer):
    daemon_threads = True

    def __init__(self, kind, context=None):
        handler = type("Handler_" + kind, (Handler,), {"kind": kind})
        super().__init__(("0.0.0.0", 0), handler)
        self.kind = kind
        self.context = context

    def get_request(self):
        sock, address = self.socket.accept()
        record(self.kind)
        if self.context is not None:
            sock.settimeout(10)
            try:
                sock = self.context.wrap_socket(sock, server_side=True)
            except (ssl.SSLError, OSError):
                sock.close()
                raise OSError("handshake failed")
            sock.settimeout(None)
        return sock, address

    def handle_error(self, request, client_address):
        pass


def context_for(c, k):
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(c, k)
    return context


def tls_close_loop(listener, context):
    while True:
        sock, _ = listener.accept()
        record("tlsclose")
        try:
            sock.settimeout(10)
            tls = context.wrap_socket(sock, server_side=True)
            tls.close()
        except (ssl.SSLError, OSError):
            sock.close()


servers = {
    "http": Server("http"),
    "https": Server("https", context_for(cert, key)),
    "othername": Server("othername", context_for(other_cert, other_key)),
}
for kind, server in servers.items():
    ports[kind] = server.server_address[1]
    threading.Thread(target=server.serve_forever, daemon=True).start()
closer = socket.socket()
closer.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
closer.bind(("0.0.0.0", 0))
closer.listen(8)
ports["tlsclose"] = closer.getsockname()[1]
threading.Thread(target=tls_close_loop, args=(closer, context_for(cert, key)), daemon=True).start()

with open(os.path.join(folder, "ports.tmp"), "w") as f:
    f.write(" ".join("%s=%d" % kv for kv in ports.items()))
os.rename(os.path.join(folder, "ports.tmp"), os.path.join(folder, "ports"))
threading.Event().wait()
