#!/usr/bin/python3
# A stand-in for the desktop's notification service on the session bus the environment names:
# it owns org.freedesktop.Notifications, answers Notify with growing ids and writes each call as
# one JSON line to the file given as its argument.
import json
import sys

from gi.repository import Gio, GLib

XML = """
<node>
  <interface name="org.freedesktop.Notifications">
    <method name="Notify">
      <arg type="s" direction="in"/><arg type="u" direction="in"/><arg type="s" direction="in"/>
      <arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="as" direction="in"/>
      <arg type="a{sv}" direction="in"/><arg type="i" direction="in"/>
      <arg type="u" direction="out"/>
    </method>
    <method name="GetCapabilities"><arg type="as" direction="out"/></method>
  </interface>
</node>
"""
record = sys.argv[1]
counter = [0]


def call(connection, sender, path, interface, method, params, invocation):
    if method == "GetCapabilities":
        invocation.return_value(GLib.Variant("(as)", (["body"],)))
        return
    app, replaces, icon, summary, body, actions, hints, timeout = params.unpack()
    counter[0] += 1
    with open(record, "a") as f:
        f.write(json.dumps({"app": app, "replaces": replaces, "icon": icon, "summary": summary,
                            "body": body, "urgency": hints.get("urgency"),
                            "timeout": timeout, "id": counter[0]}) + "\n")
    invocation.return_value(GLib.Variant("(u)", (counter[0],)))


def acquired(connection, name):
    with open(record + ".ready", "w") as f:
        f.write("ready\n")


bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
info = Gio.DBusNodeInfo.new_for_xml(XML).interfaces[0]
bus.register_object("/org/freedesktop/Notifications", info, call, None, None)
Gio.bus_own_name_on_connection(bus, "org.freedesktop.Notifications",
                               Gio.BusNameOwnerFlags.NONE, acquired, None)
GLib.MainLoop().run()
