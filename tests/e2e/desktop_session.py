#!/usr/bin/python3
"""A desktop session's services for the indicator's end-to-end test, on the session bus.

  desktop_session.py serve DIR    a minimal StatusNotifierWatcher (the panel's side of tray
                                  icons) and a notification server that records what it is sent
                                  (DIR/items, DIR/notifications, one JSON line each) and emits
                                  ActionInvoked when told to
  desktop_session.py props        the registered item's Status, Title, ToolTip and IconName, as JSON
  desktop_session.py menu         the item's menu entries: [label, enabled] pairs, as JSON
  desktop_session.py click LABEL  chooses the menu entry of that label, as a panel does
  desktop_session.py invoke KEY   the notification server reports that the person chose the
                                  action KEY of the latest notification offering it
"""
import json
import os
import sys

from gi.repository import Gio, GLib

WATCHER = """<node><interface name="org.kde.StatusNotifierWatcher">
  <method name="RegisterStatusNotifierItem"><arg type="s" direction="in"/></method>
  <method name="RegisterStatusNotifierHost"><arg type="s" direction="in"/></method>
  <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
  <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
  <property name="ProtocolVersion" type="i" access="read"/>
  <signal name="StatusNotifierItemRegistered"><arg type="s"/></signal>
</interface></node>"""

NOTIFICATIONS = """<node><interface name="org.freedesktop.Notifications">
  <method name="Notify">
    <arg type="s" direction="in"/><arg type="u" direction="in"/><arg type="s" direction="in"/>
    <arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="as" direction="in"/>
    <arg type="a{sv}" direction="in"/><arg type="i" direction="in"/><arg type="u" direction="out"/>
  </method>
  <method name="CloseNotification"><arg type="u" direction="in"/></method>
  <method name="GetCapabilities"><arg type="as" direction="out"/></method>
  <method name="GetServerInformation">
    <arg type="s" direction="out"/><arg type="s" direction="out"/><arg type="s" direction="out"/>
    <arg type="s" direction="out"/>
  </method>
  <signal name="ActionInvoked"><arg type="u"/><arg type="s"/></signal>
  <signal name="NotificationClosed"><arg type="u"/><arg type="u"/></signal>
</interface>
<interface name="test.DesktopSession">
  <method name="InvokeAction"><arg type="u" direction="in"/><arg type="s" direction="in"/></method>
</interface></node>"""


def append(path, record):
    with open(path, "a") as out:
        out.write(json.dumps(record) + "\n")


