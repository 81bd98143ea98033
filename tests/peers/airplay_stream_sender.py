#!/usr/bin/python3
"""An AirPlay sender's session set-up and streams, for the receiver library's
tests. It pairs on the control connection (pair-setup, pair-verify), sets up
the session and its streams with binary property lists, and sends real media:
an H.264 stream over the mirroring data connection (128-byte headers, avcC
codec packet, length-prefixed NAL units, AES-128-CTR) or ALAC or AAC-ELD
frames as RTP over UDP (AES-128-CBC, synchronisation packets, reordered and
duplicated).
Stream keys come from the test key exchange's known K0. Prints one
"key=value" line per result; property-list answers are printed as JSON.

  setup  --port P [--no-pair] [--et] [--version V]   every set-up answer
  info   --port P                                  /info, /server-info, /slideshow-features
  mirror --port P --h264 FILE --k0 HEX [--intruder ADDR]   300 access units
  mirror-twice --port P --h264 FILE --k0 HEX       set up again on a second socket
  (--intruder: that address connects to the data port first)
  session --port P --h264 FILE --m4a FILE --k0 HEX [--name N] [--device-id ID] [--source ADDR]
         [--print-times] [--seconds S] [--h264-next FILE] [--audio-only] [--no-stream-key]
         mirroring and ALAC in one session, looped in real time until stdin closes (or S seconds
         pass, or the receiver closes the sender); a line "next" on stdin switches the picture to
         FILE's, with its own codec packet; --audio-only sets up no mirroring; --no-stream-key
         gives the session no stream key, so its stream set-ups are refused, and then holds the
         control connection the same way
  audio  --port P (--m4a FILE | --eld) --k0 HEX [--reorder] [--duplicates] [--late-sync N] [--drop K]
         [--source ADDR] [--inject-from ADDR] (forged datagrams from that address)
         [--foreign-flood S] (and S seconds more of them after the last frame) [--seconds S]
         (--eld: the AAC-ELD tone of tests/casting/aac_eld_tone.bin, 480 samples a frame,
         instead of FILE's ALAC); the frames (of the first S seconds) go out once, in real time
"""
import argparse
import hashlib
import json
import os
import plistlib
import socket
import select
import subprocess
import sys
import threading
import time

from cryptography.hazmat.primitives.ciphers import Cipher, algorithms, modes

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from airplay_pairing_sender import Rtsp, out, verify  # noqa: E402

PLIST = "application/x-apple-binary-plist"
STREAM_CONNECTION_ID = 6023405012345678901


def jsonable(value):
    if isinstance(value, bytes):
        return value.hex()
    if isinstance(value, dict):
        return {k: jsonable(v) for k, v in value.items()}
    if isinstance(value, list):
        return [jsonable(v) for v in value]
    return value


def answer(name, status, _headers, data):
    out(name + "_status", status)
    out(name + "_length", len(data))
    if data.startswith(b"bplist00"):
        out(name + "_plist", json.dumps(jsonable(plistlib.loads(data))))


class SourcedRtsp(Rtsp):
    """The control connection from a chosen local address."""

    def __init__(self, port, headers, source):  # pylint: disable=super-init-not-called
        self.s = socket.create_connection(("127.0.0.1", port), timeout=10, source_address=(source, 0))
        self.cseq = 0
        self.buf = b""
        self.headers = headers


def source_of(args):
    return getattr(args, "source", None) or "127.0.0.1"


class Sender:
    def __init__(self, args):
        self.args = args
        headers = "User-Agent: AirPlay/%s\r\n" % args.version
        self.conn = SourcedRtsp(args.port, headers, source_of(args))
        self.shared = None if args.no_pair else verify(self.conn)
        self.ekey = os.urandom(72)
        self.eiv = os.urandom(16)
        self.timing = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.timing.bind((source_of(args), 0))

    def setup(self, body):
        return self.conn.request("rtsp://127.0.0.1/1", plistlib.dumps(body, fmt=plistlib.FMT_BINARY), PLIST,
                                 "SETUP")

    def session(self, name="Phone", device_id="aa:bb:cc:dd:ee:01", stream_key=True):
        body = {"name": name, "model": "iPhone10,6", "macAddress": device_id, "et": 32,
                "timingPort": self.timing.getsockname()[1]}
        if stream_key:
            body.update({"ekey": self.ekey, "eiv": self.eiv})
        return self.setup(body)

    def base_key(self):
        k0 = bytes.fromhex(self.args.k0)
        if float(self.args.version) < 230:
            return k0
        return hashlib.sha512(k0 + self.shared).digest()[:16]

    def mirroring(self, et=True):
        body = {"streams": [{"type": 110, "streamConnectionID": STREAM_CONNECTION_ID, "timingPort": 0}]}
        if et:
            body["et"] = 32
        return self.setup(body)

    def audio(self, spf=4096, audio_format=0x40000):
        return self.setup({"streams": [{"type": 96, "audioFormat": audio_format, "spf": spf, "controlPort": 0,
                                        "ct": 2}]})


