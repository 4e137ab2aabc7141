#!/usr/bin/python3
"""A desktop's global-shortcuts back end of the tests' own: it implements
org.freedesktop.impl.portal.GlobalShortcuts for the real xdg-desktop-portal front end, keeps what
each session bound (as a desktop that remembers its keys does, across sessions of the same
application), and takes the test's orders on an interface of its own: Trigger(id) emits Activated
for the newest session, Log() answers what was asked of it as JSON.

    shortcuts_backend.py BUS_NAME MODE     MODE: ok, error (BindShortcuts fails) or never (no answer)

Debian's python3-gi (GDBus); run by /usr/bin/python3, not whatever python3 the PATH finds."""

import json
import sys
import time

from gi.repository import Gio, GLib

IMPL = "org.freedesktop.impl.portal.GlobalShortcuts"
TEST = "org.corvantis.Test.ShortcutsBackend"
PATH = "/org/freedesktop/portal/desktop"

XML = """<node>
<interface name="%s">
  <method name="CreateSession">
    <arg type="o" name="handle" direction="in"/><arg type="o" name="session_handle" direction="in"/>
    <arg type="s" name="app_id" direction="in"/><arg type="a{sv}" name="options" direction="in"/>
    <arg type="u" name="response" direction="out"/><arg type="a{sv}" name="results" direction="out"/>
  </method>
  <method name="BindShortcuts">
    <arg type="o" name="handle" direction="in"/><arg type="o" name="session_handle" direction="in"/>
    <arg type="a(sa{sv})" name="shortcuts" direction="in"/><arg type="s" name="parent_window" direction="in"/>
    <arg type="a{sv}" name="options" direction="in"/>
    <arg type="u" name="response" direction="out"/><arg type="a{sv}" name="results" direction="out"/>
  </method>
  <method name="ListShortcuts">
    <arg type="o" name="handle" direction="in"/><arg type="o" name="session_handle" direction="in"/>
    <arg type="u" name="response" direction="out"/><arg type="a{sv}" name="results" direction="out"/>
  </method>
  <signal name="Activated">
    <arg type="o" name="session_handle"/><arg type="s" name="shortcut_id"/><arg type="t" name="timestamp"/>
    <arg type="a{sv}" name="options"/>
  </signal>
  <signal name="Deactivated">
    <arg type="o" name="session_handle"/><arg type="s" name="shortcut_id"/><arg type="t" name="timestamp"/>
    <arg type="a{sv}" name="options"/>
  </signal>
  <property name="version" type="u" access="read"/>
</interface>
<interface name="%s">
  <method name="Trigger"><arg type="s" name="id" direction="in"/></method>
  <method name="Log"><arg type="s" name="log" direction="out"/></method>
</interface>
</node>""" % (IMPL, TEST)

SESSION_XML = """<node><interface name="org.freedesktop.impl.portal.Session">
  <method name="Close"/><signal name="Closed"/><property name="version" type="u" access="read"/>
</interface></node>"""

mode = sys.argv[2]
log = []          # every call, in order: [method, app_id or session, ...]
kept = {}         # what is bound, by shortcut id: {description, trigger_description}
sessions = []
pending = []      # answers never given (mode "never"), held so that no reply goes out


def shortcut_list():
    return GLib.Variant("a(sa{sv})", [(sid, {"description": GLib.Variant("s", v["description"]),
                                             "trigger_description": GLib.Variant("s", v["trigger"])})
                                      for sid, v in kept.items()])


def on_call(conn, sender, path, iface, method, params, invocation):
    args = params.unpack()
    if iface == TEST and method == "Trigger":
        if not sessions:
            invocation.return_dbus_error("org.corvantis.Test.Error", "no session")
            return
        conn.emit_signal(None, PATH, IMPL, "Activated",
                         GLib.Variant("(osta{sv})", (sessions[-1], args[0], int(time.monotonic() * 1000), {})))
        conn.emit_signal(None, PATH, IMPL, "Deactivated",
                         GLib.Variant("(osta{sv})", (sessions[-1], args[0], int(time.monotonic() * 1000), {})))
        invocation.return_value(None)
        return
    if iface == TEST and method == "Log":
        invocation.return_value(GLib.Variant("(s)", (json.dumps(log),)))
        return
    if method == "CreateSession":
        handle, session, app_id, options = args
        log.append(["CreateSession", app_id])
        conn.register_object(session, Gio.DBusNodeInfo.new_for_xml(SESSION_XML).interfaces[0],
                               lambda c, s, p, i, m, a, inv: inv.return_value(None), None, None)
        sessions.append(session)
        invocation.return_value(GLib.Variant("(ua{sv})", (0, {})))
    elif method == "BindShortcuts":
        handle, session, shortcuts, parent, options = args
        log.append(["BindShortcuts", [[sid, v.get("description"), v.get("preferred_trigger")] for sid, v in shortcuts],
                    parent])
        if mode == "error":
            invocation.return_dbus_error("org.freedesktop.DBus.Error.Failed", "the test's back end refuses to bind")
            return
        if mode == "never":
            pending.append(invocation)
            return
        for sid, v in shortcuts:
            kept[sid] = {"description": v.get("description", ""), "trigger": v.get("preferred_trigger", "")}
        invocation.return_value(GLib.Variant("(ua{sv})", (0, {"shortcuts": shortcut_list()})))
    elif method == "ListShortcuts":
        log.append(["ListShortcuts"])
        invocation.return_value(GLib.Variant("(ua{sv})", (0, {"shortcuts": shortcut_list()})))
    else:
        invocation.return_dbus_error("org.freedesktop.DBus.Error.UnknownMethod", method)


def on_get(conn, sender, path, iface, prop):
    return GLib.Variant("u", 1)


def main():
    address = Gio.dbus_address_get_for_bus_sync(Gio.BusType.SESSION, None)
    conn = Gio.DBusConnection.new_for_address_sync(
        address, Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT | Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION, None, None)
    info = Gio.DBusNodeInfo.new_for_xml(XML)
    for iface in info.interfaces:
        conn.register_object(PATH, iface, on_call, on_get, None)
    conn.call_sync("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
                   GLib.Variant("(su)", (sys.argv[1], 4)), None, Gio.DBusCallFlags.NONE, -1, None)
    GLib.MainLoop().run()


main()
