"""The site for the browser tests: a static server on the loopback address,
which is also the browsers' proxy, and traps beside it.

    python3 serve.py FOLDER [TRAPS [OTHER_FOLDER]] [--host] [--tls CERTIFICATE KEY]

Serves FOLDER on 127.0.0.1 at a port the system picks. Caches nothing by
default, so that every test's page fetches all its files afresh. The
driver gives the browsers this port as their proxy for everything,
loopback included, so that whatever the page asks for, wherever it points,
arrives here named in full: the site's own files are served, and anything
else (another host or port, a tunnel asked for with CONNECT, as a
WebSocket or a secure connection through a proxy goes, an upgrade to a
WebSocket, any method but GET and HEAD) is refused and goes no further.
TRAPS more ports (none by default) listen for TCP and UDP and serve
nothing: the witness of a connection made around the proxy. Named
"localhost" rather than 127.0.0.1, the server is another site, of another
origin to a browser: OTHER_FOLDER's files, if given (over http only).

With --host it answers as a static host does (GitHub Pages, S3): each file
may be kept for ten minutes, with a strong ETag taken from the contents it
is sent with and its Last-Modified, and a request that names either as the
copy it holds is answered 304 Not Modified. The files may be replaced while
it serves: every answer reads the file anew.

With --tls, the site is served over TLS too, with the PEM files given, on
a second port of the system's choosing: a browser reaches it through the
proxy by a tunnel, CONNECT 127.0.0.1:TLS-PORT, the one tunnel the proxy
opens. The requests inside are logged by their paths like any other. A
connection to that port that does not come through the proxy is served
nothing and logged as a trap's.

Writes to stderr, once every port listens, "port N", "tls N" with --tls,
and then "trap N" for each trap; then one line per request,
"request METHOD TARGET STATUS [upgrade PROTOCOL]", with TARGET as the
browser sent it (a path, or a whole URL or host:port through the proxy), and
one per connection that reaches a trap, "trapped PORT tcp FIRST-LINE" or
"trapped PORT udp BYTES".
"""
import argparse
import email.utils
import functools
import hashlib
import http.server
import io
import os
import socket
import ssl
import sys
import threading
import urllib.parse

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
        scheme = "https" if self.server.site.tls_port == port else "http"
        own = "%s://127.0.0.1:%d" % (scheme, port)
        other = "http://localhost:%d" % port
        if self.path.startswith(own + "/"):
            self.path = self.path[len(own):]
        elif (scheme == "http" and self.server.site.other_folder and
              self.path.startswith(other + "/")):
            self.path = self.path[len(other):]
            self.directory = self.server.site.other_folder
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
        site = self.server.site
        if site.tls_port is None or self.path != "127.0.0.1:%d" % site.tls_port:
            self.send_error(403, "this server opens no tunnels but to its own secure port")
            return
        # Bound before it connects, so that the secure port knows this
        # connection for the proxy's before it can accept it.
        upstream = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        upstream.bind(("127.0.0.1", 0))
        local_port = upstream.getsockname()[1]
        site.add_tunnel(local_port)
        try:
            try:
                upstream.connect(("127.0.0.1", site.tls_port))
            except OSError:
                self.send_error(502, "the secure port did not answer")
                return
            self.send_response(200, "Connection established")
            self.end_headers()
            self.wfile.flush()
            relay(self.rfile, self.connection, upstream)
        finally:
            site.remove_tunnel(local_port)
            upstream.close()
        self.close_connection = True

    def end_headers(self):
        # A tunnel's answer says nothing of caching: what passes through it
        # carries headers of its own.
        if self.command != "CONNECT":
            self.send_header("Cache-Control", self.server.site.cache_control)
        super().end_headers()

    def send_head(self):
        if not self.server.site.as_host:
            return super().send_head()
        path = self.translate_path(self.path)
        if os.path.isdir(path):
            if not urllib.parse.urlsplit(self.path).path.endswith("/"):
                # The folder's redirect to its name with a slash.
                return super().send_head()
            path = os.path.join(path, "index.html")
        # Read whole from one opening, so that the tag, the date and the body
        # are all of one version of the file, even as a new one is renamed
        # over it.
        try:
            with open(path, "rb") as file:
                modified = os.fstat(file.fileno()).st_mtime
                body = file.read()
        except OSError:
            self.send_error(404, "File not found")
            return None
        tag = '"%s"' % hashlib.sha256(body).hexdigest()[:32]
        if self.holds_already(tag, modified):
            self.send_response(304)
            self.send_header("ETag", tag)
            self.send_header("Last-Modified", self.date_time_string(modified))
            self.end_headers()
            return None
        self.send_response(200)
        self.send_header("Content-Type", self.guess_type(path))
        self.send_header("Content-Length", str(len(body)))
        self.send_header("ETag", tag)
        self.send_header("Last-Modified", self.date_time_string(modified))
        self.end_headers()
        return io.BytesIO(body)

    def holds_already(self, tag, modified):
        # If-None-Match, where given, decides alone; its tags compare weakly,
        # as they do for a GET.
        match = self.headers.get("If-None-Match")
        if match is not None:
            tags = [word.strip() for word in match.split(",")]
            return "*" in tags or any(word.removeprefix("W/") == tag for word in tags)
        since = self.headers.get("If-Modified-Since")
        if since is None:
            return False
        try:
            then = email.utils.parsedate_to_datetime(since)
        except (TypeError, ValueError):
            return False
        # The header's dates are whole seconds.
        return then.tzinfo is not None and int(modified) <= then.timestamp()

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


