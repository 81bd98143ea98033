#!/usr/bin/python3
"""A Cast streaming test sender: opens the TLS Cast channel, sends a mirroring
OFFER built from its options, then streams the frames of ffmpeg-made fixture
files over RTP with the Cast payload header, each frame encrypted with the
OFFER's AES-128-CTR key and masked nonce. It sends a sender report per stream
every 500 ms, answers every PING with PONG, decodes the Cast feedback it
receives and retransmits the packets it NACKs.

Fixtures: --video FILE (.ivf: VP8; anything else: H.264 Annex-B, one access
unit per frame, split at access unit delimiters) and --audio FILE (.ogg: Opus
packets; anything else: AAC ADTS frames). Several files of one kind play one
after the other (a mid-stream resolution change).

With --relay ARGS the media go through tests/peers/udp_relay.py started with
ARGS and targeting the ANSWER's port; the relay's dropped RTP packets are read
back and, at the end, checked against the NACKs received.

Output, one line each: "answer PORT", "dropped N", "nacked N",
"retransmitted N", "kickstarted N" (newest frames whose last packet was sent
again for want of an ACK), "missing-nack SSRC FRAME PACKET" for a dropped
packet neither NACKed nor sent again that way, "last MS" (wall clock of the last media datagram), "manifest" once the
frame list is written, then "ok" or "FAIL: ...". With --print-times also
"frame=N,SECONDS" once the last packet of video frame N is first sent
(monotonic clock, comparable with the receiver's steady clock), and first
"frame=-1,SECONDS" for the stream's RTP time 0.

With --renegotiate FILE, once the first streams have played, a second OFFER
(seqNum 2) goes on the same channel and FILE's video frames play to its
ANSWER's port from the same UDP socket ("answer PORT" is printed again).
With --renegotiate-after SECONDS the channel is kept without media that long
first ("paused" is printed as that starts), so that the receiver ends the first
stream for its silence before the second OFFER.

With --rogue a second UDP socket of the same address sends each video frame
two ahead of the stream, encrypted under a key nobody offered. With
--move-port-at N the stream moves to a new UDP port at video frame N;
"moved PORT" then names it and "acked-after-move N" counts the feedback
packets that reached it.

With --flood-empty SECONDS the stream is, for that long, nothing but 19-byte
video packets without payload, of frames that never complete; "flooded N"
counts them.

With --empty-offers N that many OFFERs without a stream go first, each
answered with an error ANSWER, before the real OFFER.

--manifest DIR writes DIR/video.frames and DIR/audio.frames: per frame one
key-flag byte, a 4-byte big-endian length and the frame's bytes, in order.
"""
import argparse
import json
import os
import select
import socket
import ssl
import struct
import subprocess
import sys
import time

from cryptography.hazmat.primitives.ciphers import Cipher, algorithms, modes

HEARTBEAT = "urn:x-cast:com.google.cast.tp.heartbeat"
CONNECTION = "urn:x-cast:com.google.cast.tp.connection"
WEBRTC = "urn:x-cast:com.google.cast.webrtc"
MAX_PAYLOAD = 1200
NTP_EPOCH_OFFSET = 2208988800


class Fail(Exception):
    pass


# ---------------------------------------------------------------- channel

def varint(value):
    out = bytearray()
    while True:
        byte = value & 0x7F
        value >>= 7
        if value:
            out.append(byte | 0x80)
        else:
            out.append(byte)
            return bytes(out)


def field(number, wire, data):
    key = varint((number << 3) | wire)
    if wire == 0:
        return key + varint(data)
    return key + varint(len(data)) + data


def cast_message(source, destination, namespace, payload):
    body = (field(1, 0, 0) + field(2, 2, source.encode()) + field(3, 2, destination.encode())
            + field(4, 2, namespace.encode()) + field(5, 0, 0) + field(6, 2, payload.encode()))
    return struct.pack(">I", len(body)) + body


def read_varint(body, at):
    value = 0
    shift = 0
    while True:
        b = body[at]
        at += 1
        value |= (b & 0x7F) << shift
        shift += 7
        if not b & 0x80:
            return value, at


def parse_cast_message(body):
    fields = {}
    at = 0
    while at < len(body):
        key, at = read_varint(body, at)
        number, wire = key >> 3, key & 7
        if wire == 0:
            fields[number], at = read_varint(body, at)
        elif wire == 2:
            length, at = read_varint(body, at)
            fields[number] = body[at:at + length]
            at += length
        else:
            raise Fail("unexpected wire type %d" % wire)
    return fields


