"""Standard input of the scripted XMPP peers: one JSON command a line."""

import asyncio
import json
import sys


async def run_each(handle, tasks):
    """Starts handle(command) for every line until standard input closes.

    The started tasks go into `tasks`, since the loop holds them only weakly.
    """
    loop = asyncio.get_event_loop()
    # A command carries a whole stanza: lists of a thousand entries pass 64 KiB.
    reader = asyncio.StreamReader(limit=4 * 1024 * 1024)
    await loop.connect_read_pipe(lambda: asyncio.StreamReaderProtocol(reader), sys.stdin)
    while True:
        line = await reader.readline()
        if not line:
            break
        task = asyncio.ensure_future(handle(json.loads(line)))
        tasks.add(task)
        task.add_done_callback(tasks.discard)
