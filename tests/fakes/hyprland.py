"""A stand-in for Hyprland's two sockets, for the window-rule tests.

Serves $XDG_RUNTIME_DIR/hypr/<sig>/.socket.sock (one request a connection)
and .socket2.sock (event lines). Every command request is recorded byte for
byte, one JSON string a line, in --log. "clients" lists the windows of the
asking process (its pid from the peer credentials) and the foreign ones.
"""
import argparse
import json
import os
import socket
import struct
import threading

parser = argparse.ArgumentParser()
parser.add_argument("--sig", required=True)
parser.add_argument("--log", required=True)
parser.add_argument("--float-reply", default="ok")
parser.add_argument("--own", action="append", default=[], help="a window of the asking process from the start")
parser.add_argument("--appear", action="append", default=[],
                    help="a window of the asking process, announced to event clients once the process has "
                         "listed the windows twice: before it builds its window, and when it starts listening")
parser.add_argument("--foreign", action="append", default=[], help="another program's window, announced first")
parser.add_argument("--size", default="1366,740")
parser.add_argument("--silent", action="store_true",
                    help="accept and never answer; a command connection the client gives up on is recorded "
                         "as \"hung up: <request>\"")
args = parser.parse_args()

folder = os.path.join(os.environ["XDG_RUNTIME_DIR"], "hypr", args.sig)
os.makedirs(folder, exist_ok=True)
lock = threading.Lock()
own = list(args.own)
held = []  # connections a silent fake keeps open
listed = threading.Condition(lock)
lists_answered = 0


def record(text):
    with lock, open(args.log, "a") as out:
        out.write(json.dumps(text) + "\n")


def peer_pid(conn):
    creds = conn.getsockopt(socket.SOL_SOCKET, socket.SO_PEERCRED, struct.calcsize("3i"))
    return struct.unpack("3i", creds)[0]


def clients_reply(pid):
    blocks = []
    with lock:
        mine = list(own)
    for address in mine:
        blocks.append(f"Window {address} -> quorvane:\n\tmapped: 1\n\tsize: {args.size}\n\tpid: {pid}\n")
    for address in args.foreign:
        blocks.append(f"Window {address} -> other:\n\tsize: 10,10\n\tpid: 1\n")
    return "\n".join(blocks)


def serve_command(conn):
    global lists_answered
    # One request a connection, written in one piece, as Hyprland reads it.
    data = conn.recv(65536)
    text = data.decode("utf-8", "replace")
    record(text)
    if args.silent:
        held.append(conn)
        while conn.recv(65536):
            pass
        record("hung up: " + text)
        return
    if text == "clients":
        reply = clients_reply(peer_pid(conn))
    elif "hl.dsp.window.float" in text:
        reply = args.float_reply
    elif text.startswith("dispatch hl.dsp."):
        reply = "ok" if args.float_reply == "ok" else "unknown request"
    else:
        reply = "ok"
    conn.sendall(reply.encode())
    conn.close()
    if text == "clients":
        with listed:
            lists_answered += 1
            listed.notify_all()


def serve_events(conn):
    if args.silent:
        held.append(conn)
        return
    # The window is news to the client: it looked for it and did not find it.
    with listed:
        listed.wait_for(lambda: lists_answered >= 2)
    try:
        for address in args.foreign:
            conn.sendall(f"openwindow>>{address},1,other,Other\n".encode())
        for address in args.appear:
            with lock:
                own.append(address)
            conn.sendall(f"activewindow>>quorvane,Page\nopenwindow>>{address},1,quorvane,Page\n".encode())
        # The stream stays open as the compositor's does, until the client goes.
        while conn.recv(4096):
            pass
    except OSError:
        pass
    conn.close()


def listen(name, handler):
    path = os.path.join(folder, name)
    if os.path.exists(path):
        os.unlink(path)
    server = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    server.bind(path)
    server.listen(16)
    while True:
        conn, _ = server.accept()
        threading.Thread(target=handler, args=(conn,), daemon=True).start()


threading.Thread(target=listen, args=(".socket2.sock", serve_events), daemon=True).start()
threading.Thread(target=listen, args=(".socket.sock", serve_command), daemon=True).start()
threading.Event().wait()  # serves until killed