def setup(args):
    s = Sender(args)
    answer("session", *s.session())
    answer("mirroring", *s.mirroring(args.et))
    answer("audio", *s.audio())
    # A second audio set-up replaces the first stream.
    answer("audio2", *s.audio())
    status, headers, data = s.conn.request("rtsp://127.0.0.1/1", b"", "text/parameters", "RECORD")
    out("record_status", status)
    out("record_latency", headers.get("audiolatency", ""))
    s.timing.settimeout(3)
    try:
        for k in range(2):
            datagram, _ = s.timing.recvfrom(100)
            out("timing%d" % k, datagram.hex())
    except socket.timeout:
        out("timing", "none")
    for text in (b"volume: -15.500000\r\n", b"volume: --5.000000\r\n", b"volume: -144.000000\r\n",
                 b"volume: -nan\r\n"):
        status, _, _ = s.conn.request("rtsp://127.0.0.1/1", text, "text/parameters", "SET_PARAMETER")
        out("set_status", status)
    status, headers, data = s.conn.request("rtsp://127.0.0.1/1", b"volume\r\n", "text/parameters", "GET_PARAMETER")
    out("get_status", status)
    out("get_type", headers.get("content-type", ""))
    out("get_body", data.decode().strip())
    status, _, data = s.conn.request("rtsp://127.0.0.1/1", b"", PLIST, "TEARDOWN")
    out("teardown_status", status)
    return 0


def txt_record(data):
    """A serialised TXT record as a dict."""
    values = {}
    at = 0
    while at < len(data):
        n = data[at]
        key, _, value = data[at + 1:at + 1 + n].decode().partition("=")
        values[key] = value
        at += 1 + n
    return values


def raw_request(port, request):
    """One request on a fresh socket; the answer's head lines and body."""
    s = socket.create_connection(("127.0.0.1", port), timeout=10)
    s.sendall(request)
    data = b""
    while b"\r\n\r\n" not in data:
        data += s.recv(65536)
    head, body = data.split(b"\r\n\r\n", 1)
    length = int(head.split(b"Content-Length: ")[1].split(b"\r\n")[0])
    while len(body) < length:
        body += s.recv(65536)
    s.close()
    return head.decode().split("\r\n"), body


def info(args):
    # "/info?txtAirPlay&txtRAOP" answers with a bare RTSP status line.
    head, body = raw_request(args.port, b"GET /info?txtAirPlay&txtRAOP RTSP/1.0\r\nCSeq: 3\r\n\r\n")
    out("txt_head", "|".join(head))
    txt = plistlib.loads(body)
    for name in ("txtAirPlay", "txtRAOP"):
        out(name, json.dumps(txt_record(txt.pop(name))))
    out("txt_plist", json.dumps(jsonable(txt)))
    conn = Rtsp(args.port)
    status, headers, data = conn.request("/info", b"", "text/plain", "GET")
    answer("info", status, headers, data)
    for target in ("/server-info", "/slideshow-features"):
        head, body = raw_request(args.port, ("GET %s HTTP/1.1\r\nContent-Length: 0\r\n\r\n" % target).encode())
        name = target[1:].replace("-", "_")
        out(name + "_head", head[0] + "|" + head[1])
        out(name + "_length", len(body))
        out(name + "_plist", json.dumps(jsonable(plistlib.loads(body))))
    return 0


# ---- mirroring

