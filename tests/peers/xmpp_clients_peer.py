#!/usr/bin/python3
"""Several slixmpp clients of the prosody rig around the receiver's messenger.

Logs in the clients named on the command line as NAME=ACCOUNT/RESOURCE
(password: the account + "-pw") and reads one JSON command per line:
  {"as": NAME, "iq": PAYLOAD, "to": JID, "type": "set", "id": ID}: NAME sends
      an iq stanza around the payload XML and prints the answer;
  {"as": NAME, "stop": true}: NAME stops reading (its connection stays).
Every IQ a client receives is printed as {"event": "received", "as", "id",
"type", "from", "to", "xml", "tree"} (tree as iq_shapes reads it) and, when
it is a get or set, answered with an empty result. Prints {"event": "ready"}
once every client is up and {"event": "answer", "as", "id", "type", "xml",
"tree"} per answer ({"event": "timeout", ...} when none came).
"""
import asyncio
import json
import os
import sys
import xml.etree.ElementTree as ET

import slixmpp
from slixmpp.exceptions import IqError, IqTimeout
from slixmpp.xmlstream.handler import Callback
from slixmpp.xmlstream.matcher import MatchXPath

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from iq_shapes import read_family  # noqa: E402
from stdin_commands import run_each  # noqa: E402

DOMAIN = os.environ.get("PROSODY_DOMAIN", "localhost")
PORT = int(os.environ.get("PROSODY_PORT", "0"))


def out(obj):
    print(json.dumps(obj), flush=True)


def tree_of(iq):
    """The payload of an iq as iq_shapes reads it; None when it has none."""
    return read_family(str(iq), True) if len(iq.xml) else None


def main():
    clients = {}
    # Pending tasks are only weakly held by the loop.
    tasks = set()
    waiting = set()
    stopped = set()
    for arg in sys.argv[1:]:
        name, jid = arg.split("=", 1)
        account = jid.split("/", 1)[0]
        c = slixmpp.ClientXMPP(f"{account}@{DOMAIN}/{jid.split('/', 1)[1]}", f"{account}-pw")
        c.ca_certs = os.environ["PROSODY_CA"]
        clients[name] = c
        waiting.add(name)

    def on_iq(name, c):
        def handle(iq):
            if name in stopped:
                return
            text = str(iq)
            out({"event": "received", "as": name, "id": iq["id"], "type": iq["type"], "from": str(iq["from"]),
                 "to": str(iq["to"]), "xml": text, "tree": tree_of(iq)})
            if iq["type"] in ("get", "set"):
                iq.reply(clear=True).send()
        return handle

    async def send(command):
        name = command["as"]
        if command.get("stop"):
            stopped.add(name)
            return
        c = clients[name]
        # A directed presence, as a client in a meeting sends its receiver.
        if command.get("presence"):
            c.send_presence(pto=command["presence"])
            out({"event": "presence-sent", "as": name})
            return
        # The stream ends without a word: the server tells who saw it online.
        if command.get("offline"):
            stopped.add(name)
            c.disconnect(wait=0)
            return
        iq = c.make_iq(id=command["id"], ito=command["to"], itype=command.get("type", "set"))
        iq.append(ET.fromstring(command["iq"]))
        try:
            answer = await iq.send(timeout=30)
            event = {"event": "answer", "as": name, "id": command["id"]}
            if answer is not None:
                event.update({"type": answer["type"], "xml": str(answer), "tree": tree_of(answer)})
            out(event)
        except IqError as error:
            out({"event": "answer", "as": name, "id": command["id"], "type": error.iq["type"],
                 "xml": str(error.iq), "tree": tree_of(error.iq)})
        except IqTimeout:
            out({"event": "timeout", "as": name, "id": command["id"]})

    async def commands():
        await run_each(send, tasks)

    def started(name, c):
        def handle(_):
            c.send_presence()
            waiting.discard(name)
            out({"event": "online", "as": name, "jid": str(c.boundjid)})
            if not waiting:
                out({"event": "ready"})
                tasks.add(asyncio.ensure_future(commands()))
        return handle

    for name, c in clients.items():
        # Every IQ with a payload that no plugin takes: the receiver's families.
        c.register_handler(Callback(f"iqs of {name}", MatchXPath(f"{{{c.default_ns}}}iq/*"), on_iq(name, c)))
        c.add_event_handler("session_start", started(name, c))
        c.connect(address=("127.0.0.1", PORT))
    asyncio.get_event_loop().run_forever()
    return 0


if __name__ == "__main__":
    sys.exit(main())
