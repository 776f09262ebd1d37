"""The site for the browser tests: a static server on the loopback address,
which is also the browsers' proxy, and traps beside it.

    python3 serve.py FOLDER [TRAPS [OTHER_FOLDER]]

Serves FOLDER on 127.0.0.1 at a port the system picks. Caches nothing, so
that every test's page fetches all its files afresh. The driver gives the
browsers this port as their proxy for everything, loopback included, so that
whatever the page asks for, wherever it points, arrives here named in full:
the site's own files are served, and anything else (another host or port, a
tunnel asked for with CONNECT, as a WebSocket or a secure connection through
a proxy goes, an upgrade to a WebSocket, any method but GET and HEAD) is
refused and goes no further. TRAPS more ports (none by default) listen for
TCP and UDP and serve nothing: the witness of a connection made around the
proxy. Named "localhost" rather than 127.0.0.1, the server is another
site, of another origin to a browser: OTHER_FOLDER's files, if given.

Writes to stderr, once every port listens, "port N" and then "trap N" for
each trap; then one line per request,
"request METHOD TARGET STATUS [upgrade PROTOCOL]", with TARGET as the
browser sent it (a path, or a whole URL or host:port through the proxy), and
one per connection that reaches a trap, "trapped PORT tcp FIRST-LINE" or
"trapped PORT udp BYTES".
"""
import functools
import http.server
import socket
import sys
import threading

_output = threading.Lock()


def write(line):
    with _output:
        sys.stderr.write(line + "\n")
        sys.stderr.flush()


class Handler(http.server.SimpleHTTPRequestHandler):
    def parse_request(self):
        if not super().parse_request():
            return False
        self.target = self.path
        # A request through the proxy names the server in full; for the
        # site's own address, only its path is the site's business. The
        # other site's is its own address named "localhost".
        port = self.server.server_address[1]
        own = "http://127.0.0.1:%d" % port
        other = "http://localhost:%d" % port
        if self.path.startswith(own + "/"):
            self.path = self.path[len(own):]
        elif self.server.other_folder and self.path.startswith(other + "/"):
            self.path = self.path[len(other):]
            self.directory = self.server.other_folder
        return True

    def for_the_site(self):
        return self.path.startswith("/") and "Upgrade" not in self.headers

    def do_GET(self):
        if self.for_the_site():
            super().do_GET()
        else:
            self.send_error(403, "this server serves its own files only")

    def do_HEAD(self):
        if self.for_the_site():
            super().do_HEAD()
        else:
            self.send_error(403, "this server serves its own files only")

    def do_CONNECT(self):
        self.send_error(403, "this server opens no tunnels")

    def end_headers(self):
        self.send_header("Cache-Control", "no-store")
        super().end_headers()

    def log_request(self, code="-", size="-"):
        target = getattr(self, "target", None) or self.requestline or "-"
        status = str(int(code)) if isinstance(code, int) else str(code)
        line = f"request {self.command or '-'} {target} {status}"
        headers = getattr(self, "headers", None)
        if headers is not None and "Upgrade" in headers:
            line += " upgrade " + "".join(headers["Upgrade"].split())
        write(line)

    def log_message(self, format, *args):
        pass


def trap_tcp(listener, port):
    while True:
        connection, _ = listener.accept()
        threading.Thread(target=trapped_tcp, args=(connection, port), daemon=True).start()


def trapped_tcp(connection, port):
    # What the connection says first, if anything, within a moment: the
    # request line of HTTP or a WebSocket; a bare preconnect says nothing.
    data = b""
    connection.settimeout(2)
    try:
        while b"\n" not in data and len(data) < 4096:
            chunk = connection.recv(4096)
            if not chunk:
                break
            data += chunk
    except OSError:
        pass
    connection.close()
    first = data.split(b"\n", 1)[0].strip().decode("latin-1")
    write(f"trapped {port} tcp {first or '(nothing said)'}")


def trap_udp(receiver, port):
    while True:
        data, _ = receiver.recvfrom(65536)
        write(f"trapped {port} udp {len(data)}")


def open_trap():
    # One port number for both protocols: a TCP port the system picks, and
    # UDP on the same number (tried again on another if that one is taken).
    while True:
        listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        listener.bind(("127.0.0.1", 0))
        port = listener.getsockname()[1]
        receiver = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        try:
            receiver.bind(("127.0.0.1", port))
        except OSError:
            listener.close()
            receiver.close()
            continue
        listener.listen(16)
        threading.Thread(target=trap_tcp, args=(listener, port), daemon=True).start()
        threading.Thread(target=trap_udp, args=(receiver, port), daemon=True).start()
        return port


def main():
    traps = int(sys.argv[2]) if len(sys.argv) > 2 else 0
    handler = functools.partial(Handler, directory=sys.argv[1])
    with http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler) as server:
        server.other_folder = sys.argv[3] if len(sys.argv) > 3 and sys.argv[3] else None
        ports = [open_trap() for _ in range(traps)]
        # One write, so that a reader sees every port at once.
        write("\n".join([f"port {server.server_address[1]}"] + [f"trap {port}" for port in ports]))
        server.serve_forever()


if __name__ == "__main__":
    main()
