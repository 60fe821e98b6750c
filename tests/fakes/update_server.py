"""A loopback update server for the update tests.

Usage: update_server.py ROOT. Prints its port on the first line of stdout.
Serves the files of ROOT by path; a file "<name>.mode" beside one changes how
it is sent:
  slow        100 chunks 10 ms apart, with Content-Length
  slow-nolen  the same without Content-Length (ends with the connection)
  crawl       100 chunks 200 ms apart, with Content-Length
  truncated   a Content-Length above what is sent, then the connection closes
  stalled     the headers, then nothing until the client leaves
  404         status 404
  hang        reads the request and never answers
  late[:N]    answers as usual after N s (2 by default)
  held        answers as usual once a file "<name>.release" exists
Each request is appended to ROOT/requests.log as one JSON line with "path",
"accept" and "user_agent". Standard library only.
"""
import http.server
import json
import os
import sys
import threading
import time


def main():
    root = sys.argv[1]
    log_lock = threading.Lock()

    never = threading.Event()  # set by nothing: a hang lasts as long as the server

    class Handler(http.server.BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.1"

        def log_message(self, *args):
            pass

        def do_GET(self):
            path = self.path.split("?", 1)[0]
            with log_lock, open(os.path.join(root, "requests.log"), "a") as log:
                log.write(json.dumps({"path": path, "accept": self.headers.get("Accept"),
                                      "user_agent": self.headers.get("User-Agent")}) + "\n")
            file = os.path.join(root, path.lstrip("/"))
            mode = ""
            if os.path.exists(file + ".mode"):
                with open(file + ".mode") as m:
                    mode = m.read().strip()
            if mode == "hang":
                never.wait()  # no answer at all, until the server is stopped
                return
            if mode == "late" or mode.startswith("late:"):
                time.sleep(float(mode[5:] or 2))
            if mode == "held":
                # The test lets the answer go once it has seen what it waits for.
                end = time.time() + 120
                while not os.path.exists(file + ".release") and time.time() < end:
                    time.sleep(0.02)
            if mode == "404" or not os.path.isfile(file):
                self.send_response(404)
                self.send_header("Content-Length", "0")
                self.end_headers()
                return
            with open(file, "rb") as f:
                body = f.read()
            self.send_response(200)
            self.send_header("Content-Type", "application/octet-stream")
            if mode == "stalled":
                self.send_header("Content-Length", str(len(body)))
                self.end_headers()
                self.wfile.flush()
                never.wait()  # headers, then no body, until the server is stopped
                return
            if mode == "truncated":
                self.send_header("Content-Length", str(len(body) + 1000))
                self.send_header("Connection", "close")
                self.end_headers()
                self.wfile.write(body)
                self.wfile.flush()
                self.close_connection = True
                return
            if mode in ("slow", "slow-nolen", "crawl"):
                if mode != "slow-nolen":
                    self.send_header("Content-Length", str(len(body)))
                else:
                    self.send_header("Connection", "close")
                    self.close_connection = True
                self.end_headers()
                step = max(1, -(-len(body) // 100))
                for at in range(0, len(body), step):
                    self.wfile.write(body[at:at + step])
                    self.wfile.flush()
                    # The pace of a slow network is the input under test, not a wait.
                    time.sleep(0.2 if mode == "crawl" else 0.01)
                return
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.write(body)

    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    print(server.server_address[1], flush=True)
    server.serve_forever()


if __name__ == "__main__":
    main()
