#!/usr/bin/env python3
"""Seals QUIC client Initials for the connection-opening tests (python3-cryptography).

  seal_quic.py DIR

Writes DIR/rfc9369-client-initial (RFC 9369 A.2: RFC 9001's ClientHello payload as a
version 2 Initial; its first 32 bytes are checked against the RFC's) and
DIR/split-reordered-1, -2: openssl-tls13-sni.bin's ClientHello in five CRYPTO frames,
spread over two version 1 Initials and out of order in each, with PING and PADDING
frames between them."""
import hashlib
import hmac
import os
import sys

from cryptography.hazmat.primitives.ciphers import Cipher, algorithms, modes
from cryptography.hazmat.primitives.ciphers.aead import AESGCM

SALTS = {1: bytes.fromhex("38762cf7f55934b34d179ae6a4c80cadccbb7f0a"),
         0x6b3343cf: bytes.fromhex("0dede3def700a6db819381be6e269dcbf9bd2ed9")}


def expand_label(secret, label, length):
    info = length.to_bytes(2, "big") + bytes([len(b"tls13 " + label)]) + b"tls13 " + label + b"\x00"
    out, block, counter = b"", b"", 1
    while len(out) < length:
        block = hmac.new(secret, block + info + bytes([counter]), hashlib.sha256).digest()
        out += block
        counter += 1
    return out[:length]


def keys(version, dcid):
    initial = hmac.new(SALTS[version], dcid, hashlib.sha256).digest()
    client = expand_label(initial, b"client in", 32)
    prefix = b"quicv2 " if version != 1 else b"quic "
    return (expand_label(client, prefix + b"key", 16), expand_label(client, prefix + b"iv", 12),
            expand_label(client, prefix + b"hp", 16))


def varint(n):
    if n < 64:
        return bytes([n])
    if n < 16384:
        return (n | 0x4000).to_bytes(2, "big")
    return (n | 0x80000000).to_bytes(4, "big")


def seal(version, dcid, scid, number, payload):
    key, iv, hp = keys(version, dcid)
    initial_type = 1 if version != 1 else 0
    first = 0xc0 | (initial_type << 4) | 0x03  # 4-byte packet number
    length = 4 + len(payload) + 16
    header = (bytes([first]) + version.to_bytes(4, "big") + bytes([len(dcid)]) + dcid + bytes([len(scid)]) + scid
              + b"\x00" + (length | 0x4000).to_bytes(2, "big"))
    pn = number.to_bytes(4, "big")
    nonce = bytes(a ^ b for a, b in zip(iv, bytes(8) + pn))
    sealed = AESGCM(key).encrypt(nonce, payload, header + pn)
    sample = sealed[0:16]
    mask = Cipher(algorithms.AES(hp), modes.ECB()).encryptor().update(sample)
    protected_first = bytes([header[0] ^ (mask[0] & 0x0f)])
    protected_pn = bytes(a ^ b for a, b in zip(pn, mask[1:5]))
    return protected_first + header[1:] + protected_pn + sealed


def crypto(offset, data):
    return b"\x06" + varint(offset) + varint(len(data)) + data


def main():
    out = sys.argv[1]
    dcid = bytes.fromhex("8394c8f03e515708")
    rfc_payload = bytes.fromhex(
        "060040f1010000ed0303ebf8fa56f12939b9584a3896472ec40bb863cfd3e868"
        "04fe3a47f06a2b69484c00000413011302010000c000000010000e00000b6578"
        "616d706c652e636f6dff01000100000a00080006001d00170018001000070005"
        "04616c706e000500050100000000003300260024001d00209370b2c9caa47fba"
        "baf4559fedba753de171fa71f50f1ce15d43e994ec74d748002b000302030400"
        "0d0010000e0403050306030203080408050806002d00020101001c0002400100"
        "3900320408ffffffffffffffff05048000ffff07048000ffff08011001048000"
        "75300901100f088394c8f03e51570806048000ffff") + bytes(917)
    # RFC 9369 A.2 uses a 4-byte packet number (2) and an empty source connection ID.
    v2 = seal(0x6b3343cf, dcid, b"", 2, rfc_payload)
    assert v2[:32].hex() == "d76b3343cf088394c8f03e5157080000449ea0c95e82ffe67b6abcdb4298b485", v2[:32].hex()
    assert len(v2) == 1200
    open(os.path.join(out, "rfc9369-client-initial"), "wb").write(v2)

    record = open(os.path.join(out, "openssl-tls13-sni.bin"), "rb").read()
    hello = record[5:]
    cuts = [0, 40, 90, 170, 250, len(hello)]
    pieces = [crypto(cuts[i], hello[cuts[i]:cuts[i + 1]]) for i in range(5)]
    first = pieces[3] + b"\x01" + pieces[1] + b"\x00" * 3 + pieces[4]
    second = pieces[2] + b"\x01" + pieces[0]
    scid = bytes.fromhex("c0ffee")
    for index, payload in ((1, first), (2, second)):
        payload += bytes(1200 - 64 - len(payload))
        open(os.path.join(out, f"split-reordered-{index}"), "wb").write(seal(1, dcid[::-1], scid, index - 1, payload))


main()
