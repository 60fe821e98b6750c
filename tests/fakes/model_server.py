"""A loopback HTTPS server of a speech model file, for the download tests.

    model_server.py --cert C --key K --file MODEL [--lifetime S]

Prints its port on the first line of stdout and exits by itself after
--lifetime seconds (default 120). The path picks the behaviour:
  /model          the file in 64 KiB pieces (?delay=ms between pieces;
                  ?hold=PATH sends them chunked and ends the body only once
                  PATH exists, 60 s at most)
  /plus-one       the file and one more byte, then holds the connection open
                  until the client hangs up (10 s at most)
  /minus-one      the file without its last byte
  /other-bytes    as many bytes as the file, all different
  /status/<n>     answers status n
  /redirect?to=U  answers 302 to U
  /stall-head     sends nothing until the client hangs up (10 s at most)
  /trickle        the file, one 64 KiB piece a second
Standard library only.
"""
import argparse
import http.server
import os
import ssl
import sys
import threading
import time
import urllib.parse

PIECE = 64 * 1024


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--cert", required=True)
    parser.add_argument("--key", required=True)
    parser.add_argument("--file", required=True)
    parser.add_argument("--lifetime", type=float, default=120)
    args = parser.parse_args()
    size = os.path.getsize(args.file)

    def pieces(limit):
        with open(args.file, "rb") as f:
            sent = 0
            while sent < limit:
                chunk = f.read(min(PIECE, limit - sent))
                if not chunk:
                    return
                sent += len(chunk)
                yield chunk

    class Handler(http.server.BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.1"

        def log_message(self, *a):
            pass

        def head(self, status, length, headers=()):
            self.send_response(status)
            for name, value in headers:
                self.send_header(name, value)
            self.send_header("Content-Length", str(length))
            self.end_headers()

        def stream(self, limit, delay):
            for chunk in pieces(limit):
                self.wfile.write(chunk)
                self.wfile.flush()
                if delay:
                    time.sleep(delay)

        def hold_until_hung_up(self, most=10):
            # The client's own hang-up ends the hold; the bound only keeps a
            # forgotten client from holding the server.
            self.connection.settimeout(most)
            try:
                self.connection.recv(1)
            except (OSError, ssl.SSLError):
                pass

        def do_GET(self):
            url = urllib.parse.urlsplit(self.path)
            query = urllib.parse.parse_qs(url.query)
            path = url.path
            try:
                if path == "/model" and "hold" in query:
                    delay = float(query.get("delay", ["0"])[0]) / 1000
                    self.send_response(200)
                    self.send_header("Transfer-Encoding", "chunked")
                    self.end_headers()
                    for chunk in pieces(size):
                        self.wfile.write(b"%x\r\n%s\r\n" % (len(chunk), chunk))
                        self.wfile.flush()
                        if delay:
                            time.sleep(delay)
                    # Every byte is out; the test says when the body ends.
                    end = time.monotonic() + 60
                    while not os.path.exists(query["hold"][0]) and time.monotonic() < end:
                        time.sleep(0.02)
                    self.wfile.write(b"0\r\n\r\n")
                    self.wfile.flush()
                elif path == "/model":
                    delay = float(query.get("delay", ["0"])[0]) / 1000
                    self.head(200, size)
                    self.stream(size, delay)
                elif path == "/plus-one":
                    self.head(200, size + 1)
                    self.stream(size, 0)
                    self.wfile.write(b"\0")
                    self.wfile.flush()
                    self.hold_until_hung_up()
                elif path == "/minus-one":
                    self.head(200, size - 1)
                    self.stream(size - 1, 0)
                elif path == "/other-bytes":
                    self.head(200, size)
                    with open(args.file, "rb") as f:
                        left = size
                        while left:
                            chunk = f.read(min(PIECE, left))
                            left -= len(chunk)
                            self.wfile.write(bytes((b ^ 0x5A) for b in chunk))
                elif path.startswith("/status/"):
                    body = b"no model here"
                    self.head(int(path.split("/")[2]), len(body))
                    self.wfile.write(body)
                elif path == "/redirect":
                    self.head(302, 0, [("Location", query["to"][0])])
                elif path == "/stall-head":
                    self.hold_until_hung_up()
                elif path == "/trickle":
                    self.head(200, size)
                    self.stream(size, 1.0)
                else:
                    self.head(404, 0)
            except (BrokenPipeError, ConnectionResetError, ssl.SSLError):
                pass

    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(args.cert, args.key)
    server.socket = context.wrap_socket(server.socket, server_side=True)
    print(server.server_address[1], flush=True)
    threading.Timer(args.lifetime, server.shutdown).start()
    server.serve_forever()


if __name__ == "__main__":
    sys.exit(main())
