#!/usr/bin/python3
"""A Secret Service for tests on the session bus: one unlocked collection in memory, plain
sessions only. Items given as --item KEY=SECRET are filed under service "app.quillsnap".
With --hang every search blocks, as a locked keyring waiting for its password does. With
--fail-store every new item is refused until the process gets SIGUSR1.
Prints "ready" once it owns org.freedesktop.secrets."""

import argparse
import signal
import sys
import time

import dbus
import dbus.service
from dbus.mainloop.glib import DBusGMainLoop
from gi.repository import GLib

BUS = "org.freedesktop.secrets"
SERVICE = "org.freedesktop.Secret.Service"
COLLECTION = "org.freedesktop.Secret.Collection"
ITEM = "org.freedesktop.Secret.Item"
PROPS = "org.freedesktop.DBus.Properties"
ROOT = "/org/freedesktop/secrets"
COLL_PATH = ROOT + "/collection/login"
ALIAS_PATH = ROOT + "/aliases/default"


class Item(dbus.service.Object):
    def __init__(self, bus, path, store, attributes, secret, label):
        super().__init__(bus, path)
        self.path, self.store = path, store
        self.attributes, self.secret, self.label = dict(attributes), bytes(secret), label

    @dbus.service.method(ITEM, out_signature="o")
    def Delete(self):
        self.store.items.pop(self.path, None)
        self.remove_from_connection()
        return dbus.ObjectPath("/")

    @dbus.service.method(PROPS, in_signature="ss", out_signature="v")
    def Get(self, interface, name):
        return self.GetAll(interface)[name]

    @dbus.service.method(PROPS, in_signature="s", out_signature="a{sv}")
    def GetAll(self, interface):
        return {"Attributes": dbus.Dictionary(self.attributes, signature="ss"), "Label": self.label,
                "Locked": False, "Created": dbus.UInt64(0), "Modified": dbus.UInt64(0)}


class Collection(dbus.service.Object):
    SUPPORTS_MULTIPLE_OBJECT_PATHS = True

    def __init__(self, bus, store):
        super().__init__(bus, COLL_PATH)
        self.add_to_connection(bus, ALIAS_PATH)  # the default collection by its alias
        self.store = store

    @dbus.service.method(COLLECTION, in_signature="a{sv}(oayays)b", out_signature="oo")
    def CreateItem(self, properties, secret, replace):
        if self.store.fail_store:
            raise dbus.exceptions.DBusException("the collection is read-only",
                                                name="org.freedesktop.DBus.Error.AccessDenied")
        attributes = dict(properties.get("org.freedesktop.Secret.Item.Attributes", {}))
        label = str(properties.get("org.freedesktop.Secret.Item.Label", ""))
        if replace:
            for path in self.store.search(attributes):
                self.store.items.pop(path).remove_from_connection()
        return dbus.ObjectPath(self.store.add(attributes, bytes(secret[2]), label)), dbus.ObjectPath("/")

    @dbus.service.method(PROPS, in_signature="ss", out_signature="v")
    def Get(self, interface, name):
        return self.GetAll(interface)[name]

    @dbus.service.method(PROPS, in_signature="s", out_signature="a{sv}")
    def GetAll(self, interface):
        return {"Items": dbus.Array([dbus.ObjectPath(p) for p in self.store.items], signature="o"),
                "Label": "login", "Locked": False, "Created": dbus.UInt64(0), "Modified": dbus.UInt64(0)}


class Service(dbus.service.Object):
    def __init__(self, bus, hang):
        super().__init__(bus, ROOT)
        self.bus, self.hang, self.fail_store = bus, hang, False
        self.items, self.next, self.sessions = {}, 0, 0
        self.collection = Collection(bus, self)

    def add(self, attributes, secret, label):
        self.next += 1
        path = "%s/%d" % (COLL_PATH, self.next)
        self.items[path] = Item(self.bus, path, self, attributes, secret, label)
        return path

    def search(self, attributes):
        return [p for p, it in self.items.items()
                if all(it.attributes.get(k) == v for k, v in attributes.items())]

    @dbus.service.method(SERVICE, in_signature="sv", out_signature="vo")
    def OpenSession(self, algorithm, value):
        if algorithm != "plain":
            raise dbus.exceptions.DBusException("only plain", name="org.freedesktop.DBus.Error.NotSupported")
        self.sessions += 1
        return dbus.String("", variant_level=1), dbus.ObjectPath("%s/session/%d" % (ROOT, self.sessions))

    @dbus.service.method(SERVICE, in_signature="a{ss}", out_signature="aoao")
    def SearchItems(self, attributes):
        if self.hang:
            time.sleep(3600)
        return dbus.Array([dbus.ObjectPath(p) for p in self.search(dict(attributes))], signature="o"), \
            dbus.Array([], signature="o")

    @dbus.service.method(SERVICE, in_signature="ao", out_signature="aoo")
    def Unlock(self, objects):
        return objects, dbus.ObjectPath("/")

    @dbus.service.method(SERVICE, in_signature="aoo", out_signature="a{o(oayays)}")
    def GetSecrets(self, items, session):
        out = {}
        for p in items:
            if p in self.items:
                out[p] = (session, dbus.ByteArray(b""), dbus.ByteArray(self.items[p].secret), "text/plain")
        return dbus.Dictionary(out, signature="o(oayays)")

    @dbus.service.method(SERVICE, in_signature="s", out_signature="o")
    def ReadAlias(self, name):
        return dbus.ObjectPath(COLL_PATH if name == "default" else "/")

    @dbus.service.method(PROPS, in_signature="ss", out_signature="v")
    def Get(self, interface, name):
        return self.GetAll(interface)[name]

    @dbus.service.method(PROPS, in_signature="s", out_signature="a{sv}")
    def GetAll(self, interface):
        return {"Collections": dbus.Array([dbus.ObjectPath(COLL_PATH)], signature="o")}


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
    ap.add_argument("--item", action="append", default=[])
    ap.add_argument("--hang", action="store_true")
    ap.add_argument("--fail-store", action="store_true")
    args = ap.parse_args()
    DBusGMainLoop(set_as_default=True)
    bus = dbus.SessionBus()
    service = Service(bus, args.hang)
    service.fail_store = args.fail_store

    def accept_stores():
        service.fail_store = False
        return True

    GLib.unix_signal_add(GLib.PRIORITY_DEFAULT, signal.SIGUSR1, accept_stores)
    for item in args.item:
        key, _, secret = item.partition("=")
        service.add({"service": "app.quillsnap", "key": key}, secret.encode(), "Quillsnap " + key)
    name = own(BUS, bus)
    print("ready", flush=True)
    GLib.MainLoop().run()
    del name


if __name__ == "__main__":
    sys.exit(main())
