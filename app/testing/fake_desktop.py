#!/usr/bin/python3
"""Desktop services for display tests on the session bus.

--watcher owns org.kde.StatusNotifierWatcher with a host registered, so that tray items
register with it; --file-manager owns org.freedesktop.FileManager1 (with --slow it answers
after 20 s, as a file manager that hangs, and says "answered" then); --leaving-first owns the
program's own name as a first instance that answers a second start's question for its actions
and leaves the bus right after, as one that quits just then (it says "left"). Prints "ready" once
every name is owned, then one line per event:
  registered BUSNAME PATH      an item registered
  ShowItems URI / ShowFolders URI
Reads commands on stdin, one a line, and answers each with one line starting "reply ":
  layout        the item's dbusmenu layout as JSON: [{"id", "label", "type", "enabled",
                "toggle", "state", "shortcut", "children"}...]
  click LABEL   sends the entry with this label the "clicked" event; answers its id
  prop NAME     a property of the item (org.kde.StatusNotifierItem) as JSON"""

import argparse
import json
import sys
import time

import dbus
import dbus.service
from dbus.mainloop.glib import DBusGMainLoop
from gi.repository import GLib

WATCHER = "org.kde.StatusNotifierWatcher"
ITEM = "org.kde.StatusNotifierItem"
MENU = "com.canonical.dbusmenu"
FILE_MANAGER = "org.freedesktop.FileManager1"
PROPS = "org.freedesktop.DBus.Properties"
APP_NAME = "app.quillsnap"
APP_PATH = "/app/quillsnap"
ACTIONS = "org.gtk.Actions"


def say(line):
    sys.stdout.write(line + "\n")
    sys.stdout.flush()


class Watcher(dbus.service.Object):
    def __init__(self, bus):
        super().__init__(bus, "/StatusNotifierWatcher")
        self.items = []

    @dbus.service.method(WATCHER, in_signature="s", out_signature="", sender_keyword="sender")
    def RegisterStatusNotifierItem(self, service, sender=None):
        # Items pass their object path (or a bus name, with the default path).
        if service.startswith("/"):
            name, path = sender, service
        else:
            name, path = service, "/StatusNotifierItem"
        self.items.append((name, path))
        self.StatusNotifierItemRegistered(name + path)
        say("registered %s %s" % (name, path))

    @dbus.service.method(WATCHER, in_signature="s", out_signature="")
    def RegisterStatusNotifierHost(self, service):
        pass

    @dbus.service.signal(WATCHER, signature="s")
    def StatusNotifierItemRegistered(self, service):
        pass

    @dbus.service.method(PROPS, in_signature="ss", out_signature="v")
    def Get(self, interface, name):
        return self.GetAll(interface)[name]

    @dbus.service.method(PROPS, in_signature="s", out_signature="a{sv}")
    def GetAll(self, interface):
        return {
            "RegisteredStatusNotifierItems": dbus.Array([n + p for n, p in self.items], signature="s"),
            "IsStatusNotifierHostRegistered": True,
            "ProtocolVersion": dbus.Int32(0),
        }


class FileManager(dbus.service.Object):
    def __init__(self, bus, slow):
        super().__init__(bus, "/org/freedesktop/FileManager1")
        self.slow = slow

    @dbus.service.method(FILE_MANAGER, in_signature="ass", out_signature="")
    def ShowItems(self, uris, startup_id):
        for u in uris:
            say("ShowItems %s" % u)
        if self.slow:
            time.sleep(20)
            say("answered ShowItems")

    @dbus.service.method(FILE_MANAGER, in_signature="ass", out_signature="")
    def ShowFolders(self, uris, startup_id):
        for u in uris:
            say("ShowFolders %s" % u)


class LeavingFirst(dbus.service.Object):
    def __init__(self, bus):
        super().__init__(bus, APP_PATH)
        self.bus = bus

    @dbus.service.method(ACTIONS, in_signature="", out_signature="a{s(bgav)}")
    def DescribeAll(self):
        GLib.idle_add(self.leave)
        return dbus.Dictionary({}, signature="s(bgav)")

    def leave(self):
        self.bus.release_name(APP_NAME)
        say("left")
        return False


