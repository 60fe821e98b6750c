"""Another running version of the program, for the later launch to meet.

Owns the single-instance bus name, records every ExecuteCallback call in
$FAKE_RECORD (one JSON line: argv, cwd), and answers the instance socket as
$FAKE_MODE says:
  version   - "quorvane-instance $FAKE_VERSION <own pid>", then "ok" to "quit",
              releasing the name and ending $FAKE_QUIT_DELAY seconds later
  crlf      - the same answer ending in "\r\n"
  blanks    - two blanks between version and pid
  otherpid  - the answer names pid 1
  silent    - reads and never answers
  refuse    - answers "no" to "quit"
  vanish    - answers as version does, and leaves the bus without replying
              to ExecuteCallback, as an instance that is closing does
  none      - no socket at all
It ends on SIGTERM (the default action) and after $FAKE_LIFETIME seconds.
Writes "ready" to stdout once the name and the socket are in place.
"""
import json
import os
import socket
import sys
import threading
import time

from gi.repository import Gio, GLib

MODE = os.environ.get("FAKE_MODE", "version")
VERSION = os.environ.get("FAKE_VERSION", "0.1.0")
RECORD = os.environ.get("FAKE_RECORD", "/dev/null")
QUIT_DELAY = float(os.environ.get("FAKE_QUIT_DELAY", "0.3"))
LIFETIME = float(os.environ.get("FAKE_LIFETIME", "300"))

XML = """<node><interface name='org.SingleInstance.DBus'>
<method name='ExecuteCallback'><arg type='as' direction='in'/><arg type='s' direction='in'/></method>
</interface></node>"""

loop = GLib.MainLoop()
bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)


def on_call(conn, sender, path, iface, method, params, invocation):
    argv, cwd = params.unpack()
    with open(RECORD, "a") as f:
        f.write(json.dumps({"argv": argv, "cwd": cwd}) + "\n")
    if MODE == "vanish":
        os._exit(0)  # the caller's call ends without an answer
    invocation.return_value(None)


node = Gio.DBusNodeInfo.new_for_xml(XML)
bus.register_object("/app/quorvane/desktop/SingleInstance", node.interfaces[0], on_call, None, None)
reply = bus.call_sync("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
                      GLib.Variant("(su)", ("app.quorvane.desktop.SingleInstance", 4)), None,
                      Gio.DBusCallFlags.NONE, -1, None)
if reply.unpack()[0] != 1:
    sys.exit("fake instance: the name is taken")


def release_and_end():
    # Stands for an older version that takes a moment to close: the later
    # launch must wait for the name to go, not find it gone at once.
    time.sleep(QUIT_DELAY)
    GLib.idle_add(lambda: (bus.call_sync("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                          "ReleaseName", GLib.Variant("(s)", ("app.quorvane.desktop.SingleInstance",)),
                                          None, Gio.DBusCallFlags.NONE, -1, None), loop.quit()))


def serve(conn):
    f = conn.makefile("rwb", buffering=0)
    line = f.readline()
    if not line.startswith(b"hello "):
        return
    pid = os.getpid()
    answers = {
        "version": f"quorvane-instance {VERSION} {pid}\n",
        "refuse": f"quorvane-instance {VERSION} {pid}\n",
        "vanish": f"quorvane-instance {VERSION} {pid}\n",
        "crlf": f"quorvane-instance {VERSION} {pid}\r\n",
        "blanks": f"quorvane-instance {VERSION}  {pid}\n",
        "otherpid": f"quorvane-instance {VERSION} 1\n",
    }
    if MODE == "silent":
        threading.Event().wait()  # never answers; the process ends on SIGTERM or its lifetime
        return
    conn.sendall(answers[MODE].encode())
    line = f.readline()
    if line.strip() == b"quit":
        if MODE == "refuse":
            conn.sendall(b"no\n")
            return
        conn.sendall(b"ok\n")
        threading.Thread(target=release_and_end, daemon=True).start()


if MODE != "none":
    folder = os.path.join(os.environ["XDG_RUNTIME_DIR"], "app.quorvane.desktop")
    os.makedirs(folder, mode=0o700, exist_ok=True)
    path = os.path.join(folder, "instance")
    if os.path.exists(path):
        os.unlink(path)
    listener = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    listener.bind(path)
    listener.listen(8)

    def accept_loop():
        while True:
            conn, _ = listener.accept()
            threading.Thread(target=serve, args=(conn,), daemon=True).start()

    threading.Thread(target=accept_loop, daemon=True).start()

GLib.timeout_add(int(LIFETIME * 1000), loop.quit)
print("ready", flush=True)
loop.run()
