#!/usr/bin/python3
"""Independent reader of shape JSON written by the receiver.

Usage: check_shape_json.py <file with a JSON array of shapes>
Checks key names, JSON types and value forms of every shape; prints one line
per fault and exits 1 when there is any.
"""
import json
import re
import sys

UUID = re.compile(r"^\{[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}\}$")
BASE = {"uuid", "type", "position", "size", "lineColor", "brushColor", "lineWidth",
        "rotation", "scale", "creationDate", "modificationDate"}
EXTRA = {
    1: {"points"}, 7: {"points"}, 9: {"points"},
    2: {"startPoint", "endPoint"}, 10: {"startPoint", "endPoint"}, 4: {"startPoint", "endPoint"},
    5: {"startPoint", "endPoint"}, 6: {"startPoint", "endPoint"},
    15: {"text", "backgroundcolor"}, 16: {"text", "backgroundcolor"},
    17: {"path", "url"},
}
faults = []


def fault(i, text):
    faults.append(f"shape {i}: {text}")


def is_int(v):
    return isinstance(v, int) and not isinstance(v, bool)


def is_num(v):
    return (isinstance(v, (int, float))) and not isinstance(v, bool)


def check_int32(i, key, v):
    if not is_int(v) or not -2**31 <= v < 2**31:
        fault(i, f"{key} is not a signed 32-bit integer: {v!r}")


def check_pair(i, key, v, names):
    if not isinstance(v, dict) or set(v) != set(names) or not all(is_num(v[n]) for n in names):
        fault(i, f"{key} is not an object of numbers {names}: {v!r}")


def main():
    # Strict: Python's reader would otherwise accept NaN and Infinity.
    def no_constants(name):
        raise ValueError(f"non-JSON constant {name}")
    with open(sys.argv[1], encoding="utf-8") as f:
        shapes = json.load(f, parse_constant=no_constants)
    for i, s in enumerate(shapes):
        t = s.get("type")
        if not is_int(t):
            fault(i, f"type is not an integer: {t!r}")
            continue
        expected = BASE | EXTRA.get(t, set())
        if t == 8:
            expected |= {"url"} if "url" in s else {"path"}
            if "url" in s and "path" in s:
                fault(i, "image writes both url and path")
        if set(s) != expected:
            fault(i, f"keys {sorted(set(s) ^ expected)} differ")
        if not isinstance(s.get("uuid"), str) or not UUID.match(s["uuid"]):
            fault(i, f"uuid form: {s.get('uuid')!r}")
        check_pair(i, "position", s.get("position"), ("x", "y"))
        check_pair(i, "size", s.get("size"), ("width", "height"))
        for key in ("lineColor", "brushColor", "lineWidth"):
            check_int32(i, key, s.get(key))
        for key in ("rotation", "scale"):
            if not is_num(s.get(key)):
                fault(i, f"{key} is not a number")
        for key in ("creationDate", "modificationDate"):
            if not is_int(s.get(key)):
                fault(i, f"{key} is not an integer: {s.get(key)!r}")
        if "points" in s:
            if not isinstance(s["points"], list):
                fault(i, "points is not an array")
            else:
                for p in s["points"]:
                    check_pair(i, "point", p, ("x", "y"))
        for key in ("startPoint", "endPoint"):
            if key in s:
                check_pair(i, key, s[key], ("x", "y"))
        if "text" in s and not isinstance(s["text"], str):
            fault(i, "text is not a string")
        if "backgroundcolor" in s:
            check_int32(i, "backgroundcolor", s["backgroundcolor"])
        for key in ("path", "url"):
            if key in s and not isinstance(s[key], str):
                fault(i, f"{key} is not a string")
    for line in faults:
        print(line)
    # The values that tests name: print them for the caller to compare.
    print(json.dumps([{"uuid": s.get("uuid"), "lineColor": s.get("lineColor"),
                       "brushColor": s.get("brushColor"), "x": s.get("position", {}).get("x"),
                       "text": s.get("text")} for s in shapes], ensure_ascii=False))
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
