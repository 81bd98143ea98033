#!/usr/bin/python3
"""AirPlay sender side of pairing, written from the public protocol
descriptions: pair-setup and pair-verify (X25519, Ed25519, AES-CTR key and IV
from SHA-512 of the labels and the shared secret) and PIN pairing (SRP-6a with
SHA-1 over the RFC 5054 2048-bit group, written from RFC 5054 with plain
integers, then AES-GCM key exchange). Prints one "key=value" line per result.

  pair --port P [--corrupt]       pair-setup, then both pair-verify messages
  pin --port P --pin 1234 [--short-proof] [--skip-step1] [--always-step3]
"""
import argparse
import hashlib
import os
import plistlib
import socket
import sys
import threading

from cryptography.hazmat.primitives import serialization
from cryptography.hazmat.primitives.asymmetric.ed25519 import Ed25519PrivateKey, Ed25519PublicKey
from cryptography.hazmat.primitives.asymmetric.x25519 import X25519PrivateKey, X25519PublicKey
from cryptography.hazmat.primitives.ciphers import Cipher, algorithms, modes
from cryptography.hazmat.primitives.ciphers.aead import AESGCM
from cryptography.exceptions import InvalidSignature, InvalidTag

RAW = serialization.Encoding.Raw
RAW_PUB = serialization.PublicFormat.Raw

# RFC 5054 Appendix A, 2048-bit group, generator 2.
N_HEX = (
    "AC6BDB41324A9A9BF166DE5E1389582FAF72B6651987EE07FC3192943DB56050A37329CBB4A099ED8193E0757767A13D"
    "D52312AB4B03310DCD7F48A9DA04FD50E8083969EDB767B0CF6095179A163AB3661A05FBD5FAAAE82918A9962F0B93B8"
    "55F97993EC975EEAA80D740ADBF4FF747359D041D5C33EA71D281E446B14773BCA97B43A23FB801676BD207A436C6481"
    "F1D2B9078717461A5B9D32E688F87748544523B524B0D57D5EA77A2775D2ECFA032CFBDBF52FB3786160279004E57AE6"
    "AF874E7303CE53299CCC041C7BC308D82A5698F3A8D0C38271AE35F8E9DBFBB694B5C803D89F7AE435DE236D525F5475"
    "9B65E372FCD68EF20FA7111F9E4AFF73")
N = int(N_HEX, 16)
G = 2
N_LEN = 256


_out_lock = threading.Lock()


def out(key, value):
    # The stream sender prints from several threads: one write per line.
    with _out_lock:
        sys.stdout.write("%s=%s\n" % (key, value))
        sys.stdout.flush()


class Rtsp:
    def __init__(self, port, headers=""):
        self.s = socket.create_connection(("127.0.0.1", port), timeout=10)
        self.cseq = 0
        self.buf = b""
        self.headers = headers  # extra header lines, each ending in CRLF

    def request(self, target, body, content_type="application/octet-stream", method="POST"):
        self.cseq += 1
        head = ("%s %s RTSP/1.0\r\nCSeq: %d\r\n%sContent-Type: %s\r\nContent-Length: %d\r\n\r\n"
                % (method, target, self.cseq, self.headers, content_type, len(body)))
        self.s.sendall(head.encode() + body)
        while b"\r\n\r\n" not in self.buf:
            chunk = self.s.recv(65536)
            if not chunk:
                raise ConnectionError("closed")
            self.buf += chunk
        head, self.buf = self.buf.split(b"\r\n\r\n", 1)
        lines = head.decode("latin-1").split("\r\n")
        status = int(lines[0].split(" ")[1])
        headers = {}
        for line in lines[1:]:
            if ":" in line:
                k, v = line.split(":", 1)
                headers[k.strip().lower()] = v.strip()
        length = int(headers.get("content-length", "0"))
        while len(self.buf) < length:
            chunk = self.s.recv(65536)
            if not chunk:
                raise ConnectionError("closed")
            self.buf += chunk
        data, self.buf = self.buf[:length], self.buf[length:]
        return status, headers, data


def sha512_16(label, secret):
    return hashlib.sha512(label + secret).digest()[:16]


def pair(args):
    return 0 if verify(Rtsp(args.port), args.corrupt) else 1


def verify(conn, corrupt=False):
    """pair-setup and both pair-verify messages; the shared secret, or None."""
    ed = Ed25519PrivateKey.generate()
    ed_pub = ed.public_key().public_bytes(RAW, RAW_PUB)
    status, _, receiver_pk = conn.request("/pair-setup", ed_pub)
    out("setup_status", status)
    out("setup_pk", receiver_pk.hex())
    if status != 200 or len(receiver_pk) != 32:
        return None
    x = X25519PrivateKey.generate()
    x_pub = x.public_key().public_bytes(RAW, RAW_PUB)
    status, _, answer = conn.request("/pair-verify", b"\x01\x00\x00\x00" + x_pub + ed_pub)
    out("verify1_status", status)
    out("verify1_length", len(answer))
    if status != 200 or len(answer) != 96:
        return None
    server_x = answer[:32]
    shared = x.exchange(X25519PublicKey.from_public_bytes(server_x))
    out("shared_secret", shared.hex())
    key = sha512_16(b"Pair-Verify-AES-Key", shared)
    iv = sha512_16(b"Pair-Verify-AES-IV", shared)
    # One keystream for the receiver's signature and then ours.
    ctr = Cipher(algorithms.AES(key), modes.CTR(iv)).encryptor()
    signature = ctr.update(answer[32:])
    try:
        Ed25519PublicKey.from_public_bytes(receiver_pk).verify(signature, server_x + x_pub)
        out("receiver_signature", "valid")
    except InvalidSignature:
        out("receiver_signature", "invalid")
        return None
    own = ed.sign(x_pub + server_x)
    if corrupt:
        own = own[:10] + bytes([own[10] ^ 0x01]) + own[11:]
    status, headers, data = conn.request("/pair-verify", b"\x00\x00\x00\x00" + ctr.update(own))
    out("verify2_status", status)
    out("verify2_has_length", "content-length" in headers)
    out("verify2_length", len(data))
    return shared if status == 200 else None


