#!/usr/bin/python3
"""Holds many TLS connections half-open: each sends the start of a ClientHello
and then nothing. Connections the server closes are opened again.

Usage: tls_halfopen.py HOST PORT COUNT SECONDS [SOURCE_ADDRESS]
Prints {"open": k} once COUNT connections were opened, then, after SECONDS,
{"opened": total, "closed_by_server": n}. Every connection ends with the script.
"""
import asyncio
import json
import sys

# A TLS handshake record header announcing 512 bytes that never come.
PARTIAL_HELLO = bytes([0x16, 0x03, 0x01, 0x02, 0x00, 0x01])


def emit(obj):
    print(json.dumps(obj), flush=True)


async def main(host, port, count, seconds, source):
    loop = asyncio.get_running_loop()
    deadline = loop.time() + seconds
    stats = {"opened": 0, "closed_by_server": 0}
    extra = {"local_addr": (source, 0)} if source else {}
    # Reopening is bounded too, so a server that closes at once is not hammered.
    budget = [count * 40]

    async def hold():
        while loop.time() < deadline and budget[0] > 0:
            budget[0] -= 1
            try:
                reader, writer = await asyncio.open_connection(host, port, **extra)
            except OSError:
                await asyncio.sleep(0.1)
                continue
            stats["opened"] += 1
            writer.write(PARTIAL_HELLO)
            try:
                data = await asyncio.wait_for(reader.read(1), max(0.01, deadline - loop.time()))
                if not data:
                    stats["closed_by_server"] += 1
                    await asyncio.sleep(0.5)
            except asyncio.TimeoutError:
                pass
            except OSError:
                stats["closed_by_server"] += 1
            writer.close()

    tasks = [asyncio.create_task(hold()) for _ in range(count)]
    while stats["opened"] < count and loop.time() < deadline:
        await asyncio.sleep(0.05)
    emit({"open": stats["opened"]})
    await asyncio.gather(*tasks)
    emit(stats)
    return 0


if __name__ == "__main__":
    sys.exit(asyncio.run(main(sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), float(sys.argv[4]),
                              sys.argv[5] if len(sys.argv) > 5 else None)))