class Channel:
    def __init__(self, host, port, source):
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_CLIENT)
        context.check_hostname = False
        context.verify_mode = ssl.CERT_NONE
        raw = socket.create_connection((host, port), timeout=10, source_address=(source, 0))
        self.sock = context.wrap_socket(raw)
        self.sock.setblocking(False)
        self.buffer = b""

    def send(self, namespace, payload, destination="receiver-0"):
        data = cast_message("sender-0", destination, namespace, json.dumps(payload))
        self.sock.setblocking(True)
        self.sock.sendall(data)
        self.sock.setblocking(False)

    def poll(self):
        """Messages read so far as (source, namespace, payload); PINGs are answered."""
        messages = []
        while True:
            try:
                chunk = self.sock.recv(65536)
            except (ssl.SSLWantReadError, BlockingIOError):
                break
            if not chunk:
                raise Fail("channel closed")
            self.buffer += chunk
        while len(self.buffer) >= 4:
            (length,) = struct.unpack(">I", self.buffer[:4])
            if len(self.buffer) < 4 + length:
                break
            fields = parse_cast_message(self.buffer[4:4 + length])
            self.buffer = self.buffer[4 + length:]
            source = fields.get(2, b"").decode()
            namespace = fields.get(4, b"").decode()
            payload = fields.get(6, b"").decode()
            if namespace == HEARTBEAT and '"PING"' in payload:
                self.send(HEARTBEAT, {"type": "PONG"}, source)
                continue
            messages.append((source, namespace, payload))
        return messages


# ---------------------------------------------------------------- fixtures

def ivf_frames(path):
    data = open(path, "rb").read()
    if data[:4] != b"DKIF":
        raise Fail("not an IVF file: " + path)
    at = struct.unpack("<H", data[6:8])[0]
    frames = []
    while at + 12 <= len(data):
        (size,) = struct.unpack("<I", data[at:at + 4])
        frame = data[at + 12:at + 12 + size]
        frames.append((frame, (frame[0] & 1) == 0))
        at += 12 + size
    return frames


def annexb_frames(path):
    data = open(path, "rb").read()
    units = []
    at = data.find(b"\x00\x00\x01")
    while at >= 0:
        start = at - 1 if at > 0 and data[at - 1] == 0 else at
        nxt = data.find(b"\x00\x00\x01", at + 3)
        units.append((start, at + 3))
        at = nxt
    frames = []
    current_start = None
    key = False
    for i, (start, header) in enumerate(units):
        nal_type = data[header] & 0x1F
        if nal_type == 9:
            if current_start is not None:
                frames.append((data[current_start:start], key))
            current_start = start
            key = False
        elif current_start is None:
            current_start = start
        if nal_type == 5:
            key = True
    if current_start is not None:
        frames.append((data[current_start:], key))
    return frames


def adts_frames(path):
    data = open(path, "rb").read()
    frames = []
    at = 0
    while at + 7 <= len(data):
        if data[at] != 0xFF or (data[at + 1] & 0xF0) != 0xF0:
            raise Fail("lost ADTS sync at %d" % at)
        length = ((data[at + 3] & 3) << 11) | (data[at + 4] << 3) | (data[at + 5] >> 5)
        frames.append((data[at:at + length], True))
        at += length
    return frames


def ogg_packets(path):
    data = open(path, "rb").read()
    packets = []
    partial = b""
    at = 0
    while at + 27 <= len(data):
        if data[at:at + 4] != b"OggS":
            raise Fail("lost Ogg sync at %d" % at)
        segments = data[at + 26]
        lacing = data[at + 27:at + 27 + segments]
        body = at + 27 + segments
        for value in lacing:
            partial += data[body:body + value]
            body += value
            if value < 255:
                packets.append(partial)
                partial = b""
        at = body
    # OpusHead and OpusTags come first.
    return [(p, True) for p in packets[2:]]


def load(paths, video):
    frames = []
    for path in paths:
        if video:
            frames += ivf_frames(path) if path.endswith(".ivf") else annexb_frames(path)
        else:
            frames += ogg_packets(path) if path.endswith(".ogg") else adts_frames(path)
    return frames


# ---------------------------------------------------------------- streaming

