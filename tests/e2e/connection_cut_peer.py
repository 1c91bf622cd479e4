"""Both ends of the connections the connection-cut test watches.

serve ADDRESS PORT   an HTTP/1.1 server: "/" answers a small page on a kept-alive
                     connection, "/stream" sends a line every 100 ms until the
                     connection breaks.
hold LOG ADDRESS...  for each address, one kept-alive client asking for "/" every
                     200 ms and one client reading "/stream"; each writes
                     "<address> <kind> ok" while data flows and
                     "<address> <kind> failed <error> <seconds since the epoch>"
                     once, when its connection stops carrying data.
connect ADDRESS PORT one new connection: prints "connected" or the error's name.
"""
import errno
import http.server
import socket
import socketserver
import sys
import threading
import time


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def do_GET(self):
        if self.path == "/stream":
            self.send_response(200)
            self.send_header("Content-Type", "text/plain")
            self.end_headers()
            try:
                while True:
                    self.wfile.write(b"tick\n")
                    self.wfile.flush()
                    time.sleep(0.1)
            except OSError:
                return
        body = b"page\n"
        self.send_response(200)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)


class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True


def serve(address, port):
    Server((address, int(port)), Handler).serve_forever()


lock = threading.Lock()


def note(log, line):
    with lock:
        with open(log, "a") as out:
            out.write(line + "\n")


def failed(log, address, kind, error):
    note(log, "%s %s failed %s %.3f" % (address, kind, error, time.time()))


def keep_alive(log, address):
    try:
        connection = socket.create_connection((address, 80), timeout=5)
        reader = connection.makefile("rb")
        while True:
            connection.sendall(b"GET / HTTP/1.1\r\nHost: site\r\n\r\n")
            length = 0
            while True:
                line = reader.readline()
                if not line:
                    raise OSError(errno.ECONNRESET, "closed")
                if line.lower().startswith(b"content-length:"):
                    length = int(line.split(b":")[1])
                if line in (b"\r\n", b"\n"):
                    break
            if len(reader.read(length)) != length:
                raise OSError(errno.ECONNRESET, "closed")
            note(log, "%s keepalive ok" % address)
            time.sleep(0.2)
    except OSError as error:
        failed(log, address, "keepalive", errno.errorcode.get(error.errno, "timeout"))


def stream(log, address):
    try:
        connection = socket.create_connection((address, 80), timeout=5)
        connection.sendall(b"GET /stream HTTP/1.1\r\nHost: site\r\n\r\n")
        while True:
            if not connection.recv(4096):
                raise OSError(errno.ECONNRESET, "closed")
            note(log, "%s stream ok" % address)
    except OSError as error:
        failed(log, address, "stream", errno.errorcode.get(error.errno, "timeout"))


def hold(log, addresses):
    threads = []
    for address in addresses:
        for work in (keep_alive, stream):
            thread = threading.Thread(target=work, args=(log, address))
            thread.start()
            threads.append(thread)
    for thread in threads:
        thread.join()


def connect(address, port):
    try:
        socket.create_connection((address, int(port)), timeout=5).close()
        print("connected")
    except OSError as error:
        print(errno.errorcode.get(error.errno, "timeout"))


if __name__ == "__main__":
    command = sys.argv[1]
    if command == "serve":
        serve(sys.argv[2], sys.argv[3])
    elif command == "hold":
        hold(sys.argv[2], sys.argv[3:])
    elif command == "connect":
        connect(sys.argv[2], sys.argv[3])
