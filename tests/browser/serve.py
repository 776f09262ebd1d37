"""The site for the browser tests: a static server on the loopback address.

    python3 serve.py FOLDER

Serves FOLDER on 127.0.0.1 at a port the system picks, writes "port N" to
stderr once it listens, then one line per request: "request PATH STATUS".
Caches nothing, so that every test's page fetches all its files afresh.
"""
import functools
import http.server
import sys


class Handler(http.server.SimpleHTTPRequestHandler):
    def end_headers(self):
        self.send_header("Cache-Control", "no-store")
        super().end_headers()

    def log_request(self, code="-", size="-"):
        sys.stderr.write(f"request {self.path} {code}\n")
        sys.stderr.flush()

    def log_message(self, format, *args):
        pass


def main():
    handler = functools.partial(Handler, directory=sys.argv[1])
    with http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler) as server:
        sys.stderr.write(f"port {server.server_address[1]}\n")
        sys.stderr.flush()
        server.serve_forever()


if __name__ == "__main__":
    main()
