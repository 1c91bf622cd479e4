"""A DNS-over-HTTPS server (RFC 8484) of the test's own: every A question is answered with one
address, every other question with no records; each question's name goes to the log.

serve ADDRESS CERT KEY ANSWER LOG
"""
import base64
import http.server
import socketserver
import ssl
import struct
import sys
import urllib.parse


def question_end(message):
    at = 12
    while message[at] != 0:
        at += 1 + message[at]
    return at + 5


def name_of(message):
    labels, at = [], 12
    while message[at] != 0:
        labels.append(message[at + 1:at + 1 + message[at]].decode("ascii", "replace"))
        at += 1 + message[at]
    return ".".join(labels)


def reply(query, answer):
    end = question_end(query)
    qtype = struct.unpack(">H", query[end - 4:end - 2])[0]
    records = b""
    if qtype == 1:
        records = struct.pack(">HHHIH", 0xC00C, 1, 1, 60, 4) + bytes(int(p) for p in answer.split("."))
    header = query[:2] + struct.pack(">HHHHH", 0x8180, 1, 1 if records else 0, 0, 0)
    return header + query[12:end] + records


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def answer(self, query):
        with open(sys.argv[6], "a") as log:
            log.write(name_of(query) + "\n")
        body = reply(query, sys.argv[5])
        self.send_response(200)
        self.send_header("Content-Type", "application/dns-message")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def do_GET(self):
        parameters = urllib.parse.parse_qs(urllib.parse.urlparse(self.path).query)
        encoded = parameters.get("dns", [""])[0]
        self.answer(base64.urlsafe_b64decode(encoded + "=" * (-len(encoded) % 4)))

    def do_POST(self):
        self.answer(self.rfile.read(int(self.headers["Content-Length"])))


class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True


if __name__ == "__main__":
    server = Server((sys.argv[2], 443), Handler)
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(sys.argv[3], sys.argv[4])
    context.set_alpn_protocols(["http/1.1"])
    server.socket = context.wrap_socket(server.socket, server_side=True)
    server.serve_forever()
