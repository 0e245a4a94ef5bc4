#!/usr/bin/env python3
"""A crawler trap on 127.0.0.1: every URL is answered with an HTML page of LINKS relative links
(default 4,000), each LINK_BYTES long (default 475) and unique to the page that holds it, so
every page fetched brings LINKS pages nobody has seen, level after level. Each link names a
file two directories down, with no name longer than a file system takes (255 bytes), so every
page fetched can be stored.

Usage: bench/trap_server.py PORT [LINKS] [LINK_BYTES]
Listens on 127.0.0.1:PORT (HTTP/1.0, one request a connection) until it is killed. Prints
"ready" on stdout once it listens.
"""
import hashlib
import socket
import sys
import threading


def page_for(path, links, link_bytes):
    # The page's own prefix makes its links differ from every other page's; the number, those
    # of one page from each other. The rest fills two names of about half the room each.
    prefix = hashlib.sha1(path).hexdigest()[:16]
    tail = ".html"
    fill = link_bytes - len(prefix) - len("-00000/") - len("/") - len(tail)
    first = "x" * (fill // 2)
    second = "y" * (fill - fill // 2)
    parts = []
    for i in range(links):
        parts.append('<a href="%s-%05d/%s/%s%s">\n' % (prefix, i, first, second, tail))
    return "".join(parts).encode("ascii")


def serve(connection, links, link_bytes):
    with connection:
        request = b""
        while b"\r\n\r\n" not in request and len(request) < 65536:
            got = connection.recv(4096)
            if not got:
                return
            request += got
        words = request.split(b" ", 2)
        path = words[1] if len(words) > 1 else b"/"
        body = page_for(path, links, link_bytes)
        header = b"HTTP/1.0 200 OK\r\nContent-Type: text/html\r\nContent-Length: %d\r\n\r\n" % len(body)
        try:
            connection.sendall(header + body)
        except OSError:
            pass  # the crawler went away (a stop, a limit): nothing to say


def main():
    if len(sys.argv) < 2:
        sys.stderr.write(__doc__)
        return 2
    port = int(sys.argv[1])
    links = int(sys.argv[2]) if len(sys.argv) > 2 else 4000
    link_bytes = int(sys.argv[3]) if len(sys.argv) > 3 else 475
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind(("127.0.0.1", port))
    listener.listen(64)
    print("ready", flush=True)
    while True:
        connection, _ = listener.accept()
        threading.Thread(target=serve, args=(connection, links, link_bytes), daemon=True).start()


if __name__ == "__main__":
    sys.exit(main())
