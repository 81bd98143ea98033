#!/usr/bin/python3
"""XMPP peers of the receiver inside the prosody rig, over slixmpp.

--check-login NAME: log in as NAME and exit (0 when the session started).

Otherwise runs together, until killed:
  - the meetings service, as the rig's component: it prints every meetings
    request and answers create-meeting by its api-version: "error" (error
    503, no payload), "error-echo" (error 500 echoing the request), "silent"
    (no answer), "intruder" (the intruder account answers in its place),
    "created-error" (a meeting-created answer of type error),
    anything else a meeting-created result;
  - the watcher account, which prints the receiver's presences;
  - the intruder account.
Prints one JSON object per line; {"event": "ready"} once all three are up.
Then reads one JSON command per line: {"iq": PAYLOAD, "to": JID, "type":
"set", "id": ID} makes the meetings service send an iq stanza around the
payload XML and print {"event": "answer", "id", "type"} ({"event":
"timeout", "id"} when none came).
"""
import argparse
import asyncio
import json
import os
import sys
import time
import xml.etree.ElementTree as ET

import slixmpp
from slixmpp.exceptions import IqError, IqTimeout
from slixmpp.xmlstream.handler import Callback
from slixmpp.xmlstream.matcher import MatchXPath

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from stdin_commands import run_each  # noqa: E402

DOMAIN = os.environ.get("PROSODY_DOMAIN", "localhost")
PORT = int(os.environ.get("PROSODY_PORT", "0"))


def out(obj):
    print(json.dumps(obj), flush=True)


def now_ms():
    return int(time.time() * 1000)


def client(name, resource):
    c = slixmpp.ClientXMPP(f"{name}@{DOMAIN}/{resource}", f"{name}-pw")
    c.ca_certs = os.environ["PROSODY_CA"]
    return c


def connect(c):
    c.connect(address=("127.0.0.1", PORT))


class Ready:
    def __init__(self, names):
        self.waiting = set(names)

    def mark(self, name):
        self.waiting.discard(name)
        if not self.waiting:
            out({"event": "ready"})


def meeting_created(ns, request, meeting_id):
    meetings = ET.Element(f"{{{ns}}}meetings", {"ts": str(now_ms())})
    created = ET.SubElement(meetings, f"{{{ns}}}meeting-created", {
        "expiry-ts": str(now_ms() + 3600000), "meeting-id": meeting_id, "meeting-unique-id": "u-1",
        "muc-jid": f"{meeting_id}@muc.{DOMAIN}", "branding": request.get("branding", "")})
    size = request.find(f"{{{ns}}}lobby/{{{ns}}}size")
    if size is not None:
        lobby = ET.SubElement(created, f"{{{ns}}}lobby")
        ET.SubElement(lobby, f"{{{ns}}}size").text = size.text
    return meetings


def error_reply(iq, clear, kind, condition, code):
    reply = iq.reply(clear=clear)
    reply["type"] = "error"
    reply["error"]["type"] = kind
    reply["error"]["condition"] = condition
    reply["error"]["code"] = code
    return reply


def run(args):
    ready = Ready(["service", "watcher", "intruder"])
    ns = args.ns_meetings

    intruder = client("intruder", "x")
    intruder.add_event_handler("session_start", lambda _: (intruder.send_presence(), ready.mark("intruder")))

    watcher = client("watcher", "w")

    async def watcher_start(_):
        await watcher.get_roster()
        watcher.send_presence()
        ready.mark("watcher")

    def on_presence(presence):
        if presence["from"].bare != f"receiver@{DOMAIN}":
            return
        status = presence.xml.find(f"{{{args.ns_commands}}}receiver-status")
        out({"event": "presence", "from": str(presence["from"]), "type": presence["type"],
             "status": dict(status.attrib) if status is not None else None, "text": presence["status"]})

    watcher.add_event_handler("session_start", watcher_start)
    watcher.add_event_handler("presence", on_presence)

    service = slixmpp.ComponentXMPP(os.environ["PROSODY_COMPONENT"], os.environ["PROSODY_COMPONENT_SECRET"],
                                    "127.0.0.1", int(os.environ["PROSODY_COMPONENT_PORT"]))

    def on_request(iq):
        family = iq.xml.find(f"{{{ns}}}meetings")
        action = list(family)[0] if family is not None and len(family) else None
        if action is None:
            return
        kind = action.tag.split("}")[1]
        out({"event": "request", "kind": kind, "type": iq["type"], "from": str(iq["from"]), "to": str(iq["to"]),
             "id": iq["id"], "ts": family.get("ts"), "attrs": dict(action.attrib), "xml": str(iq)})
        if kind != "create-meeting":
            iq.reply(clear=True).send()
            return
        api = action.get("api-version")
        if api == "silent":
            return
        if api == "error":
            error_reply(iq, clear=True, kind="cancel", condition="service-unavailable", code="503").send()
        elif api == "error-echo":
            error_reply(iq, clear=False, kind="wait", condition="internal-server-error", code="500").send()
        elif api == "created-error":
            reply = iq.reply(clear=True)
            reply["type"] = "error"
            reply.append(meeting_created(ns, action, args.meeting_id))
            reply.send()
        elif api == "intruder":
            answer = intruder.make_iq(id=iq["id"], ito=iq["from"], itype="result")
            answer.append(meeting_created(ns, action, args.meeting_id))
            answer.send()
            out({"event": "intruder-sent", "id": iq["id"]})
        else:
            reply = iq.reply(clear=True)
            reply.append(meeting_created(ns, action, args.meeting_id))
            reply.send()

    service.register_handler(Callback("meetings requests",
                                      MatchXPath(f"{{{service.default_ns}}}iq/{{{ns}}}meetings"), on_request))
    # Pending tasks are only weakly held by the loop.
    tasks = set()

    async def send(command):
        iq = service.make_iq(id=command["id"], ifrom=service.boundjid, ito=command["to"],
                             itype=command.get("type", "set"))
        iq.append(ET.fromstring(command["iq"]))
        try:
            answer = await iq.send(timeout=30)
            out({"event": "answer", "id": command["id"], "type": answer["type"] if answer is not None else None})
        except IqError as error:
            out({"event": "answer", "id": command["id"], "type": error.iq["type"]})
        except IqTimeout:
            out({"event": "timeout", "id": command["id"]})

    def service_started(_):
        ready.mark("service")
        tasks.add(asyncio.ensure_future(run_each(send, tasks)))

    service.add_event_handler("session_start", service_started)

    for c in (intruder, watcher):
        connect(c)
    service.connect()
    asyncio.get_event_loop().run_forever()


def check_login(name):
    c = client(name, "check")
    result = {"ok": False}

    def started(_):
        result["ok"] = True
        print("login ok", flush=True)
        c.disconnect()

    c.add_event_handler("session_start", started)
    c.add_event_handler("failed_auth", lambda _: c.disconnect())
    c.add_event_handler("disconnected", lambda _: asyncio.get_event_loop().stop())
    connect(c)
    asyncio.get_event_loop().call_later(30, asyncio.get_event_loop().stop)
    asyncio.get_event_loop().run_forever()
    return 0 if result["ok"] else 1


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--check-login")
    parser.add_argument("--ns-meetings")
    parser.add_argument("--ns-commands")
    # The service's own identifiers have six digits; "m-1" is told from them at a glance.
    parser.add_argument("--meeting-id", default="m-1")
    args = parser.parse_args()
    if args.check_login:
        return check_login(args.check_login)
    run(args)
    return 0


if __name__ == "__main__":
    sys.exit(main())
