#!/usr/bin/python3
"""Opens N secure WebSocket connections and keeps them open, then one more.

Usage: ws_many.py URL CAFILE N [REGISTRATION]
With REGISTRATION (a JSON message whose "{uid}" is replaced by a uid of its
own), each connection registers and waits for its answer before the next opens.
Prints {"open": k} once k connections are open, then {"close": code} when the
server closes the extra connection (or {"open_extra": true} if it stays open
for 10 s), then {"first_open": bool}: whether the first connection still works.
"""
import asyncio
import json
import ssl
import sys

import websockets


def emit(obj):
    print(json.dumps(obj), flush=True)


async def main(url, cafile, count, registration=None):
    context = ssl.create_default_context(cafile=cafile)
    sockets = []

    async def connect(i):
        ws = await websockets.connect(url, ssl=context)
        if registration:
            await ws.send(registration.replace("{uid}", "many-%d" % i))
            await asyncio.wait_for(ws.recv(), 30)
        return ws

    for i in range(count):
        sockets.append(await connect(i))
    emit({"open": len(sockets)})
    extra = await websockets.connect(url, ssl=context)
    if registration:
        await extra.send(registration.replace("{uid}", "many-extra"))
    try:
        await asyncio.wait_for(extra.recv(), 10)
        emit({"unexpected": "frame"})
    except asyncio.TimeoutError:
        emit({"open_extra": True})
    except websockets.exceptions.ConnectionClosed as closed:
        emit({"close": closed.rcvd.code if closed.rcvd else None})
    first_open = True
    try:
        await sockets[0].ping()
    except websockets.exceptions.ConnectionClosed:
        first_open = False
    emit({"first_open": first_open})
    for socket in sockets:
        await socket.close()
    return 0


if __name__ == "__main__":
    sys.exit(asyncio.run(main(sys.argv[1], sys.argv[2], int(sys.argv[3]),
                              sys.argv[4] if len(sys.argv) > 4 else None)))