# ---- SRP-6a client, RFC 5054 with SHA-1

def H(*parts):
    return hashlib.sha1(b"".join(parts)).digest()


def to_bytes(n, width=None):
    return n.to_bytes(width or max(1, (n.bit_length() + 7) // 8), "big")


def to_int(b):
    return int.from_bytes(b, "big")


def pin(args):
    conn = Rtsp(args.port)
    user = b"366B4165DD64AD3A"
    plist = "application/x-apple-binary-plist"
    if not args.skip_step1:
        status, _, data = conn.request("/pair-setup-pin",
                                       plistlib.dumps({"method": "pin", "user": user.decode()},
                                                      fmt=plistlib.FMT_BINARY), plist)
        out("step1_status", status)
        out("step1_length", len(data))
        if status != 200:
            return 0
        answer = plistlib.loads(data)
        B = to_int(answer["pk"])
        salt = answer["salt"]
    else:
        B, salt = 2, b"\x00" * 16
    a = to_int(os.urandom(32))
    A = pow(G, a, N)
    k = to_int(H(to_bytes(N), to_bytes(G, N_LEN)))
    u = to_int(H(to_bytes(A, N_LEN), to_bytes(B, N_LEN)))
    x = to_int(H(salt, H(user + b":" + args.pin.encode())))
    S = pow((B - k * pow(G, x, N)) % N, a + u * x, N)
    K = H(to_bytes(S), b"\x00\x00\x00\x00") + H(to_bytes(S), b"\x00\x00\x00\x01")
    out("session_key", K.hex())
    hn, hg = H(to_bytes(N)), H(to_bytes(G))
    M1 = H(bytes(p ^ q for p, q in zip(hn, hg)), H(user), salt, to_bytes(A), to_bytes(B), K)
    proof = H(to_bytes(B), K) if args.short_proof else M1
    status, _, data = conn.request("/pair-setup-pin",
                                   plistlib.dumps({"pk": to_bytes(A), "proof": proof}, fmt=plistlib.FMT_BINARY), plist)
    out("step2_status", status)
    out("step2_length", len(data))
    if status == 200:
        M2 = plistlib.loads(data)["proof"]
        expected = H(to_bytes(A), K) if args.short_proof else H(to_bytes(A), M1, K)
        out("server_proof", "valid" if M2 == expected else "invalid")
    elif not args.always_step3:
        return 0
    aes_key = hashlib.sha512(b"Pair-Setup-AES-Key" + K).digest()[:16]
    iv = to_int(hashlib.sha512(b"Pair-Setup-AES-IV" + K).digest()[:16])
    ed = Ed25519PrivateKey.generate()
    ed_pub = ed.public_key().public_bytes(RAW, RAW_PUB)
    sealed = AESGCM(aes_key).encrypt(to_bytes((iv + 1) % (1 << 128), 16), ed_pub, None)
    status, _, data = conn.request("/pair-setup-pin",
                                   plistlib.dumps({"epk": sealed[:32], "authTag": sealed[32:]},
                                                  fmt=plistlib.FMT_BINARY), plist)
    out("step3_status", status)
    out("step3_length", len(data))
    if status != 200:
        return 0
    answer = plistlib.loads(data)
    try:
        receiver_pk = AESGCM(aes_key).decrypt(to_bytes((iv + 2) % (1 << 128), 16),
                                              answer["epk"] + answer["authTag"], None)
        out("step3_pk", receiver_pk.hex())
    except InvalidTag:
        out("step3_pk", "undecryptable")
    return 0


def main():
    parser = argparse.ArgumentParser()
    sub = parser.add_subparsers(dest="command", required=True)
    p = sub.add_parser("pair")
    p.add_argument("--port", type=int, required=True)
    p.add_argument("--corrupt", action="store_true")
    p.set_defaults(run=pair)
    p = sub.add_parser("pin")
    p.add_argument("--port", type=int, required=True)
    p.add_argument("--pin", default="")
    p.add_argument("--short-proof", action="store_true")
    p.add_argument("--skip-step1", action="store_true")
    p.add_argument("--always-step3", action="store_true")
    p.set_defaults(run=pin)
    args = parser.parse_args()
    return args.run(args)


if __name__ == "__main__":
    sys.exit(main())
