#!/usr/bin/python3
"""A web client of the cloud meeting: the WebRTC call page in Chromium, its
messages carried as the receiver's XMPP signalling IQs by a slixmpp client
of the prosody rig.

Usage: xmpp_web_client.py --account ACCOUNT/RESOURCE --receiver JID --ns NS
       -- DRIVER... (the chromium_peer.js command, with outbox=1 in the query)

Runs the driver and relays between the two: the page's "out" events become
marquel-signaling IQs to the receiver, the receiver's IQs become "in"
commands for the page. Every other line of the driver is printed as it is;
standard input goes to the driver. The client logs in and sends its presence
before the driver starts; prints "RELAY {...}" lines of its own.
"""
import argparse
import asyncio
import json
import os
import sys
import time
import xml.etree.ElementTree as ET

import slixmpp
from slixmpp.xmlstream.handler import Callback
from slixmpp.xmlstream.matcher import MatchXPath

DOMAIN = os.environ.get("PROSODY_DOMAIN", "localhost")
PORT = int(os.environ.get("PROSODY_PORT", "0"))


def note(event, **fields):
    print("RELAY " + json.dumps(dict(event=event, **fields)), flush=True)


def action_of(message):
    """The IQ action of one of the page's messages: (tag, attributes, text);
    None for what the cloud path does not carry."""
    subject = message.get("subject")
    call = {"call-id": message.get("callId", "")}
    if subject == "connect":
        node = message.get("body", {}).get("node", {})
        return ("connect-to-meeting", {"name": node.get("name", "web"), "device-type": node.get("deviceType", "web"),
                                       "device-os": "linux", "meeting-id": message.get("meetingId", ""),
                                       "pin": message.get("pin") or "", "width": "1280", "height": "720"}, None)
    if subject in ("call-up", "accept-call", "hang-up"):
        return (subject, call, None)
    if subject == "negotiating":
        attributes = dict(call, type=message["type"])
        if message["type"] == "candidate":
            attributes.update({"sdp-m-id": str(message.get("id", "")),
                               "sdp-m-line-index": str(message.get("label", 0))})
            return ("webrtc-negotiation", attributes, message.get("candidate", ""))
        return ("webrtc-negotiation", attributes, message.get("sdp", ""))
    if subject == "active-display":
        return ("become-active-display", {"target": message.get("target", "")}, None)
    if subject == "screen-size":
        return ("set-screen-size", {"width": str(message["width"]), "height": str(message["height"])}, None)
    if subject == "track-uuid":
        return ("track-uuid", dict(call, **{"track-id": message["trackId"], "uuid": message["uuid"],
                                            "mediaStream-id": message["mediaStreamId"]}), None)
    return None


def message_of(action, source):
    """The page's message for one of the receiver's IQ actions."""
    tag = action.tag.split("}", 1)[-1]
    call = action.get("call-id", "")
    if tag == "connected-to-meeting":
        return {"subject": "connected_to_marquel", "source": source}
    if tag == "webrtc-negotiation":
        message = {"subject": "negotiating", "callId": call, "type": action.get("type"), "source": source}
        if action.get("type") == "candidate":
            message.update({"candidate": action.text or "", "id": action.get("sdp-m-id", ""),
                            "label": int(action.get("sdp-m-line-index", "0"))})
        else:
            message["sdp"] = action.text or ""
        return message
    if tag == "disconnect-from-meeting":
        return {"subject": "disconnect", "source": source}
    return {"subject": tag, "callId": call, "source": source}


async def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--account", required=True)
    parser.add_argument("--receiver", required=True)
    parser.add_argument("--ns", required=True)
    parser.add_argument("driver", nargs="+")
    args = parser.parse_args()
    account, resource = args.account.split("/", 1)
    client = slixmpp.ClientXMPP(f"{account}@{DOMAIN}/{resource}", f"{account}-pw")
    client.ca_certs = os.environ["PROSODY_CA"]
    online = asyncio.get_event_loop().create_future()
    uid = {"value": ""}

    def started(_):
        client.send_presence()
        client.send_presence(pto=args.receiver)
        if not online.done():
            online.set_result(True)

    client.add_event_handler("session_start", started)
    client.connect(address=("127.0.0.1", PORT))
    await asyncio.wait_for(online, 60)
    note("online", jid=str(client.boundjid))

    driver = await asyncio.create_subprocess_exec(*args.driver, stdin=asyncio.subprocess.PIPE,
                                                  stdout=asyncio.subprocess.PIPE)

    def to_page(message):
        driver.stdin.write(("in " + json.dumps(message) + "\n").encode())

    def on_iq(iq):
        if iq["type"] in ("get", "set"):
            iq.reply(clear=True).send()
        payload = iq.xml[0] if len(iq.xml) else None
        if payload is None or not payload.tag.endswith("marquel-signaling") or not len(payload):
            return
        to_page(message_of(payload[0], payload.get("source", "")))

    client.register_handler(Callback("receiver's iqs", MatchXPath(f"{{{client.default_ns}}}iq/*"), on_iq))

    def send(message):
        if message.get("subject") == "local-subscription":
            uid["value"] = message["localSubscription"]["uid"]
            to_page({"subject": "local-subscription", "localSubscription": {"state": "ok"}})
            return
        action = action_of(message)
        if action is None:
            note("not-carried", subject=message.get("subject"))
            return
        tag, attributes, text = action
        wrapper = ET.Element(f"{{{args.ns}}}marquel-signaling", {
            "ts": str(int(time.time() * 1000)), "from": uid["value"], "to": "admin-receiver", "source": uid["value"]})
        element = ET.SubElement(wrapper, tag, attributes)
        element.text = text
        iq = client.make_iq(id=client.new_id(), ito=args.receiver, itype="set")
        iq.append(wrapper)
        iq.send(timeout=30)

    async def page_lines():
        while True:
            line = await driver.stdout.readline()
            if not line:
                break
            text = line.decode(errors="replace").rstrip("\n")
            if text.startswith("EVENT "):
                try:
                    event = json.loads(text[6:])
                except ValueError:
                    event = {}
                if event.get("event") == "out":
                    send(event["message"])
                    continue
            print(text, flush=True)

    async def commands():
        loop = asyncio.get_event_loop()
        reader = asyncio.StreamReader()
        await loop.connect_read_pipe(lambda: asyncio.StreamReaderProtocol(reader), sys.stdin)
        while True:
            line = await reader.readline()
            if not line:
                break
            driver.stdin.write(line)
        driver.stdin.close()

    reading = asyncio.ensure_future(commands())
    await page_lines()
    reading.cancel()
    return await driver.wait()


if __name__ == "__main__":
    sys.exit(asyncio.get_event_loop().run_until_complete(main()))
