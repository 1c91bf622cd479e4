#!/usr/bin/env python3
"""Records what a client sends first, for the tables of connection-opening tests.

  record.py tcp PORT FILE      the client's bytes on one TCP connection (until it pauses)
  record.py socks5 PORT FILE   the same, answering a SOCKS5 greeting with "no authentication"
  record.py udp PORT PREFIX    each datagram of the first second, as PREFIX-1, PREFIX-2, ...

chromium-*: Debian's chromium 156, headless, --host-resolver-rules mapping news.example here (QUIC:
--origin-to-force-quic-on=news.example:443); the "-ech-off" ones with the managed policy
{"EncryptedClientHelloEnabled": false}. firefox-esr-tls-ech.bin: Debian's firefox-esr 153 with
network.dns.forceResolve 127.0.0.1 and the listener on port 443.

Listens on 127.0.0.1 only; the client is pointed at it (openssl s_client -connect, curl
--resolve or -x, chromium --host-resolver-rules)."""
import socket
import sys
import time


def read_until_pause(connection, pause=0.5):
    data = b""
    connection.settimeout(pause)
    while True:
        try:
            chunk = connection.recv(65536)
        except socket.timeout:
            return data
        if not chunk:
            return data
        data += chunk


def main():
    mode, port, out = sys.argv[1], int(sys.argv[2]), sys.argv[3]
    if mode == "udp":
        sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        sock.bind(("127.0.0.1", port))
        sock.settimeout(10)
        datagrams = [sock.recv(65536)]
        deadline = time.time() + 1
        while time.time() < deadline:
            sock.settimeout(max(deadline - time.time(), 0.01))
            try:
                datagrams.append(sock.recv(65536))
            except socket.timeout:
                break
        for index, datagram in enumerate(datagrams, 1):
            with open(f"{out}-{index}", "wb") as f:
                f.write(datagram)
        return
    server = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    server.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    server.bind(("127.0.0.1", port))
    server.listen(1)
    server.settimeout(10)
    connection, _ = server.accept()
    data = read_until_pause(connection)
    if mode == "socks5":
        connection.sendall(b"\x05\x00")
        data += read_until_pause(connection)
    with open(out, "wb") as f:
        f.write(data)
    connection.close()


main()
