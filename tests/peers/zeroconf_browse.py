#!/usr/bin/python3
"""Browses one DNS-SD service type with python3-zeroconf and prints every
resolved instance as one JSON line: {"name", "port", "addresses", "txt"}.

Usage: zeroconf_browse.py TYPE SECONDS   (TYPE such as "_marquel._tcp.local.")
"""
import json
import sys
import time

from zeroconf import IPVersion, ServiceBrowser, ServiceListener, Zeroconf


class Names(ServiceListener):
    def __init__(self):
        self.names = set()

    def add_service(self, zc, type_, name):
        self.names.add(name)

    def update_service(self, zc, type_, name):
        self.names.add(name)

    def remove_service(self, zc, type_, name):
        self.names.discard(name)


def main(type_, seconds):
    zc = Zeroconf(ip_version=IPVersion.V4Only)
    listener = Names()
    ServiceBrowser(zc, type_, listener)
    time.sleep(seconds)
    for name in sorted(listener.names):
        info = zc.get_service_info(type_, name, timeout=3000)
        if not info:
            continue
        txt = {k.decode("utf-8"): (v.decode("utf-8") if v is not None else None) for k, v in info.properties.items()}
        print(json.dumps({"name": name[: -len(type_) - 1], "port": info.port,
                          "addresses": info.parsed_addresses(), "txt": txt}), flush=True)
    zc.close()
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1], float(sys.argv[2])))
