#!/usr/bin/python3
"""The interface tour's hands: finds the program's elements by their accessible
names over AT-SPI and clicks inside their extents with xdotool. Where the
accessibility tree does not show an element, the program's test hook (a local
socket answering an object name with the visible item's screen rectangle) is
asked instead, and the fallback is logged.

  ui_tour.py [--hook SOCKET] [--log FILE] COMMAND NAME...
    find NAME [SECONDS]   print "x y w h source" once the element shows
    shows NAME            exit 0 when AT-SPI shows the element now, else 1
    rects NAME            print the AT-SPI and the hook rectangles, one a line
    hover NAME            move the pointer to the element's centre
    click NAME            click at the element's centre
    dclick NAME           double click at the element's centre
    stroke NAME           drag across the element's middle; prints the path
    dump FILE             write every application's accessible tree to FILE
    secrets TEXT          exit 1 when an accessible name or description holds TEXT
"""
import fnmatch
import socket
import subprocess
import sys
import time

import pyatspi

TOKEN = "|"
# Names are locators, short; a tree deeper than this is a loop.
MAX_DEPTH = 60


def log(line):
    if ARGS.get("log"):
        with open(ARGS["log"], "a") as out:
            out.write(line + "\n")
    print(line, file=sys.stderr)


def applications():
    desktop = pyatspi.Registry.getDesktop(0)
    for i in range(desktop.childCount):
        app = desktop.getChildAtIndex(i)
        if app is not None:
            yield app


def showing(acc):
    try:
        states = acc.getState()
        return states.contains(pyatspi.STATE_SHOWING) or states.contains(pyatspi.STATE_VISIBLE)
    except Exception:
        return False


def extents(acc):
    ext = acc.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    return ext.x, ext.y, ext.width, ext.height


def matches(name, wanted):
    """A text's name carries its text after the token; "row*" is any row."""
    if "*" in wanted:
        return fnmatch.fnmatchcase(name, wanted)
    return name == wanted or name.startswith(wanted + TOKEN)


def walk(acc, depth=0):
    """Every accessible below acc that shows, depth first."""
    if depth > MAX_DEPTH:
        return
    try:
        count = acc.childCount
    except Exception:
        return
    for i in range(count):
        try:
            child = acc.getChildAtIndex(i)
        except Exception:
            continue
        if child is None:
            continue
        yield child, depth + 1
        try:
            deeper = showing(child) or child.getRole() in (pyatspi.ROLE_FRAME, pyatspi.ROLE_WINDOW)
        except Exception:
            # Gone meanwhile: a closing window takes its children with it.
            continue
        if deeper:
            yield from walk(child, depth + 1)


def atspi_rect(wanted):
    for app in applications():
        for acc, _ in walk(app):
            try:
                if matches(acc.name or "", wanted) and showing(acc):
                    rect = extents(acc)
                    if rect[2] > 0 and rect[3] > 0:
                        return rect
            except Exception:
                continue
    return None


def hook_rect(wanted):
    path = ARGS.get("hook")
    if not path:
        return None
    with socket.socket(socket.AF_UNIX, socket.SOCK_STREAM) as sock:
        sock.settimeout(30)
        sock.connect(path)
        sock.sendall(wanted.encode() + b"\n")
        reply = b""
        while not reply.endswith(b"\n"):
            chunk = sock.recv(256)
            if not chunk:
                break
            reply += chunk
    parts = reply.decode().split()
    if len(parts) != 4:
        return None
    return tuple(int(p) for p in parts)


def find(wanted, seconds=60.0):
    """The element's rectangle and where it came from, polling until it shows."""
    deadline = time.monotonic() + seconds
    while True:
        rect = atspi_rect(wanted)
        if rect:
            return rect, "atspi"
        rect = hook_rect(wanted)
        if rect:
            log("FALLBACK %s found through the test hook" % wanted)
            return rect, "hook"
        if time.monotonic() > deadline:
            raise SystemExit("not found: %s" % wanted)
        time.sleep(0.5)


def xdotool(*args):
    subprocess.run(["xdotool"] + [str(a) for a in args], check=True)


def centre(rect):
    x, y, w, h = rect
    return x + w // 2, y + h // 2


def dump(path):
    with open(path, "w") as out:
        for app in applications():
            # A program that is closing leaves the bus while it is read.
            try:
                out.write("%s [%s]\n" % (app.name, app.getRoleName()))
            except Exception as error:
                out.write("? %s\n" % error)
                continue
            for acc, depth in walk(app):
                try:
                    line = "%s%s [%s]" % ("  " * depth, acc.name, acc.getRoleName())
                    shown = showing(acc)
                except Exception as error:
                    out.write("%s? %s\n" % ("  " * depth, error))
                    continue
                if not shown:
                    out.write(line + " hidden\n")
                    continue
                try:
                    out.write(line + " %d,%d %dx%d\n" % extents(acc))
                except Exception:
                    out.write(line + "\n")


def secrets(text):
    for app in applications():
        for acc, _ in walk(app):
            try:
                if text in (acc.name or "") or text in (acc.description or ""):
                    print("holds the secret: [%s] %s" % (acc.getRoleName(), acc.name))
                    return 1
            except Exception:
                continue
    return 0


def main(argv):
    args = list(argv)
    while args and args[0].startswith("--"):
        ARGS[args[0][2:]] = args[1]
        args = args[2:]
    command, rest = args[0], args[1:]
    if command == "find":
        rect, source = find(rest[0], float(rest[1]) if len(rest) > 1 else 60.0)
        print("%d %d %d %d %s" % (rect + (source,)))
    elif command == "shows":
        return 0 if atspi_rect(rest[0]) else 1
    elif command == "rects":
        find(rest[0])
        for rect in (atspi_rect(rest[0]), hook_rect(rest[0])):
            print("none" if rect is None else "%d %d %d %d" % rect)
    elif command == "hover":
        rect, _ = find(rest[0])
        xdotool("mousemove", *centre(rect))
    elif command in ("click", "dclick"):
        rect, _ = find(rest[0])
        x, y = centre(rect)
        xdotool("mousemove", x, y)
        time.sleep(0.3)
        xdotool("click", "--repeat", 2 if command == "dclick" else 1, "--delay", 120, 1)
        print("%d %d" % (x, y))
    elif command == "stroke":
        rect, _ = find(rest[0])
        x, y, w, h = rect
        y0 = y + h // 2
        x0, x1 = x + w // 4, x + 3 * w // 4
        xdotool("mousemove", x0, y0)
        time.sleep(0.3)
        xdotool("mousedown", 1)
        for i in range(1, 25):
            time.sleep(0.05)
            xdotool("mousemove", x0 + (x1 - x0) * i // 24, y0)
        time.sleep(0.3)
        xdotool("mouseup", 1)
        print("%d %d %d %d" % (x0, y0, x1, y0))
    elif command == "dump":
        dump(rest[0])
    elif command == "secrets":
        return secrets(rest[0])
    else:
        raise SystemExit("unknown command " + command)
    return 0


ARGS = {}

if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
