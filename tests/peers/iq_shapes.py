#!/usr/bin/python3
"""Independent reader and writer of IQ payloads, for the IQ shape tables.

Reads one JSON object on standard input: {"rows": [{"payload": XML, "ours": [XML...]}]}
where payload is a family element as the row expects it on the wire and ours
are whole iq stanzas written by the receiver's code. For each row it prints
  - "slix": an iq stanza built by slixmpp around the payload,
  - "expected": the payload as ElementTree reads it,
  - "ours": the child of each of ours as ElementTree reads it,
as one JSON object {"rows": [...]} on standard output. A tree is
{"tag": "{ns}name", "attrs": {...}, "text": ..., "cdata": n, "children": [...]},
where text is all character data directly inside and cdata the number of
CDATA sections (counted with minidom, which ElementTree does not tell).
"""
import json
import sys
import xml.dom.minidom
import xml.etree.ElementTree as ET

import slixmpp


def cdata_counts(text):
    """CDATA sections per element, in document order of elements."""
    counts = []

    def walk(node):
        if node.nodeType == node.ELEMENT_NODE:
            counts.append(sum(1 for c in node.childNodes if c.nodeType == c.CDATA_SECTION_NODE))
            for c in node.childNodes:
                walk(c)

    walk(xml.dom.minidom.parseString(text).documentElement)
    return counts


def tree(element, counts, at):
    index = at[0]
    at[0] += 1
    text = (element.text or "") + "".join(child.tail or "" for child in element)
    node = {"tag": element.tag, "attrs": dict(element.attrib), "text": text, "cdata": counts[index]}
    node["children"] = [tree(child, counts, at) for child in element]
    return node


def read_family(text, inside_iq):
    try:
        root = ET.fromstring(text)
    except ET.ParseError:
        print(text, file=sys.stderr)
        raise
    counts = cdata_counts(text)
    at = [0]
    if not inside_iq:
        return tree(root, counts, at)
    at[0] += 1
    children = [tree(child, counts, at) for child in root]
    return children[0] if len(children) == 1 else {"children": children}


def build(payload):
    iq = slixmpp.Iq()
    iq["id"] = "peer-1"
    iq["type"] = "set"
    iq["to"] = "receiver@localhost/tv"
    iq["from"] = "peer@localhost/p"
    iq.append(ET.fromstring(payload))
    return str(iq)


def main():
    request = json.load(sys.stdin)
    rows = []
    for row in request["rows"]:
        rows.append({"slix": build(row["payload"]), "expected": read_family(row["payload"], False),
                     "ours": [read_family(text, True) for text in row["ours"]]})
    json.dump({"rows": rows}, sys.stdout)
    return 0


if __name__ == "__main__":
    sys.exit(main())
