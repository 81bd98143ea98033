#!/usr/bin/python3
"""A scripted Miracast source on loopback, for the receiver library's tests.

It serves RTSP on --rtsp-port (0: a free port), announces it to the receiver's
connection-establishment listener on --listen-port with SOURCE_READY, and
plays the Wi-Fi Display source side, checking the receiver's exact messages.
It names itself with a Source ID (--source-id; by default
loopback's address and its RTSP port). It prints "rtsp <port>" once it serves, then one line per step, and ends with
"ok" (exit 0) or "FAIL: ..." (exit 1).

Scenarios:
  session    M1 to M7, the IDR request and a keep-alive; then --end
  protect    M1 to M4 with content protection asked for; expects TEARDOWN
  bigbody    M1, M2, then a request whose Content-Length is 10,000,000;
             expects the receiver to close without TEARDOWN
  announce   only SOURCE_READY (nothing serves the RTSP port when it is
             given), then holds the announcement for --hold seconds
  mute       SOURCE_READY with an RTSP port that accepts and never speaks;
             prints "closed" when the receiver gives the RTSP connection up
             within --hold seconds
Ends (session): stop (STOP_PROJECTION; expects the receiver's TEARDOWN),
close (closes the announcement connection), teardown (the source sends
TEARDOWN, expects 200 and no TEARDOWN back), hold (keeps everything open for
--hold seconds, with a keep-alive every 10 s as sources send them, then closes).
"""
import argparse
import asyncio
import struct
import sys

URL = "rtsp://127.0.0.1/wfd1.0/streamid=0"
SESSION = "6B8B4567;timeout=30"


class Fail(Exception):
    pass


def mice(command, tlvs):
    body = b"".join(struct.pack(">BH", t, len(v)) + v for t, v in tlvs)
    return struct.pack(">HBB", 4 + len(body), 1, command) + body


def source_ready(name, port, source_id):
    tlvs = []
    if name is not None:
        tlvs.append((0x00, name.encode("utf-16-le")))
    tlvs.append((0x02, struct.pack(">H", port)))
    if source_id is not None:
        tlvs.append((0x01, source_id))
    return mice(0x01, tlvs)


def default_source_id(port):
    """Loopback's address and the RTSP port, as a receiver without a Source ID would name the source."""
    return bytes([127, 0, 0, 1]) + struct.pack(">H", port) + bytes(10)


class Rtsp:
    def __init__(self, reader, writer):
        self.reader = reader
        self.writer = writer
        self.buffer = b""

    async def message(self, timeout=10):
        """One whole message as text, or None when the receiver closed."""
        async def read():
            while True:
                end = self.buffer.find(b"\r\n\r\n")
                if end >= 0:
                    head = self.buffer[: end + 4].decode()
                    length = 0
                    for line in head.split("\r\n"):
                        if line.lower().startswith("content-length:"):
                            length = int(line.split(":", 1)[1])
                    if len(self.buffer) >= end + 4 + length:
                        text = self.buffer[: end + 4 + length].decode()
                        self.buffer = self.buffer[end + 4 + length :]
                        return text
                chunk = await self.reader.read(65536)
                if not chunk:
                    return None
                self.buffer += chunk

        return await asyncio.wait_for(read(), timeout)

    def send(self, text):
        self.writer.write(text.encode() if isinstance(text, str) else text)

    async def expect(self, step, wanted):
        got = await self.message()
        print(step, repr(got), flush=True)
        if got != wanted:
            raise Fail(f"{step}: expected {wanted!r}, got {got!r}")
        return got


