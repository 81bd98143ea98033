#!/usr/bin/python3
"""Scripted secure WebSocket client for the receiver's local client socket.

Usage: ws_client.py URL CAFILE STEPS [SOURCE_ADDRESS]
STEPS is a JSON list; each step is one of
  ["text", "<payload>"]        send a text frame
  ["binary", "<payload>"]      send a binary frame holding the payload's UTF-8
  ["text_fill", n]             send a text frame of n "x" characters
  ["binary_fill", n]           send a binary frame of n "x" bytes
  ["flood", n, count]          send count text frames {"subject": "flood", "to": "all",
                               "seq": i, "body": n "x" characters}
  ["recv"]                     wait for one frame
  ["recv_timed"]               the same, with the time of arrival
  ["recv_until", subject]      receive frames, timed, until one with that subject
  ["stamp"]                    print {"stamp": t}, the monotonic clock's seconds now
  ["recv_close"]               wait until the server closes
  ["sleep", seconds]           stay connected, sending nothing
Every frame received prints {"kind": "text", "data": ...} or
{"kind": "binary", "hex": ...}, timed ones with "t", the monotonic clock's
seconds; a close by the server prints {"close": code}.
After the last step the client closes normally. With SOURCE_ADDRESS the
connection leaves from that local address (another 127.0.0.0/8 address, say).
"""
import asyncio
import json
import ssl
import sys
import time

import websockets

TIMEOUT = 60


def emit(obj):
    print(json.dumps(obj), flush=True)


async def receive(ws, timed=False):
    frame = await asyncio.wait_for(ws.recv(), TIMEOUT)
    line = {"kind": "text", "data": frame} if isinstance(frame, str) else {"kind": "binary", "hex": frame.hex()}
    if timed:
        line["t"] = time.monotonic()
    emit(line)
    return frame


async def main(url, cafile, steps, source=None):
    context = ssl.create_default_context(cafile=cafile)
    extra = {"local_addr": (source, 0)} if source else {}
    async with websockets.connect(url, ssl=context, max_size=None, **extra) as ws:
        try:
            for step in steps:
                kind = step[0]
                if kind == "text":
                    await ws.send(step[1])
                elif kind == "binary":
                    await ws.send(step[1].encode("utf-8"))
                elif kind == "text_fill":
                    await ws.send("x" * step[1])
                elif kind == "binary_fill":
                    await ws.send(b"x" * step[1])
                elif kind == "flood":
                    for seq in range(step[2]):
                        await ws.send(json.dumps({"subject": "flood", "to": "all", "seq": seq,
                                                  "body": "x" * step[1]}))
                elif kind in ("recv", "recv_timed"):
                    await receive(ws, kind == "recv_timed")
                elif kind == "recv_until":
                    while json.loads(await receive(ws, True)).get("subject") != step[1]:
                        pass
                elif kind == "stamp":
                    emit({"stamp": time.monotonic()})
                elif kind == "sleep":
                    await asyncio.sleep(step[1])
                elif kind == "recv_close":
                    frame = await asyncio.wait_for(ws.recv(), TIMEOUT)
                    emit({"unexpected": repr(frame)})
                    return 1
                else:
                    raise ValueError("unknown step %r" % (kind,))
        except websockets.exceptions.ConnectionClosed as closed:
            emit({"close": closed.rcvd.code if closed.rcvd else None})
    return 0


if __name__ == "__main__":
    sys.exit(asyncio.run(main(sys.argv[1], sys.argv[2], json.loads(sys.argv[3]),
                              sys.argv[4] if len(sys.argv) > 4 else None)))
