#!/usr/bin/python3
"""Secure WebSocket client for the receiver's local client socket, driven live.

Usage: ws_live_client.py URL CAFILE

Every line of standard input is one JSON value, sent as one text frame in the
order given. Every frame received prints {"kind": "text", "data": ...} (or
{"kind": "binary", "hex": ...}) as it arrives; a close by the server prints
{"close": code}. Standard input closing closes the connection normally.
"""
import asyncio
import json
import os
import ssl
import sys

import websockets

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from stdin_commands import run_each  # noqa: E402


def emit(obj):
    print(json.dumps(obj), flush=True)


async def main(url, cafile):
    context = ssl.create_default_context(cafile=cafile)
    async with websockets.connect(url, ssl=context, max_size=None) as ws:
        async def read():
            try:
                async for frame in ws:
                    if isinstance(frame, str):
                        emit({"kind": "text", "data": frame})
                    else:
                        emit({"kind": "binary", "hex": frame.hex()})
            except websockets.exceptions.ConnectionClosed as closed:
                emit({"close": closed.rcvd.code if closed.rcvd else None})

        reader = asyncio.ensure_future(read())
        # One sender keeps the frames in the order of the lines.
        queue = asyncio.Queue()

        async def send():
            while True:
                message = await queue.get()
                if message is None:
                    return
                await ws.send(json.dumps(message))

        sender = asyncio.ensure_future(send())

        async def handle(message):
            await queue.put(message)

        tasks = set()
        await run_each(handle, tasks)
        if tasks:
            await asyncio.gather(*tasks)
        await queue.put(None)
        await sender
        reader.cancel()
    return 0


if __name__ == "__main__":
    sys.exit(asyncio.run(main(sys.argv[1], sys.argv[2])))