async def run(args):
    accepted = asyncio.get_running_loop().create_future()

    async def on_rtsp(reader, writer):
        if not accepted.done():
            accepted.set_result(Rtsp(reader, writer))

    server = None
    rtsp_port = args.rtsp_port
    if args.scenario == "mute":
        async def on_mute(reader, writer):
            try:
                await asyncio.wait_for(reader.read(), args.hold)
                print("closed", flush=True)
            except asyncio.TimeoutError:
                print("still open", flush=True)
            writer.close()
            closed.set_result(True)

        closed = asyncio.get_running_loop().create_future()
        server = await asyncio.start_server(on_mute, "127.0.0.1", args.rtsp_port)
        rtsp_port = server.sockets[0].getsockname()[1]
    elif args.scenario != "announce":
        server = await asyncio.start_server(on_rtsp, "127.0.0.1", args.rtsp_port)
        rtsp_port = server.sockets[0].getsockname()[1]
    print("rtsp", rtsp_port, flush=True)
    mreader, mwriter = await asyncio.open_connection("127.0.0.1", args.listen_port)
    if args.no_source_id:
        source_id = None
    elif args.source_id:
        source_id = bytes.fromhex(args.source_id).ljust(16, b"\0")
    else:
        source_id = default_source_id(rtsp_port)
    mwriter.write(source_ready(args.name, rtsp_port, source_id))
    await mwriter.drain()
    if args.scenario == "mute":
        await asyncio.wait_for(closed, args.hold + 20)
        mwriter.close()
        return
    if args.scenario == "announce":
        # Until the hold ends or the receiver closes the announcement.
        try:
            await asyncio.wait_for(mreader.read(), args.hold)
        except asyncio.TimeoutError:
            pass
        mwriter.close()
        return
    rtsp = await asyncio.wait_for(accepted, 20)
    print("connected", flush=True)

    rtsp.send("OPTIONS * RTSP/1.0\r\nCSeq: 1\r\nRequire: org.wfa.wfd1.0\r\n\r\n")
    await rtsp.expect("m1", "RTSP/1.0 200 OK\r\nCSeq: 1\r\nPublic: org.wfa.wfd1.0, GET_PARAMETER, SET_PARAMETER\r\n\r\n")
    await rtsp.expect("m2", "OPTIONS * RTSP/1.0\r\nCSeq: 1\r\nRequire: org.wfa.wfd1.0\r\nUser-Agent: Tolvane/1.0.0.0\r\n\r\n")
    rtsp.send("RTSP/1.0 200 OK\r\nCSeq: 1\r\nPublic: org.wfa.wfd1.0, SET_PARAMETER, GET_PARAMETER\r\n\r\n")

    if args.scenario == "bigbody":
        rtsp.send(f"GET_PARAMETER {URL} RTSP/1.0\r\nCSeq: 2\r\nContent-Length: 10000000\r\n\r\n" + "x" * 1000)
        got = await rtsp.message()
        if got is not None:
            raise Fail(f"bigbody: expected the receiver to close, got {got!r}")
        print("closed", flush=True)
        return

    names = "wfd2_video_formats\r\n" if args.wfd2 else "wfd_video_formats\r\n"
    names += "wfd_audio_codecs\r\nwfd_client_rtp_ports\r\n"
    session = f"Session: {args.session}\r\n" if args.session else ""
    rtsp.send(f"GET_PARAMETER {URL} RTSP/1.0\r\nCSeq: 2\r\n{session}Content-Type: text/parameters\r\n"
              f"Content-Length: {len(names)}\r\n\r\n{names}")
    m3 = await rtsp.message()
    # The test compares the whole answer; printed as one escaped line.
    print("m3", repr(m3), flush=True)
    if m3 is None:
        raise Fail("m3: no answer")

    m4 = (f"wfd_video_formats: 00 00 01 01 00000020 00000000 00000000 00 0000 0000 00 none none\r\n"
          f"wfd_audio_codecs: AAC 00000001 00\r\n"
          f"wfd_presentation_URL: {URL} none\r\n"
          f"wfd_client_rtp_ports: RTP/AVP/UDP;unicast 51568 0 mode=play\r\n")
    if args.scenario == "protect":
        m4 += "wfd_content_protection: HDCP2.1 port=1189\r\n"
    rtsp.send(f"SET_PARAMETER {URL} RTSP/1.0\r\nCSeq: 3\r\nContent-Type: text/parameters\r\n"
              f"Content-Length: {len(m4)}\r\n\r\n{m4}")
    await rtsp.expect("m4", "RTSP/1.0 200 OK\r\nCSeq: 3\r\n\r\n")
    if args.scenario == "protect":
        await rtsp.expect("teardown", f"TEARDOWN {URL} RTSP/1.0\r\nCSeq: 2\r\nContent-Length: 44\r\n\r\n"
                          "microsoft_teardown_reason: 00000000 No error")
        if await rtsp.message() is not None:
            raise Fail("protect: the receiver went on after TEARDOWN")
        print("closed", flush=True)
        return

    m5 = "wfd_trigger_method: SETUP\r\n"
    rtsp.send(f"SET_PARAMETER {URL} RTSP/1.0\r\nCSeq: 4\r\nContent-Type: text/parameters\r\n"
              f"Content-Length: {len(m5)}\r\n\r\n{m5}")
    await rtsp.expect("m5", "RTSP/1.0 200 OK\r\nCSeq: 4\r\n\r\n")
    setup = await rtsp.message()
    print("m6", repr(setup), flush=True)
    prefix = f"SETUP {URL} RTSP/1.0\r\nTransport: RTP/AVP/UDP;unicast;client_port="
    if not setup or not setup.startswith(prefix):
        raise Fail(f"m6: got {setup!r}")
    ports = setup[len(prefix):].split("\r\n", 1)[0]
    rtp = int(ports.split("-")[0])
    if setup != f"{prefix}{rtp}-{rtp + 1}\r\nContent-length: 0\r\nCSeq: 2\r\n\r\n":
        raise Fail(f"m6: got {setup!r}")
    rtsp.send(f"RTSP/1.0 200 OK\r\nCSeq: 2\r\nSession: {SESSION}\r\n"
              f"Transport: RTP/AVP/UDP;unicast;client_port={rtp}-{rtp + 1};server_port=19000-19001\r\n\r\n")
    await rtsp.expect("m7", f"PLAY {URL} RTSP/1.0\r\nCSeq: 3\r\nSession: {SESSION}\r\n\r\n")
    await rtsp.expect("idr", f"SET_PARAMETER {URL} RTSP/1.0\r\nCSeq: 4\r\nSession: {SESSION}\r\n"
                      "Content-Type: text/parameters\r\nContent-Length: 17\r\n\r\nwfd_idr_request\r\n")
    if args.nohost:
        await rtsp.expect("teardown", f"TEARDOWN {URL} RTSP/1.0\r\nCSeq: 5\r\nSession: {SESSION}\r\n"
                          "Content-Length: 44\r\n\r\nmicrosoft_teardown_reason: 00000000 No error")
        print("ok", flush=True)
        return
    rtsp.send("RTSP/1.0 200 OK\r\nCSeq: 3\r\n\r\nRTSP/1.0 200 OK\r\nCSeq: 4\r\n\r\n")
    rtsp.send(f"GET_PARAMETER {URL} RTSP/1.0\r\nCSeq: 5\r\nSession: {SESSION}\r\n\r\n")
    await rtsp.expect("m16", "RTSP/1.0 200 OK\r\nCSeq: 5\r\nContent-Length: 0\r\n\r\n")

    if args.end == "stop":
        mwriter.write(mice(0x02, [(0x01, bytes(range(16)))]))
        await mwriter.drain()
        await rtsp.expect("teardown", f"TEARDOWN {URL} RTSP/1.0\r\nCSeq: 5\r\nSession: {SESSION}\r\n"
                          "Content-Length: 44\r\n\r\nmicrosoft_teardown_reason: 00000000 No error")
    elif args.end == "close":
        mwriter.close()
        await rtsp.message()
    elif args.end == "teardown":
        rtsp.send(f"TEARDOWN {URL} RTSP/1.0\r\nCSeq: 6\r\nSession: {SESSION}\r\n\r\n")
        await rtsp.expect("teardown-answer", "RTSP/1.0 200 OK\r\nCSeq: 6\r\n\r\n")
        try:
            echoed = await rtsp.message(timeout=1.5)
            raise Fail(f"teardown: the receiver answered with {echoed!r}")
        except asyncio.TimeoutError:
            pass
        rtsp.writer.close()
        await asyncio.sleep(0.3)
        mwriter.close()
    elif args.end == "hold":
        loop = asyncio.get_running_loop()
        end = loop.time() + args.hold
        cseq = 6
        while loop.time() < end:
            await asyncio.sleep(min(10, end - loop.time()))
            if loop.time() >= end:
                break
            rtsp.send(f"GET_PARAMETER {URL} RTSP/1.0\r\nCSeq: {cseq}\r\nSession: {SESSION}\r\n\r\n")
            await rtsp.expect("keep-alive", f"RTSP/1.0 200 OK\r\nCSeq: {cseq}\r\nContent-Length: 0\r\n\r\n")
            cseq += 1
        mwriter.close()
    print("ok", flush=True)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--listen-port", type=int, required=True)
    parser.add_argument("--rtsp-port", type=int, default=0)
    parser.add_argument("--name", default="Source")
    parser.add_argument("--no-name", action="store_true")
    parser.add_argument("--source-id", default="", help="hex; the Source ID TLV (by default loopback and the RTSP port)")
    parser.add_argument("--no-source-id", action="store_true", help="send no Source ID TLV")
    parser.add_argument("--scenario", default="session", choices=["session", "protect", "bigbody", "announce", "mute"])
    parser.add_argument("--end", default="stop", choices=["stop", "close", "teardown", "hold"])
    parser.add_argument("--wfd2", action="store_true")
    parser.add_argument("--session", default="")
    parser.add_argument("--nohost", action="store_true", help="the host returned no object: expect TEARDOWN after IDR")
    parser.add_argument("--hold", type=float, default=5)
    args = parser.parse_args()
    if args.no_name:
        args.name = None
    try:
        asyncio.run(run(args))
    except (Fail, asyncio.TimeoutError, ConnectionError) as e:
        print("FAIL:", type(e).__name__, e, flush=True)
        sys.exit(1)


if __name__ == "__main__":
    main()
