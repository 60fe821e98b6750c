"""A loopback HTTP(S) server for the HTTP client's tests.

Prints its port on the first line of stdout. Paths:
  /status/<n>            answers status n with a short body
  /echo                  answers 200 with {"method", "headers", "body"} as JSON
  /stall                 sends the headers, then nothing until the client leaves
  /silent                reads the request and never answers
  /redirect?to=<url>&status=<n>
                         answers n (302 by default) to the address (/status/200
                         by default)
  /chunks/<n>?length=0   n chunks of 1000 bytes, 10 ms apart; with length=0
                         no Content-Length (the body ends with the connection)
  /file/<name>?length=0  the file <name> of --root, as it is; with length=0 no
                         Content-Length
  /count                 the number of requests received before it, /count
                         ones left out, as decimal text
With --cert and --key it speaks TLS. Standard library only.
"""
import argparse
import http.server
import json
import os
import ssl
import sys
import threading
import time
import urllib.parse


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--cert")
    parser.add_argument("--key")
    parser.add_argument("--root")
    args = parser.parse_args()
    stop = threading.Event()
    counted = {"requests": 0}
    count_lock = threading.Lock()

    class Handler(http.server.BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.1"

        def reply(self, status, body=b"", headers=()):
            self.send_response(status)
            for name, value in headers:
                self.send_header(name, value)
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.write(body)

        def send_file(self, name, announced):
            root = os.path.realpath(args.root or ".")
            path = os.path.realpath(os.path.join(root, name))
            if not name or os.path.dirname(path) != root or not os.path.isfile(path):
                self.reply(404)
                return
            self.send_response(200)
            if announced:
                self.send_header("Content-Length", str(os.path.getsize(path)))
            else:
                self.send_header("Connection", "close")
                self.close_connection = True
            self.end_headers()
            with open(path, "rb") as f:
                while True:
                    piece = f.read(1 << 16)
                    if not piece:
                        break
                    self.wfile.write(piece)

        def handle_any(self):
            url = urllib.parse.urlsplit(self.path)
            query = urllib.parse.parse_qs(url.query)
            parts = url.path.strip("/").split("/")
            length = int(self.headers.get("Content-Length") or 0)
            body = self.rfile.read(length) if length else b""
            if parts[0] == "count":
                with count_lock:
                    seen = counted["requests"]
                self.reply(200, str(seen).encode())
                return
            with count_lock:
                counted["requests"] += 1
            if parts[0] == "status":
                self.reply(int(parts[1]), b"status body")
            elif parts[0] == "echo":
                echo = {"method": self.command, "headers": dict(self.headers.items()),
                        "body": body.decode("utf-8", "replace")}
                self.reply(200, json.dumps(echo).encode())
            elif parts[0] == "stall":
                self.send_response(200)
                self.send_header("Content-Length", "1000")
                self.end_headers()
                self.wfile.flush()
                stop.wait(60)
            elif parts[0] == "silent":
                stop.wait(60)
            elif parts[0] == "redirect":
                status = int(query.get("status", ["302"])[0])
                self.reply(status, b"", [("Location", query.get("to", ["/status/200"])[0])])
            elif parts[0] == "file":
                name = urllib.parse.unquote(url.path[len("/file/"):])
                self.send_file(name, query.get("length", ["1"])[0] != "0")
            elif parts[0] == "chunks":
                count = int(parts[1])
                self.send_response(200)
                if query.get("length", ["1"])[0] != "0":
                    self.send_header("Content-Length", str(count * 1000))
                else:
                    self.send_header("Connection", "close")
                    self.close_connection = True
                self.end_headers()
                for _ in range(count):
                    self.wfile.write(b"x" * 1000)
                    self.wfile.flush()
                    time.sleep(0.01)
            else:
                self.reply(404)

        do_GET = handle_any
        do_POST = handle_any

        def log_message(self, *_):
            pass

    class Server(http.server.ThreadingHTTPServer):
        def handle_error(self, request, client_address):
            # A client that leaves mid-answer (a body limit, a time-out) is
            # what the tests do on purpose.
            if isinstance(sys.exc_info()[1], (ConnectionError, ssl.SSLError)):
                return
            super().handle_error(request, client_address)

    server = Server(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    if args.cert:
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(args.cert, args.key)
        server.socket = context.wrap_socket(server.socket, server_side=True)
    print(server.server_address[1], flush=True)
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        pass
    stop.set()


if __name__ == "__main__":
    sys.exit(main())
