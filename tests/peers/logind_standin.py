#!/usr/bin/python3
"""Stands in for logind on a test's own system bus: owns org.freedesktop.login1,
serves the manager's Reboot(b) and PowerOff(b) at /org/freedesktop/login1,
appends each call and its argument to a file ("Reboot false") and answers as
told: success, a named D-Bus error, or nothing at all (stall).
Exits 3 when the name cannot be owned."""
import argparse
import signal
import sys

import gi

gi.require_version("Gio", "2.0")
from gi.repository import Gio, GLib  # noqa: E402

INTROSPECTION = """
<node>
  <interface name="org.freedesktop.login1.Manager">
    <method name="Reboot"><arg name="interactive" type="b" direction="in"/></method>
    <method name="PowerOff"><arg name="interactive" type="b" direction="in"/></method>
  </interface>
</node>
"""


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--record", required=True, help="file that each call is appended to")
    parser.add_argument("--answer", default="success", help="success, stall, or a D-Bus error name")
    args = parser.parse_args()

    loop = GLib.MainLoop()
    stalled = []  # unanswered calls stay referenced until exit
    result = {"code": 0}

    def on_call(_connection, _sender, _path, _interface, method, parameters, invocation):
        (interactive,) = parameters.unpack()
        with open(args.record, "a") as record:
            record.write("%s %s\n" % (method, "true" if interactive else "false"))
        if args.answer == "success":
            invocation.return_value(None)
        elif args.answer == "stall":
            stalled.append(invocation)
        else:
            invocation.return_dbus_error(args.answer, "refused by the stand-in")

    def on_lost(_connection, name):
        print("logind_standin: could not own %s" % name, file=sys.stderr)
        result["code"] = 3
        loop.quit()

    bus = Gio.bus_get_sync(Gio.BusType.SYSTEM, None)
    info = Gio.DBusNodeInfo.new_for_xml(INTROSPECTION)
    bus.register_object("/org/freedesktop/login1", info.interfaces[0], on_call)
    Gio.bus_own_name_on_connection(bus, "org.freedesktop.login1", Gio.BusNameOwnerFlags.DO_NOT_QUEUE,
                                   None, on_lost)
    GLib.unix_signal_add(GLib.PRIORITY_DEFAULT, signal.SIGTERM, loop.quit)
    GLib.unix_signal_add(GLib.PRIORITY_DEFAULT, signal.SIGINT, loop.quit)
    loop.run()
    return result["code"]


if __name__ == "__main__":
    sys.exit(main())