class Stream:
    def __init__(self, ssrc, payload_type, timebase, key, mask):
        self.ssrc = ssrc
        self.payload_type = payload_type
        self.timebase = timebase
        self.key = key
        self.mask = mask
        self.sequence = 0
        self.packets = {}  # frame id (8 bits) -> list of datagrams
        self.frame_ids = {}  # frame id (8 bits) -> full frame id
        self.sent_packets = 0
        self.sent_octets = 0
        self.last_rtp = 0
        self.acked = None  # low 8 bits of the last ACKed frame id
        self.last_frame = None

    def encrypt(self, frame_id, data):
        nonce = bytearray(16)
        nonce[8:12] = struct.pack(">I", frame_id & 0xFFFFFFFF)
        nonce = bytes(a ^ b for a, b in zip(nonce, self.mask))
        encryptor = Cipher(algorithms.AES(self.key), modes.CTR(nonce)).encryptor()
        return encryptor.update(data) + encryptor.finalize()

    def packetise(self, frame_id, rtp_timestamp, data, key):
        payload = self.encrypt(frame_id, data)
        chunks = [payload[i:i + MAX_PAYLOAD] for i in range(0, len(payload), MAX_PAYLOAD)] or [b""]
        max_packet = len(chunks) - 1
        reference = frame_id if key else frame_id - 1
        datagrams = []
        for packet_id, chunk in enumerate(chunks):
            marker = 0x80 if packet_id == max_packet else 0
            header = struct.pack(">BBHII", 0x80, marker | self.payload_type, self.sequence & 0xFFFF,
                                 rtp_timestamp & 0xFFFFFFFF, self.ssrc)
            self.sequence += 1
            cast = struct.pack(">BBHHB", (0x80 if key else 0) | 0x40, frame_id & 0xFF, packet_id, max_packet,
                               reference & 0xFF)
            datagrams.append(header + cast + chunk)
        self.packets[frame_id & 0xFF] = datagrams
        self.frame_ids[frame_id & 0xFF] = frame_id
        self.last_frame = frame_id
        self.last_rtp = rtp_timestamp
        return datagrams

    def sender_report(self, start_wall, start_rtp_wall):
        now = time.time()
        rtp = int((now - start_rtp_wall) * self.timebase) & 0xFFFFFFFF
        seconds = int(now) + NTP_EPOCH_OFFSET
        fraction = int((now % 1.0) * (1 << 32)) & 0xFFFFFFFF
        return struct.pack(">BBHIIIIII", 0x80, 200, 6, self.ssrc, seconds, fraction, rtp,
                           self.sent_packets, self.sent_octets)