def nal_units(data):
    """The NAL units of an Annex B stream, without start codes."""
    units = []
    i = 0
    starts = []
    while True:
        j = data.find(b"\x00\x00\x01", i)
        if j < 0:
            break
        starts.append(j + 3)
        i = j + 3
    for k, start in enumerate(starts):
        end = starts[k + 1] - 3 if k + 1 < len(starts) else len(data)
        unit = data[start:end]
        while unit.endswith(b"\x00") and k + 1 < len(starts):
            unit = unit[:-1]
        units.append(unit)
    return units


def access_units(data):
    """Parameter sets and the access units (split at delimiters, which are dropped)."""
    sps = pps = None
    units = []
    for nal in nal_units(data):
        kind = nal[0] & 0x1F
        if kind == 9:
            units.append([])
        elif kind == 7:
            sps = sps or nal
        elif kind == 8:
            pps = pps or nal
        elif units:
            units[-1].append(nal)
    return sps, pps, [u for u in units if u]


def header(size, kind, option, seconds):
    ntp = int(seconds * (1 << 32))
    h = bytearray(128)
    h[0:4] = size.to_bytes(4, "little")
    h[4] = kind
    h[6] = option
    h[8:16] = ntp.to_bytes(8, "little")
    return bytes(h)


def mirror_cipher(sender):
    """The mirroring stream's AES-CTR state, continuous over video payloads."""
    key = sender.base_key()
    label = str(STREAM_CONNECTION_ID).encode()
    aes_key = hashlib.sha512(b"AirPlayStreamKey" + label + key).digest()[:16]
    aes_iv = hashlib.sha512(b"AirPlayStreamIV" + label + key).digest()[:16]
    return Cipher(algorithms.AES(aes_key), modes.CTR(aes_iv)).encryptor()


def mirror_head(sps, pps):
    """The codec packet (plain) and a heartbeat."""
    avcc = bytes([1, sps[1], sps[2], sps[3], 0xFF, 0xE1]) + len(sps).to_bytes(2, "big") + sps + b"\x01" \
        + len(pps).to_bytes(2, "big") + pps
    return header(len(avcc), 1, 0x16, 1000.0) + avcc + header(0, 2, 0, 0)


def mirror_wire(sender, units):
    """The codec packet, a heartbeat and the access units, encrypted as one
    stream with the sender's stream keys."""
    ctr = mirror_cipher(sender)
    sps, pps, all_units = units
    wire = mirror_head(sps, pps)
    for k, unit in enumerate(all_units):
        payload = b"".join(len(n).to_bytes(4, "big") + n for n in unit)
        wire += header(len(payload), 0, 0, 1000.0 + k / 30.0) + ctr.update(payload)
    return wire


def send_cut(data, wire):
    # Cut at odd places: inside headers, inside payloads, several packets at once.
    sizes = [1, 100, 28, 7, 3000, 65537, 3, 128, 250000, 13]
    at = k = 0
    while at < len(wire):
        n = sizes[k % len(sizes)]
        data.sendall(wire[at:at + n])
        at += n
        k += 1
        if k % 50 == 0:
            time.sleep(0.01)


def closed_by_peer(sock, limit=5.0):
    sock.settimeout(limit)
    try:
        return sock.recv(1) == b""
    except socket.timeout:
        return False
    except ConnectionResetError:
        return True


def set_up_mirroring(sender, name):
    """Session and mirroring set-up; the data port, or None when refused."""
    sender.session()
    status, _, answer = sender.mirroring()
    out(name, status)
    return plistlib.loads(answer)["streams"][0]["dataPort"] if status == 200 else None


def mirror(args):
    s = Sender(args)
    port = set_up_mirroring(s, "mirroring_status")
    if port is None:
        return 0
    with open(args.h264, "rb") as f:
        sps, pps, units = access_units(f.read())
    units = units[:args.frames]
    wire = mirror_wire(s, (sps, pps, units))
    if args.intruder:
        # Another address connects first; the receiver must not take it.
        intruder = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        intruder.bind((args.intruder, 0))
        intruder.connect(("127.0.0.1", port))
        out("intruder", "closed" if closed_by_peer(intruder) else "open")
        intruder.close()
    data = socket.create_connection(("127.0.0.1", port), timeout=10, source_address=(source_of(args), 0))
    send_cut(data, wire)
    out("sent_units", len(units))
    out("sent_bytes", len(wire))
    # Wait for the receiver to read everything before closing.
    time.sleep(args.linger)
    data.close()
    return 0


