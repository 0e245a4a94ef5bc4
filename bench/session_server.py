#!/usr/bin/env python3
"""Two origins and a proxy for bench/session_vs_wget.sh, on loopback.

Usage: session_server.py PORT OTHER_PORT LOG

Writes each request to LOG as "PORT REQUEST-LINE" with the lines that carry a session
(User-Agent, Cookie, Authorization, Proxy-Authorization, X-*) below it. /secret.html and
/more.html ask for Basic (user u, password p) and link to /more.html, to OTHER_PORT's
/other.html and to /go, a redirect to OTHER_PORT's /landing; /cookie sets a cookie on its path
and /echo.html shows it; a request in absolute form (a proxy's) is answered as the path it
names; CONNECT is refused (502), so nothing leaves the machine.
"""
import base64
import http.server
import socketserver
import sys

PORT, OTHER, LOG = int(sys.argv[1]), int(sys.argv[2]), open(sys.argv[3], "a")
LOGIN = "Basic " + base64.b64encode(b"u:p").decode()
KEPT = ("user-agent", "cookie", "authorization", "proxy-authorization")


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.0"

    def note(self):
        lines = [f"{PORT} {self.requestline}"]
        for name, value in self.headers.items():
            if name.lower() in KEPT or name.lower().startswith("x-"):
                lines.append(f"    {name}: {value}")
        LOG.write("\n".join(lines) + "\n")
        LOG.flush()

    def answer(self, status, body=b"", headers=()):
        self.send_response(status)
        for name, value in headers:
            self.send_header(name, value)
        self.send_header("Content-Type", "text/html")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def do_GET(self):
        self.note()
        path = self.path
        if path.startswith("http://"):
            path = "/" + path.split("/", 3)[3] if path.count("/") >= 3 else "/"
        if path.startswith(("/secret", "/more")):
            if self.headers.get("Authorization") != LOGIN:
                return self.answer(401, headers=[("WWW-Authenticate", 'Basic realm="r"')])
            links = f'<a href="/more.html"></a><a href="http://127.0.0.1:{OTHER}/other.html"></a>'
            return self.answer(200, (links + '<a href="/go"></a>').encode())
        if path.startswith("/go"):
            return self.answer(302, headers=[("Location", f"http://127.0.0.1:{OTHER}/landing")])
        if path.startswith("/cookie"):
            return self.answer(200, b'<a href="/echo.html"></a>',
                               [("Set-Cookie", "id=42; Path=/"), ("Set-Cookie", "s=1; Secure")])
        return self.answer(200, b"plain")

    def do_CONNECT(self):
        self.note()
        self.answer(502)

    def log_message(self, *args):
        pass


class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True


Server(("127.0.0.1", PORT), Handler).serve_forever()