def parse_feedback(data, streams):
    """Cast feedback packets of one compound as (stream, ack, [(frame, packet)])."""
    found = []
    at = 0
    while at + 4 <= len(data):
        length = (struct.unpack(">H", data[at + 2:at + 4])[0] + 1) * 4
        if data[at + 1] == 206 and (data[at] & 0x1F) == 15 and data[at + 12:at + 16] == b"CAST":
            (media_ssrc,) = struct.unpack(">I", data[at + 8:at + 12])
            ack = data[at + 16]
            count = data[at + 17]
            losses = []
            for i in range(count):
                base = at + 20 + 4 * i
                if base + 4 > len(data):
                    break
                frame, packet, mask = struct.unpack(">BHB", data[base:base + 4])
                losses.append((frame, packet))
                for bit in range(8):
                    if mask & (1 << bit):
                        losses.append((frame, packet + 1 + bit))
            if media_ssrc in streams:
                found.append((streams[media_ssrc], ack, losses))
        at += length
    return found


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--host", default="127.0.0.1")
    parser.add_argument("--source", default="127.0.0.1", help="the local address of the channel and the stream")
    parser.add_argument("--port", type=int, required=True, help="the Cast channel's TLS port")
    parser.add_argument("--video", action="append", default=[])
    parser.add_argument("--audio", action="append", default=[])
    parser.add_argument("--fps", type=int, default=30)
    parser.add_argument("--sample-rate", type=int, default=48000)
    parser.add_argument("--channels", type=int, default=2)
    parser.add_argument("--target-delay", type=int, default=1000, help="ms, the OFFER's targetDelay")
    parser.add_argument("--relay", default="", help="udp_relay.py arguments; media then go through it")
    parser.add_argument("--manifest", default="")
    parser.add_argument("--foreign", action="store_true",
                        help="also send a forged video packet from 127.0.0.2 and one with SSRC 4000000000")
    parser.add_argument("--flood", action="store_true",
                        help="while holding the channel, flood the streaming port from 127.0.0.2")
    parser.add_argument("--linger", type=float, default=2.0,
                        help="seconds to keep answering NACKs after the last frame")
    parser.add_argument("--print-times", action="store_true")
    parser.add_argument("--hold", type=float, default=8.0,
                        help="seconds to keep the channel open after the last datagram")
    parser.add_argument("--rogue", action="store_true",
                        help="also send each video frame two ahead from another port under an unknown key")
    parser.add_argument("--move-port-at", type=int, default=-1,
                        help="send video frame N and all after it from a new UDP port")
    parser.add_argument("--flood-empty", type=float, default=0.0,
                        help="seconds of 19-byte video packets (no payload, frames never complete) instead")
    parser.add_argument("--empty-offers", type=int, default=0,
                        help="OFFERs without a stream sent before the real one")
    parser.add_argument("--renegotiate", default="",
                        help="a video fixture played after a second OFFER on the same channel")
    parser.add_argument("--renegotiate-after", type=float, default=0.0,
                        help="seconds without media before the second OFFER")
    args = parser.parse_args()

    video_frames = load(args.video, True)
    audio_frames = load(args.audio, False)
    video_codec = "vp8" if args.video and args.video[0].endswith(".ivf") else "h264"
    audio_codec = "opus" if args.audio and args.audio[0].endswith(".ogg") else "aac"
    if args.manifest:
        for name, frames in (("video", video_frames), ("audio", audio_frames)):
            with open(os.path.join(args.manifest, name + ".frames"), "wb") as out:
                for data, key in frames:
                    out.write(struct.pack(">BI", 1 if key else 0, len(data)) + data)
        print("manifest", flush=True)

    key = bytes.fromhex("0123456789abcdef0123456789abcdef")
    masks = {"audio": bytes.fromhex("fedcba9876543210fedcba9876543210"),
             "video": bytes.fromhex("00112233445566778899aabbccddeeff")}
    audio = Stream(540701, 127, args.sample_rate, key, masks["audio"])
    video = Stream(967343, 96, 90000, key, masks["video"])
    streams_offer = []
    if audio_frames:
        streams_offer.append({"index": 0, "type": "audio_source", "codecName": audio_codec, "rtpProfile": "cast",
                              "rtpPayloadType": 127, "ssrc": audio.ssrc, "storeTime": args.target_delay,
                              "targetDelay": args.target_delay, "bitRate": 102000,
                              "sampleRate": args.sample_rate, "timeBase": "1/%d" % args.sample_rate,
                              "channels": args.channels, "receiverRtcpEventLog": True,
                              "aesKey": key.hex(), "aesIvMask": masks["audio"].hex()})
    if video_frames:
        streams_offer.append({"index": 1, "type": "video_source", "codecName": video_codec, "rtpProfile": "cast",
                              "rtpPayloadType": 96, "ssrc": video.ssrc, "maxFrameRate": "%d000/1000" % args.fps,
                              "timeBase": "1/90000", "maxBitRate": 5000000, "targetDelay": args.target_delay,
                              "aesKey": key.hex(), "aesIvMask": masks["video"].hex(),
                              "resolutions": [{"width": 1920, "height": 1080}]})
    def negotiate(seq, offered):
        channel.send(WEBRTC, {"type": "OFFER", "seqNum": seq,
                              "offer": {"castMode": "mirroring", "receiverGetStatus": True,
                                        "supportedStreams": offered}})
        deadline = time.monotonic() + 20
        while time.monotonic() < deadline:
            for _, namespace, payload in channel.poll():
                if namespace == WEBRTC and "ANSWER" in payload and json.loads(payload).get("seqNum") == seq:
                    port = json.loads(payload)["answer"]["udpPort"]
                    print("answer %d" % port, flush=True)
                    return port
            time.sleep(0.01)
        raise Fail("no ANSWER")

    channel = Channel(args.host, args.port, args.source)
    channel.send(CONNECTION, {"type": "CONNECT"})
    for i in range(args.empty_offers):
        channel.send(WEBRTC, {"type": "OFFER", "seqNum": 1000 + i,
                              "offer": {"castMode": "mirroring", "supportedStreams": []}})
        # Reads the error ANSWERs as they come, so the receiver's writes never stall.
        if i % 50 == 49:
            channel.poll()
    udp_port = negotiate(1, streams_offer)

    sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    sock.bind((args.source, 0))
    target = (args.host, udp_port)
    relay = None
    if args.relay:
        here = os.path.dirname(os.path.abspath(__file__))
        relay = subprocess.Popen(["/usr/bin/python3", os.path.join(here, "udp_relay.py"), "--listen",
                                  "127.0.0.1:0", "--target", "%s:%d" % target] + args.relay.split(),
                                 stdout=subprocess.PIPE, text=True)
        words = relay.stdout.readline().split()
        if not words or words[0] != "relay":
            raise Fail("relay did not start")
        target = ("127.0.0.1", int(words[1]))

    nacked = set()
    retransmitted = 0
    last_send = [time.time()]
    kickstarted = set()
    socks = [sock]
    moves = [0]
    acked_after_move = [0]
    rogue = None
    if args.rogue:
        rogue = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        rogue.bind((args.source, 0))
        rogue_stream = Stream(video.ssrc, 96, 90000, os.urandom(16), masks["video"])

    def play(audio, video, target, video_frames, audio_frames):
        """Streams the frames at their pace, then lingers for NACKs."""
        nonlocal retransmitted
        streams = {audio.ssrc: audio, video.ssrc: video}

        def send(datagram, stream):
            socks[0].sendto(datagram, target)
            stream.sent_packets += 1
            stream.sent_octets += max(0, len(datagram) - 19)
            last_send[0] = time.time()

        def service(until):
            nonlocal retransmitted
            while True:
                channel.poll()
                timeout = until - time.monotonic()
                if timeout <= 0:
                    return
                ready, _, _ = select.select([socks[0], channel.sock], [], [], min(timeout, 0.05))
                if socks[0] not in ready:
                    continue
                while True:
                    try:
                        data = socks[0].recv(2048)
                        if moves[0]:
                            acked_after_move[0] += 1
                    except BlockingIOError:
                        break
                    for stream, ack, losses in parse_feedback(data, streams):
                        stream.acked = ack
                        for frame, packet in losses:
                            datagrams = stream.packets.get(frame)
                            if not datagrams:
                                continue
                            chosen = datagrams if packet == 0xFFFF else datagrams[packet:packet + 1]
                            for datagram in chosen:
                                (packet_id,) = struct.unpack(">H", datagram[14:16])
                                nacked.add((stream.ssrc, frame, packet_id))
                                send(datagram, stream)
                                retransmitted += 1
                    if not select.select([socks[0]], [], [], 0)[0]:
                        break

        socks[0].setblocking(False)
        start = time.monotonic()
        wall_start = time.time()
        if args.print_times:
            print("frame=-1,%.6f" % start, flush=True)
        events = []
        for i, (data, is_key) in enumerate(video_frames):
            events.append((i / args.fps, video, i, i * (90000 // args.fps), data, is_key))
        audio_step = 960 if audio_codec == "opus" else 1024
        for i, (data, is_key) in enumerate(audio_frames):
            # Every audio frame stands alone.
            events.append((i * audio_step / args.sample_rate, audio, i, i * audio_step, data, True))
        events.sort(key=lambda e: (e[0], e[1] is video))
        next_report = 0.0
        foreign_sent = False
        for when, stream, frame_id, rtp, data, is_key in events:
            service(start + when)
            if when >= next_report:
                for s in (audio, video):
                    if s.packets:
                        socks[0].sendto(s.sender_report(wall_start, wall_start), target)
                next_report += 0.5
            if stream is video and frame_id == args.move_port_at:
                # A NAT rebinding: the rest of the stream comes from a new port.
                socks[0].close()
                socks[0] = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
                socks[0].bind((args.source, 0))
                socks[0].setblocking(False)
                moves[0] += 1
                print("moved %d" % socks[0].getsockname()[1], flush=True)
            for datagram in stream.packetise(frame_id, rtp, data, is_key):
                send(datagram, stream)
            if rogue and stream is video and frame_id + 2 < len(video_frames):
                # The same frame two ahead, under the stream's SSRC but a key nobody offered.
                ahead, ahead_key = video_frames[frame_id + 2]
                for datagram in rogue_stream.packetise(frame_id + 2, rtp + 2 * (90000 // args.fps), ahead, ahead_key):
                    rogue.sendto(datagram, target)
            if args.print_times and stream is video:
                print("frame=%d,%.6f" % (frame_id, time.monotonic()), flush=True)
            if args.foreign and not foreign_sent and stream is video and frame_id == 3:
                foreign_sent = True
                # A forged frame 4 from another host, and a stream nobody offered.
                forged = bytearray(stream.packets[3][0])
                forged[13] = 4
                other = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
                other.bind(("127.0.0.2", 0))
                other.sendto(bytes(forged), (args.host, udp_port))
                other.close()
                forged[8:12] = struct.pack(">I", 4000000000)
                socks[0].sendto(bytes(forged), (args.host, udp_port))
        # A lost newest frame shows no gap to the receiver: until its ACK comes,
        # its last packet is sent again, after which the receiver NACKs the rest.
        linger_end = time.monotonic() + args.linger
        while time.monotonic() < linger_end:
            service(min(linger_end, time.monotonic() + 0.2))
            for s in (audio, video):
                if s.last_frame is not None and s.acked != (s.last_frame & 0xFF):
                    datagram = s.packets[s.last_frame & 0xFF][-1]
                    (packet_id,) = struct.unpack(">H", datagram[14:16])
                    kickstarted.add((s.ssrc, s.last_frame & 0xFF, packet_id))
                    send(datagram, s)

    if args.flood_empty:
        flooded = 0
        end = time.monotonic() + args.flood_empty
        while time.monotonic() < end:
            for _ in range(256):
                # Packet ids from 1: packet 0 never comes, so no frame completes.
                frame, packet = divmod(flooded, 65535)
                header = struct.pack(">BBHII", 0x80, 96, flooded & 0xFFFF, frame * 3000 & 0xFFFFFFFF, video.ssrc)
                sock.sendto(header + struct.pack(">BBHHB", 0x40, frame & 0xFF, packet + 1, 65535, frame & 0xFF), target)
                flooded += 1
            channel.poll()
        print("flooded %d" % flooded, flush=True)
    else:
        play(audio, video, target, video_frames, audio_frames)
    if args.renegotiate:
        if args.renegotiate_after > 0:
            print("paused", flush=True)
            pause_until = time.monotonic() + args.renegotiate_after
            while time.monotonic() < pause_until:
                channel.poll()
                time.sleep(0.05)
        video = Stream(video.ssrc, 96, 90000, key, masks["video"])
        again = [s for s in streams_offer if s["type"] == "video_source"]
        udp_port = negotiate(2, again)
        target = (args.host, udp_port)
        play(Stream(audio.ssrc, 127, args.sample_rate, key, masks["audio"]), video, target,
             load([args.renegotiate], True), [])
    print("last %d" % int(last_send[0] * 1000), flush=True)
    if args.move_port_at >= 0:
        print("acked-after-move %d" % acked_after_move[0], flush=True)

    dropped = []
    if relay:
        relay.terminate()
        for line in relay.stdout.read().splitlines():
            words = line.split()
            if words and words[0] == "drop" and words[1] == "fwd":
                head = bytes.fromhex(words[4])
                if len(head) >= 16 and not 194 <= head[1] <= 210:
                    (ssrc,) = struct.unpack(">I", head[8:12])
                    (packet_id,) = struct.unpack(">H", head[14:16])
                    dropped.append((ssrc, head[13], packet_id))
        relay.wait()
    print("dropped %d" % len(dropped), flush=True)
    print("nacked %d" % len(nacked), flush=True)
    print("retransmitted %d" % retransmitted, flush=True)
    print("kickstarted %d" % len(kickstarted), flush=True)
    missing = [d for d in dropped if d not in nacked and d not in kickstarted]
    for ssrc, frame, packet in missing:
        print("missing-nack %d %d %d" % (ssrc, frame, packet), flush=True)

    # Keep the channel (and its PONGs) while the receiver notices the silence.
    hold_until = time.monotonic() + args.hold
    flooder = None
    if args.flood:
        flooder = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        flooder.bind(("127.0.0.2", 0))
    while time.monotonic() < hold_until:
        channel.poll()
        if flooder:
            for _ in range(10):
                flooder.sendto(video.packets[0][0], (args.host, udp_port))
            time.sleep(0.005)
        else:
            time.sleep(0.05)
    if missing:
        raise Fail("%d dropped packets were never NACKed" % len(missing))
    print("ok", flush=True)
    return 0


if __name__ == "__main__":
    try:
        sys.exit(main())
    except Fail as e:
        print("FAIL: %s" % e, flush=True)
        sys.exit(1)
