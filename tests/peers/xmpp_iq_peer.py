#!/usr/bin/python3
"""A slixmpp client of the prosody rig that sends IQs to the receiver.

Logs in as the watcher account and reads one JSON command per line on
standard input:
  {"iq": PAYLOAD, "to": JID, "type": "set", "id": ID}: sends an iq stanza,
      built by slixmpp around the payload XML, and prints the answer;
  {"disco": JID}: asks for the JID's service-discovery features.
Prints one JSON object per line: {"event": "ready"} once logged in;
{"event": "answer", "id", "type", "xml", "tree"} per answer, where tree is
the answer's payload as ElementTree reads it (null when it has none);
{"event": "sent", "id"} per result or error IQ sent;
{"event": "features", "features": [...]} per discovery.
"""
import asyncio
import json
import os
import sys
import xml.etree.ElementTree as ET

import slixmpp
from slixmpp.exceptions import IqError, IqTimeout

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from iq_shapes import read_family  # noqa: E402
from stdin_commands import run_each  # noqa: E402

DOMAIN = os.environ.get("PROSODY_DOMAIN", "localhost")
PORT = int(os.environ.get("PROSODY_PORT", "0"))


def out(obj):
    print(json.dumps(obj), flush=True)


def answer_event(iq):
    text = str(iq)
    tree = read_family(text, True) if len(iq.xml) else None
    return {"event": "answer", "id": iq["id"], "type": iq["type"], "xml": text, "tree": tree}


def main():
    peer = slixmpp.ClientXMPP(f"watcher@{DOMAIN}/iq", "watcher-pw")
    peer.ca_certs = os.environ["PROSODY_CA"]
    peer.register_plugin("xep_0030")
    # Pending tasks are only weakly held by the loop.
    tasks = set()

    async def send(command):
        if "disco" in command:
            info = await peer["xep_0030"].get_info(jid=command["disco"], timeout=30)
            out({"event": "features", "features": sorted(info["disco_info"]["features"])})
            return
        iq = peer.make_iq(id=command["id"], ito=command["to"], itype=command.get("type", "set"))
        iq.append(ET.fromstring(command["iq"]))
        try:
            answer = await iq.send(timeout=30)
            # Results and errors are sent without waiting for an answer.
            out(answer_event(answer) if answer is not None else {"event": "sent", "id": command["id"]})
        except IqError as error:
            out(answer_event(error.iq))
        except IqTimeout:
            out({"event": "timeout", "id": command["id"]})

    async def commands():
        await run_each(send, tasks)

    async def started(_):
        peer.send_presence()
        out({"event": "ready"})
        tasks.add(asyncio.ensure_future(commands()))

    peer.add_event_handler("session_start", started)
    peer.connect(address=("127.0.0.1", PORT))
    asyncio.get_event_loop().run_forever()
    return 0


if __name__ == "__main__":
    sys.exit(main())