def serve(folder):
    bus = Gio.bus_get_sync(Gio.BusType.SESSION)
    items = []
    counter = [0]

    def watcher_call(connection, sender, path, interface, method, parameters, invocation):
        if method == "RegisterStatusNotifierItem":
            service = parameters.unpack()[0]
            # An item names its bus name, or only its object path on the caller's connection.
            item = [sender, service] if service.startswith("/") else [service, "/StatusNotifierItem"]
            items.append(item)
            append(os.path.join(folder, "items"), item)
            connection.emit_signal(None, path, interface, "StatusNotifierItemRegistered",
                                   GLib.Variant("(s)", (item[0] + item[1],)))
        invocation.return_value(None)

    def watcher_property(connection, sender, path, interface, name):
        if name == "RegisteredStatusNotifierItems":
            return GLib.Variant("as", [item[0] + item[1] for item in items])
        if name == "IsStatusNotifierHostRegistered":
            return GLib.Variant("b", True)
        return GLib.Variant("i", 0)

    def notifications_call(connection, sender, path, interface, method, parameters, invocation):
        if method == "Notify":
            app, replaces, icon, summary, body, actions, hints, timeout = parameters.unpack()
            counter[0] += 1
            append(os.path.join(folder, "notifications"),
                   {"id": counter[0], "app": app, "summary": summary, "body": body,
                    "actions": actions, "sender": sender})
            invocation.return_value(GLib.Variant("(u)", (counter[0],)))
        elif method == "GetCapabilities":
            invocation.return_value(GLib.Variant("(as)", (["actions", "body"],)))
        elif method == "GetServerInformation":
            invocation.return_value(GLib.Variant("(ssss)", ("test", "vantry", "1", "1.2")))
        elif method == "InvokeAction":
            notification, key = parameters.unpack()
            connection.emit_signal(None, "/org/freedesktop/Notifications", "org.freedesktop.Notifications",
                                   "ActionInvoked", GLib.Variant("(us)", (notification, key)))
            invocation.return_value(None)
        else:
            invocation.return_value(None)

    watcher = Gio.DBusNodeInfo.new_for_xml(WATCHER).interfaces[0]
    bus.register_object("/StatusNotifierWatcher", watcher, watcher_call, watcher_property, None)
    for interface in Gio.DBusNodeInfo.new_for_xml(NOTIFICATIONS).interfaces:
        bus.register_object("/org/freedesktop/Notifications", interface, notifications_call, None, None)
    for name in ("org.kde.StatusNotifierWatcher", "org.freedesktop.Notifications", "test.DesktopSession"):
        bus.call_sync("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
                      GLib.Variant("(su)", (name, 4)), None, Gio.DBusCallFlags.NONE, -1, None)
    open(os.path.join(folder, "ready"), "w").close()
    GLib.MainLoop().run()


def call(bus, name, path, interface, method, arguments=None):
    return bus.call_sync(name, path, interface, method, arguments, None, Gio.DBusCallFlags.NONE, 5000,
                         None).unpack()


def item(bus, folder):
    with open(os.path.join(folder, "items")) as lines:
        return json.loads(lines.read().splitlines()[-1])


def prop(bus, name, path, interface, key):
    return call(bus, name, path, "org.freedesktop.DBus.Properties", "Get",
                GLib.Variant("(ss)", (interface, key)))[0]


def menu_entries(bus, name, path):
    menu = prop(bus, name, path, "org.kde.StatusNotifierItem", "Menu")
    revision, layout = call(bus, name, menu, "com.canonical.dbusmenu", "GetLayout",
                            GLib.Variant("(iias)", (0, -1, [])))
    return menu, layout[2]


def main():
    command = sys.argv[1]
    folder = os.environ.get("DESKTOP_SESSION_DIR", "/tmp/desktop")
    if command == "serve":
        serve(sys.argv[2])
        return
    bus = Gio.bus_get_sync(Gio.BusType.SESSION)
    name, path = item(bus, folder)
    if command == "props":
        print(json.dumps({key: prop(bus, name, path, "org.kde.StatusNotifierItem", key)
                          for key in ("Status", "Title", "ToolTip", "IconName")}))
    elif command == "menu":
        menu, children = menu_entries(bus, name, path)
        print(json.dumps([[child[1].get("label", ""), child[1].get("enabled", True)] for child in children]))
    elif command == "click":
        menu, children = menu_entries(bus, name, path)
        chosen = [child[0] for child in children if child[1].get("label") == sys.argv[2]]
        if not chosen:
            sys.exit("no menu entry " + sys.argv[2])
        call(bus, name, menu, "com.canonical.dbusmenu", "Event",
             GLib.Variant("(isvu)", (chosen[0], "clicked", GLib.Variant("i", 0), 0)))
    elif command == "invoke":
        with open(os.path.join(folder, "notifications")) as lines:
            offering = [json.loads(line) for line in lines if sys.argv[2] in json.loads(line)["actions"][::2]]
        if not offering:
            sys.exit("no notification offers " + sys.argv[2])
        call(bus, "test.DesktopSession", "/org/freedesktop/Notifications", "test.DesktopSession", "InvokeAction",
             GLib.Variant("(us)", (offering[-1]["id"], sys.argv[2])))


if __name__ == "__main__":
    main()