def mirror_twice(args):
    """Mirroring set up on one control socket, then again on a second socket
    of the same sender, each stream with half of the units."""
    with open(args.h264, "rb") as f:
        sps, pps, units = access_units(f.read())
    half = args.frames // 2
    first = Sender(args)
    port = set_up_mirroring(first, "mirroring_status")
    if port is None:
        return 0
    data1 = socket.create_connection(("127.0.0.1", port), timeout=10)
    send_cut(data1, mirror_wire(first, (sps, pps, units[:half])))
    time.sleep(args.linger)
    second = Sender(args)
    port = set_up_mirroring(second, "mirroring2_status")
    # The first stream ended before the second set-up was answered.
    out("first_data", "closed" if closed_by_peer(data1, 0.5) else "open")
    if port is None:
        return 0
    data2 = socket.create_connection(("127.0.0.1", port), timeout=10)
    send_cut(data2, mirror_wire(second, (sps, pps, units[half:2 * half])))
    out("sent_units", 2 * half)
    time.sleep(args.linger)
    data2.close()
    data1.close()
    return 0


# ---- audio

def audio_frames(path):
    probe = subprocess.run(["ffprobe", "-v", "error", "-select_streams", "a", "-show_entries", "packet=pos,size",
                            "-of", "json", path], check=True, capture_output=True, text=True).stdout
    with open(path, "rb") as f:
        data = f.read()
    return [data[int(p["pos"]):int(p["pos"]) + int(p["size"])] for p in json.loads(probe)["packets"]]


ELD_TONE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "casting", "aac_eld_tone.bin")
# The AudioSpecificConfig that the AAC-ELD audio format stands for: a set-up
# names the format only, so the frames must be of this configuration.
ELD_CONFIG = bytes.fromhex("f8e85000")
ELD_SAMPLES_PER_FRAME = 480


def eld_frames(path=ELD_TONE):
    """The access units of a file of make_aac_eld_tone.py."""
    with open(path, "rb") as f:
        data = f.read()
    if data[:4] != b"ELD1":
        raise ValueError("not an AAC-ELD frame file: " + path)
    at = 6 + int.from_bytes(data[4:6], "big")
    if data[6:at] != ELD_CONFIG:
        raise ValueError("AAC-ELD frames of another configuration: " + data[6:at].hex())
    frames = []
    while at < len(data):
        n = int.from_bytes(data[at:at + 2], "big")
        frames.append(data[at + 2:at + 2 + n])
        at += 2 + n
    return frames


def cbc(key, iv, frame):
    whole = len(frame) // 16 * 16
    enc = Cipher(algorithms.AES(key), modes.CBC(iv)).encryptor()
    return enc.update(frame[:whole]) + enc.finalize() + frame[whole:]


