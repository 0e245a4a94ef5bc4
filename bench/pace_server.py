#!/usr/bin/env python3
"""Serves a folder on 127.0.0.1 and writes down when each request came and when its answer had
gone, for bench/pace_vs_wget.sh: the waits a crawler leaves between its requests show there as
the server sees them.

Usage: bench/pace_server.py PORT FOLDER LOG
Answers every GET with HTTP/1.0, a Content-Length and a close (a file of FOLDER, index.html for
a folder, else 404), one connection a thread. For each request it appends to LOG the line
"ARRIVED GONE PATH STATUS BYTES", the two times in seconds of the monotonic clock: when the
request's blank line came, and when the last byte of the answer had been handed to the socket.
Prints "ready" on stdout once it listens; runs until it is killed.
"""
import os
import socket
import sys
import threading
import time

TYPES = {".html": "text/html", ".gif": "image/gif", ".zip": "application/zip"}


def answer_for(folder, path):
    local = os.path.normpath(os.path.join(folder, path.split("?")[0].lstrip("/")))
    if not local.startswith(os.path.abspath(folder)):
        return 404, b"", "text/plain"
    if os.path.isdir(local):
        local = os.path.join(local, "index.html")
    try:
        with open(local, "rb") as f:
            body = f.read()
    except OSError:
        return 404, b"not found\n", "text/plain"
    return 200, body, TYPES.get(os.path.splitext(local)[1], "application/octet-stream")


def serve(connection, folder, log, lock):
    with connection:
        request = b""
        while b"\r\n\r\n" not in request:
            data = connection.recv(4096)
            if not data:
                return
            request += data
        arrived = time.monotonic()
        parts = request.split(b"\r\n", 1)[0].split()
        path = parts[1].decode("latin-1") if len(parts) > 1 else "/"
        status, body, kind = answer_for(folder, path)
        reason = "OK" if status == 200 else "Not Found"
        head = "HTTP/1.0 %d %s\r\nContent-Type: %s\r\nContent-Length: %d\r\n\r\n" % (
            status, reason, kind, len(body))
        try:
            connection.sendall(head.encode("ascii"))
            for at in range(0, len(body), 16384):
                connection.sendall(body[at:at + 16384])
        except OSError:
            pass
        gone = time.monotonic()
        with lock:
            log.write("%.6f %.6f %s %d %d\n" % (arrived, gone, path, status, len(body)))
            log.flush()


def main():
    port, folder, log_name = int(sys.argv[1]), os.path.abspath(sys.argv[2]), sys.argv[3]
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind(("127.0.0.1", port))
    listener.listen(64)
    lock = threading.Lock()
    with open(log_name, "a") as log:
        print("ready", flush=True)
        while True:
            connection, _ = listener.accept()
            threading.Thread(target=serve, args=(connection, folder, log, lock),
                             daemon=True).start()


if __name__ == "__main__":
    main()