def relay(client_in, client, upstream):
    """Bytes both ways between the browser's connection and the secure port's,
    until both sides have finished. What the browser sent after its CONNECT
    may already wait in `client_in`, the request's buffered reader."""

    def back():
        try:
            while data := upstream.recv(65536):
                client.sendall(data)
        except OSError:
            pass
        try:
            client.shutdown(socket.SHUT_WR)
        except OSError:
            pass

    returning = threading.Thread(target=back, daemon=True)
    returning.start()
    try:
        while data := client_in.read1(65536):
            upstream.sendall(data)
    except OSError:
        pass
    try:
        upstream.shutdown(socket.SHUT_WR)
    except OSError:
        pass
    returning.join()


class Site:
    """What both servers share: how to serve, and the proxy's tunnels open
    to the secure port, by their local ports."""

    def __init__(self, as_host, other_folder):
        self.as_host = as_host
        self.cache_control = "max-age=600" if as_host else "no-store"
        self.other_folder = other_folder
        self.tls_port = None
        self._tunnels = set()
        self._lock = threading.Lock()

    def add_tunnel(self, port):
        with self._lock:
            self._tunnels.add(port)

    def remove_tunnel(self, port):
        with self._lock:
            self._tunnels.discard(port)

    def is_tunnel(self, port):
        with self._lock:
            return port in self._tunnels


class SecureServer(http.server.ThreadingHTTPServer):
    """The site over TLS, for the proxy's tunnels alone. Each connection's
    handshake is made in its own thread, so that one that stalls holds up
    no other."""

    def __init__(self, address, handler, context):
        super().__init__(address, handler)
        self.context = context

    def verify_request(self, request, client_address):
        if self.site.is_tunnel(client_address[1]):
            return True
        write(f"trapped {self.server_address[1]} tcp (a connection around the proxy)")
        return False

    def finish_request(self, request, client_address):
        try:
            secure = self.context.wrap_socket(request, server_side=True)
        except (OSError, ssl.SSLError):
            # A browser may open a connection it never uses, or give up on
            # the handshake; there is nothing to serve.
            return
        try:
            super().finish_request(secure, client_address)
        finally:
            secure.close()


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
    parser = argparse.ArgumentParser(description="The browser tests' site and proxy.")
    parser.add_argument("folder")
    parser.add_argument("traps", nargs="?", type=int, default=0)
    parser.add_argument("other_folder", nargs="?", default="")
    parser.add_argument("--host", action="store_true")
    parser.add_argument("--tls", nargs=2, metavar=("CERTIFICATE", "KEY"))
    arguments = parser.parse_args()
    site = Site(arguments.host, arguments.other_folder or None)
    handler = functools.partial(Handler, directory=arguments.folder)
    with http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler) as server:
        server.site = site
        lines = [f"port {server.server_address[1]}"]
        if arguments.tls:
            context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
            context.load_cert_chain(*arguments.tls)
            secure = SecureServer(("127.0.0.1", 0), handler, context)
            secure.site = site
            site.tls_port = secure.server_address[1]
            threading.Thread(target=secure.serve_forever, daemon=True).start()
            lines.append(f"tls {site.tls_port}")
        ports = [open_trap() for _ in range(arguments.traps)]
        # One write, so that a reader sees every port at once.
        write("\n".join(lines + [f"trap {port}" for port in ports]))
        server.serve_forever()


if __name__ == "__main__":
    main()