def audio(args):
    # Frames are read first: the receiver ends a stream that stays silent for
    # 2 s after its set-up, and ffprobe can take that long on a busy machine.
    frames = eld_frames() if args.eld else audio_frames(args.m4a)
    spf = ELD_SAMPLES_PER_FRAME if args.eld else 4096
    if args.seconds:
        frames = frames[:int(args.seconds * 44100 / spf)]
    s = Sender(args)
    s.session()
    status, _, data = s.audio(spf, 0x1000000 if args.eld else 0x40000)
    out("audio_status", status)
    if status != 200:
        return 0
    stream = plistlib.loads(data)["streams"][0]
    control, data_port = stream["controlPort"], stream["dataPort"]
    key = s.base_key()
    for k, frame in enumerate(frames):
        if k not in args.drop:
            out("frame_md5", hashlib.md5(frame).hexdigest())
    udp = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    udp.bind((source_of(args), 0))
    first_seq = 65530  # wraps during the stream
    first_rtp = 0xFFFFF000
    ntp_now = int((time.time() + 2208988800) * (1 << 32))

    def sync():
        udp.sendto(bytes([0x90, 0xD4, 0, 7]) + bytes(4) + ntp_now.to_bytes(8, "big")
                   + first_rtp.to_bytes(4, "big"), ("127.0.0.1", control))

    def packet(k):
        seq = (first_seq + k) & 0xFFFF
        rtp = (first_rtp + spf * k) & 0xFFFFFFFF
        head = bytes([0x80, 0x60]) + seq.to_bytes(2, "big") + rtp.to_bytes(4, "big") + bytes(4)
        return head + cbc(key, s.eiv, frames[k])

    order = list(range(len(frames)))
    if args.reorder:
        # Swap neighbours here and there, never at the end.
        for k in range(2, len(order) - 3, 5):
            order[k], order[k + 1] = order[k + 1], order[k]
    forger = None
    if args.inject_from:
        forger = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        forger.bind((args.inject_from, 0))
    if not args.late_sync:
        sync()
    started = time.monotonic()
    for n, k in enumerate(order):
        if k in args.drop:
            continue
        if forger and n % 3 == 0 and k + 1 < len(frames):
            # From another address: the next packet's sequence number with
            # other bytes, and a synchronisation packet of another time.
            forged = bytearray(packet(k + 1))
            forged[12:] = os.urandom(len(forged) - 12)
            forger.sendto(bytes(forged), ("127.0.0.1", data_port))
            forger.sendto(bytes([0x90, 0xD4, 0, 7]) + bytes(12) + b"\xff\xff\xff\xff", ("127.0.0.1", control))
        udp.sendto(packet(k), ("127.0.0.1", data_port))
        if args.duplicates and n % 4 == 1:
            udp.sendto(packet(k), ("127.0.0.1", data_port))
        if args.late_sync and n == args.late_sync:
            sync()
        # In real time, as a sender plays: one frame of spf samples at 44.1 kHz.
        delay = started + (n + 1) * spf / 44100.0 - time.monotonic()
        if delay > 0:
            time.sleep(delay)
    out("sent_frames", len(frames))
    if forger and args.foreign_flood:
        # The sender falls silent while another address goes on sending.
        end = time.monotonic() + args.foreign_flood
        while time.monotonic() < end:
            forger.sendto(os.urandom(64), ("127.0.0.1", data_port))
            time.sleep(0.02)
        out("flood", "ended")
    return 0


# ---- mirroring and audio together

def wait_until(moment, stop):
    """Sleeps until the monotonic moment, or until stop is set."""
    delay = moment - time.monotonic()
    if delay > 0:
        stop.wait(delay)


def stream_mirroring(sender, port, units, stop, closed, print_times, switches=None):
    """Loops the access units at 30 per second; with print_times, the monotonic
    time at which each unit's last byte was written. Units put in switches
    replace the looped ones after their codec packet."""
    sps, pps, all_units = units
    ctr = mirror_cipher(sender)
    data = socket.create_connection(("127.0.0.1", port), timeout=10, source_address=(source_of(sender.args), 0))
    try:
        data.sendall(mirror_head(sps, pps))
        start = time.monotonic()
        k = 0
        first = 0
        while not stop.is_set():
            if switches:
                sps, pps, all_units = switches.pop(0)
                data.sendall(mirror_head(sps, pps))
                first = k
                out("switched", 1)
            unit = all_units[(k - first) % len(all_units)]
            payload = b"".join(len(n).to_bytes(4, "big") + n for n in unit)
            data.sendall(header(len(payload), 0, 0, 1000.0 + k / 30.0) + ctr.update(payload))
            if print_times:
                out("unit", "%d,%.6f" % (k, time.monotonic()))
            k += 1
            wait_until(start + k / 30.0, stop)
    except OSError:
        closed.append("mirroring")
    finally:
        data.close()


def stream_audio(sender, stream, frames, stop, closed):
    """Loops the ALAC frames in real time with a synchronisation packet a second."""
    control, data_port = stream["controlPort"], stream["dataPort"]
    key = sender.base_key()
    udp = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    udp.bind((source_of(sender.args), 0))
    first_rtp = 0x10000
    start = time.monotonic()
    ntp_start = int((time.time() + 2208988800) * (1 << 32))
    k = 0
    try:
        while not stop.is_set():
            rtp = (first_rtp + 4096 * k) & 0xFFFFFFFF
            if k % 10 == 0:
                ntp = ntp_start + int(k * 4096 / 44100.0 * (1 << 32))
                udp.sendto(bytes([0x90, 0xD4, 0, 7]) + bytes(4) + (ntp & ((1 << 64) - 1)).to_bytes(8, "big")
                           + rtp.to_bytes(4, "big"), ("127.0.0.1", control))
            head = bytes([0x80, 0x60]) + (k & 0xFFFF).to_bytes(2, "big") + rtp.to_bytes(4, "big") + bytes(4)
            udp.sendto(head + cbc(key, sender.eiv, frames[k % len(frames)]), ("127.0.0.1", data_port))
            k += 1
            wait_until(start + k * 4096 / 44100.0, stop)
    except OSError:
        closed.append("audio")
    finally:
        udp.close()