def plain(v):
    if isinstance(v, (dbus.Array, list)):
        return [plain(x) for x in v]
    if isinstance(v, dbus.Boolean):
        return bool(v)
    if isinstance(v, (dbus.Int32, dbus.UInt32, dbus.Int64, dbus.UInt64, dbus.Int16, dbus.Byte)):
        return int(v)
    if isinstance(v, (dbus.String, dbus.ObjectPath)):
        return str(v)
    return v


def entry(node):
    ident, props, children = node
    return {
        "id": int(ident),
        "label": str(props.get("label", "")),
        "type": str(props.get("type", "standard")),
        "enabled": bool(props.get("enabled", True)),
        "toggle": str(props.get("toggle-type", "")),
        "state": int(props.get("toggle-state", -1)),
        "shortcut": plain(props.get("shortcut", [])),
        "children": [entry(c) for c in children],
    }


def find(entries, label):
    for e in entries:
        if e["label"] == label:
            return e
        hit = find(e["children"], label)
        if hit:
            return hit
    return None


class Commands:
    def __init__(self, bus, watcher):
        self.bus, self.watcher = bus, watcher

    def item(self):
        name, path = self.watcher.items[-1]
        return self.bus.get_object(name, path)

    def menu(self):
        name, _ = self.watcher.items[-1]
        path = self.item().Get(ITEM, "Menu", dbus_interface=PROPS)
        return self.bus.get_object(name, path)

    def layout(self):
        _, root = self.menu().GetLayout(0, -1, dbus.Array([], signature="s"), dbus_interface=MENU)
        return [entry(c) for c in root[2]]

    def run(self, line):
        cmd, _, arg = line.partition(" ")
        if not self.watcher or not self.watcher.items:
            return "error no item"
        if cmd == "layout":
            return json.dumps(self.layout(), ensure_ascii=False)
        if cmd == "click":
            e = find(self.layout(), arg)
            if not e:
                return "error no entry"
            self.menu().Event(dbus.Int32(e["id"]), "clicked", dbus.Int32(0, variant_level=1),
                              dbus.UInt32(0), dbus_interface=MENU)
            return str(e["id"])
        if cmd == "prop":
            return json.dumps(plain(self.item().Get(ITEM, arg, dbus_interface=PROPS)), ensure_ascii=False)
        return "error unknown command"


def own(name, bus):
    """Takes the bus name. The fake of the test before may not have left the bus yet: its name
    is free again a moment later."""
    deadline = time.monotonic() + 10
    while True:
        try:
            return dbus.service.BusName(name, bus, do_not_queue=True)
        except dbus.exceptions.NameExistsException:
            if time.monotonic() > deadline:
                raise
            time.sleep(0.05)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--watcher", action="store_true")
    ap.add_argument("--file-manager", action="store_true")
    ap.add_argument("--slow", action="store_true")
    ap.add_argument("--leaving-first", action="store_true")
    args = ap.parse_args()
    DBusGMainLoop(set_as_default=True)
    bus = dbus.SessionBus()
    keep = []
    watcher = None
    if args.watcher:
        keep.append(own(WATCHER, bus))
        watcher = Watcher(bus)
    if args.file_manager:
        keep.append(own(FILE_MANAGER, bus))
        keep.append(FileManager(bus, args.slow))
    if args.leaving_first:
        keep.append(own(APP_NAME, bus))
        keep.append(LeavingFirst(bus))
    commands = Commands(bus, watcher)
    loop = GLib.MainLoop()

    def on_input(source, condition):
        line = sys.stdin.readline()
        if not line:
            loop.quit()
            return False
        try:
            answer = commands.run(line.rstrip("\n"))
        except dbus.DBusException as e:
            answer = "error " + e.get_dbus_name()
        say("reply " + answer)
        return True

    GLib.io_add_watch(sys.stdin, GLib.IO_IN | GLib.IO_HUP, on_input)
    say("ready")
    loop.run()


if __name__ == "__main__":
    main()
