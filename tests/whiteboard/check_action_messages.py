#!/usr/bin/python3
"""Independent reader of whiteboard action messages.

Usage: check_action_messages.py <file with one message text per line>
Each line must be compact JSON with its keys in alphabetical order, carry the
keys its action code has, braced lower-case uuids, integer codes and colours.
Prints one line per fault and exits 1 when there is any.
"""
import json
import re
import sys

UUID = re.compile(r"^\{[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}\}$")
KEYS = {
    0: {"uuid", "type", "line-color", "line-width", "brush-color", "x", "y"},
    1: {"uuid", "type", "x", "y"}, 2: {"uuid", "type", "x", "y"},
    3: {"uuid", "type", "x", "y"}, 4: {"uuid", "type", "x", "y"},
    5: {"uuid", "type", "x", "y"}, 6: {"uuid", "type"},
    7: {"uuid", "type", "width", "height"},
    8: {"uuid", "type", "rotate", "scale"}, 9: {"uuid", "type", "rotate", "scale"},
    10: {"uuid", "type", "text"},
    11: {"uuid"}, 12: {"uuid"}, 13: {"uuid"}, 14: {"uuid"}, 15: {"uuid"},
    19: {"uuid", "type"},
}
GROUP = {4, 6, 12, 14}

faults = []
with open(sys.argv[1], encoding="utf-8") as f:
    lines = [line.rstrip("\n") for line in f if line.strip()]
for n, line in enumerate(lines, 1):
    message = json.loads(line)
    if json.dumps(message, separators=(",", ":"), sort_keys=True, ensure_ascii=False) != line:
        faults.append(f"{n}: not compact alphabetical JSON: {line}")
    action = message.get("action")
    if not isinstance(action, int) or action not in KEYS:
        faults.append(f"{n}: bad action {action!r}")
        continue
    if set(message) - {"action"} != KEYS[action]:
        faults.append(f"{n}: keys {sorted(message)} for action {action}")
    ids = message.get("uuid")
    ids = ids if action in GROUP else [ids]
    if not isinstance(ids, list) or not all(isinstance(i, str) and UUID.match(i) for i in ids):
        faults.append(f"{n}: bad uuid form {message.get('uuid')!r}")
    for key in ("type", "line-color", "line-width", "brush-color"):
        if key in message and not isinstance(message[key], int):
            faults.append(f"{n}: {key} not an integer")
for fault in faults:
    print(fault)
sys.exit(1 if faults else 0)