def session(args):
    frames = audio_frames(args.m4a)
    with open(args.h264, "rb") as f:
        units = access_units(f.read())
    next_units = None
    if args.h264_next:
        with open(args.h264_next, "rb") as f:
            next_units = access_units(f.read())
    switches = []
    s = Sender(args)
    try:
        s.session(args.name, args.device_id, not args.no_stream_key)
    except ConnectionError:
        # Turned away before the session began: the receiver closed the connection.
        out("closed", "setup")
        return 1
    status, data = 200, None
    if not args.audio_only:
        status, _, data = s.mirroring()
        out("mirroring_status", status)
    status_audio, _, audio_data = s.audio()
    out("audio_status", status_audio)
    stop = threading.Event()
    closed = []
    threads = []
    if status == 200 and status_audio == 200:
        if data is not None:
            threads.append(threading.Thread(target=stream_mirroring, daemon=True,
                                            args=(s, plistlib.loads(data)["streams"][0]["dataPort"], units, stop,
                                                  closed, args.print_times, switches)))
        threads.append(threading.Thread(target=stream_audio, daemon=True,
                                        args=(s, plistlib.loads(audio_data)["streams"][0], frames, stop, closed)))
    elif not args.no_stream_key:
        return 0
    for t in threads:
        t.start()
    out("streaming" if threads else "holding", 1)
    end = time.monotonic() + args.seconds if args.seconds else None
    while not stop.is_set():
        if end and time.monotonic() >= end:
            break
        if args.seconds:
            stop.wait(1.0)
        else:
            readable, _, _ = select.select([sys.stdin], [], [], 1.0)
            if readable:
                line = sys.stdin.buffer.read1(4096)
                if not line:
                    break
                if b"next" in line and next_units:
                    switches.append(next_units)
        try:
            # Keeps the control connection alive; fails once the receiver closed it.
            s.conn.request("/feedback", b"", "application/octet-stream", "POST")
        except (OSError, ConnectionError, IndexError, ValueError):
            closed.append("control")
            break
        if closed:
            break
    stop.set()
    for t in threads:
        t.join(5)
    for name in sorted(set(closed)):
        out("closed", name)
    s.conn.s.close()
    out("stopped", 1)
    return 0


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("mode", choices=["setup", "info", "mirror", "mirror-twice", "audio", "session"])
    parser.add_argument("--name", default="Phone")
    parser.add_argument("--device-id", default="aa:bb:cc:dd:ee:01")
    parser.add_argument("--source", help="local address of every socket the sender opens")
    parser.add_argument("--print-times", action="store_true")
    parser.add_argument("--seconds", type=float, default=0.0)
    parser.add_argument("--intruder", help="address that connects to the data port first")
    parser.add_argument("--inject-from", help="address that sends forged audio datagrams")
    parser.add_argument("--foreign-flood", type=float, default=0.0,
                        help="s the --inject-from address goes on sending after the last frame")
    parser.add_argument("--port", type=int, required=True)
    parser.add_argument("--no-pair", action="store_true")
    parser.add_argument("--no-stream-key", action="store_true")
    parser.add_argument("--audio-only", action="store_true")
    parser.add_argument("--et", action="store_true")
    parser.add_argument("--version", default="230.1")
    parser.add_argument("--k0", default="00" * 16)
    parser.add_argument("--h264")
    parser.add_argument("--h264-next")
    parser.add_argument("--frames", type=int, default=300)
    parser.add_argument("--linger", type=float, default=1.0)
    parser.add_argument("--m4a")
    parser.add_argument("--reorder", action="store_true")
    parser.add_argument("--duplicates", action="store_true")
    parser.add_argument("--late-sync", type=int, default=0)
    parser.add_argument("--eld", action="store_true")
    parser.add_argument("--drop", type=int, action="append", default=[])
    args = parser.parse_args()
    return {"setup": setup, "info": info, "mirror": mirror, "mirror-twice": mirror_twice,
            "audio": audio, "session": session}[args.mode](args)


if __name__ == "__main__":
    sys.exit(main())
