#!/usr/bin/env python3
"""Encrypted M-Bus telegrams for the decryption tests, made with the openssl
command (enc -aes-128-cbc -nopad, mac CMAC) and not with the program's code.

Prints one vector a line:
  name|key|selected address or -|frame hex|outcome|fault|plain frame hex
The plain frame is the telegram as it would have come unencrypted (header
with mode and block count cleared, no AFL, no configuration extension,
records without 2F 2F and padding, plain trailer); for a telegram that
cannot be decrypted the same without the encrypted records (only the plain
trailer), or the frame unchanged when its blocks do not fit. `make_vectors.py >
vectors.txt` writes the file the tests read; a test compares the two.
"""
import subprocess

KEY = "000102030405060708090A0B0C0D0E0F"
OTHER_KEY = "0F0E0D0C0B0A09080706050403020100"
ID = bytes.fromhex("21436587")  # identification number 87654321, LSB first
MAN = bytes.fromhex("4304")  # ABC
VERSION, MEDIUM = 0x11, 0x07
SELECTED = "87654321-ABC-17-7"
ACCESS = 0x2A


def openssl(args, data):
    return subprocess.run(["openssl"] + args, input=data, capture_output=True, check=True).stdout


def cbc(key, iv, data):
    return openssl(["enc", "-aes-128-cbc", "-K", key, "-iv", iv.hex(), "-nopad"], data)


def cmac(key, data):
    out = openssl(["mac", "-cipher", "AES-128-CBC", "-macopt", "hexkey:" + key, "CMAC"], data)
    return bytes.fromhex(out.decode().strip())


def frame(body):
    """68 L L 68 C A body CS 16 with C = RSP_UD (08), A = 5."""
    inner = bytes([0x08, 0x05]) + body
    return bytes([0x68, len(inner), len(inner), 0x68]) + inner + bytes([sum(inner) & 0xFF, 0x16])


def padded(records):
    data = bytes([0x2F, 0x2F]) + records
    return data + bytes([0x2F] * (-len(data) % 16))


def long_header(configuration, extension=b""):
    return bytes([0x72]) + ID + MAN + bytes([VERSION, MEDIUM, ACCESS, 0x00]) + configuration.to_bytes(2, "little") + extension


def short_header(configuration, extension=b""):
    return bytes([0x7A, ACCESS, 0x00]) + configuration.to_bytes(2, "little") + extension


def cleared(header_bytes, configuration):
    """The header as the plain telegram has it: no extension, mode and blocks cleared."""
    base = header_bytes[: -2] if len(header_bytes) in (13, 5) else header_bytes
    return base + (configuration & ~0x1FF0).to_bytes(2, "little")


VOLUME_AND_FLOW = bytes.fromhex("04133930000002 5A1001".replace(" ", ""))
TWO_BLOCKS = VOLUME_AND_FLOW + bytes.fromhex("0C7812345678 426C5F1C".replace(" ", ""))
TRAILER = bytes.fromhex("02FD170400")

vectors = []


def add(name, key, selected, telegram, outcome, fault, plain=b""):
    vectors.append("|".join([name, key, selected, telegram.hex().upper(), outcome, fault, plain.hex().upper()]))


def mode5(header, records, blocks_named=None, trailer=b""):
    data = padded(records)
    blocks = len(data) // 16
    configuration = 0x0500 | ((blocks if blocks_named is None else blocks_named) << 4)
    head = header(configuration)
    iv = MAN + ID + bytes([VERSION, MEDIUM]) + bytes([ACCESS] * 8)
    telegram = frame(head + cbc(KEY, iv, data) + trailer)
    plain = frame(head[:-2] + (configuration & ~0x1FF0).to_bytes(2, "little") + records + trailer)
    kept = frame(head[:-2] + (configuration & ~0x1FF0).to_bytes(2, "little") + trailer)
    return telegram, plain, kept


# Mode 5, long header, one block and a plain trailer.
t, p, k = mode5(long_header, VOLUME_AND_FLOW, trailer=TRAILER)
add("mode5_long_trailer", KEY, "-", t, "decrypted", "none", p)
add("mode5_wrong_key", OTHER_KEY, "-", t, "failed", "check_bytes", k)
add("mode5_no_key", "-", "-", t, "no_key", "none", k)
# Mode 5, short header: the IV from the selected device.
t, p, k = mode5(short_header, TWO_BLOCKS)
add("mode5_short", KEY, SELECTED, t, "decrypted", "none", p)
add("mode5_short_unselected", KEY, "-", t, "failed", "no_address", k)
# The configuration names three blocks, the frame holds two.
t, _, _ = mode5(short_header, TWO_BLOCKS, blocks_named=3)
add("mode5_truncated", KEY, SELECTED, t, "failed", "truncated", t)


def mode7(header, records, counter, trailer=b"", bad_mac=False, with_mac=True):
    data = padded(records)
    configuration = 0x0700 | (len(data) // 16) << 4
    head = header(configuration, bytes([0x10]))  # extension: KDF-A, key 0
    mcr = counter.to_bytes(4, "little")
    kdf_tail = mcr + ID + bytes([0x07] * 7)
    k_enc = cmac(KEY, bytes([0x00]) + kdf_tail).hex()
    k_mac = cmac(KEY, bytes([0x01]) + kdf_tail).hex()
    tpl = head + cbc(k_enc, bytes(16), data) + trailer
    if with_mac:
        mcl = bytes([0x05])  # AES-CMAC, 8 bytes
        mac = cmac(k_mac, mcl + mcr + tpl)[:8]
        if bad_mac:
            mac = bytes([mac[0] ^ 0x01]) + mac[1:]
        fcl = (0x2000 | 0x0800 | 0x0400).to_bytes(2, "little")
        afl = fcl + mcl + mcr + mac
    else:
        afl = (0x0800).to_bytes(2, "little") + mcr
    telegram = frame(bytes([0x90, len(afl)]) + afl + tpl)
    plain = frame(head[:-3] + (configuration & ~0x1FF0).to_bytes(2, "little") + records + trailer)
    kept = frame(head[:-3] + (configuration & ~0x1FF0).to_bytes(2, "little") + trailer)
    return telegram, plain, kept


t, p, k = mode7(long_header, TWO_BLOCKS, 7, trailer=TRAILER)
add("mode7_long_mac_trailer", KEY, "-", t, "decrypted", "none", p)
add("mode7_wrong_key", OTHER_KEY, "-", t, "failed", "bad_mac", k)
t, _, k = mode7(long_header, TWO_BLOCKS, 7, bad_mac=True)
add("mode7_bad_mac", KEY, "-", t, "failed", "bad_mac", k)
t, p, _ = mode7(short_header, VOLUME_AND_FLOW, 0x01020304)
add("mode7_short", KEY, SELECTED, t, "decrypted", "none", p)
t, p, k = mode7(long_header, VOLUME_AND_FLOW, 99, with_mac=False)
add("mode7_no_mac", KEY, "-", t, "decrypted", "none", p)
add("mode7_no_mac_wrong_key", OTHER_KEY, "-", t, "failed", "check_bytes", k)

for line in vectors:
    print(line)
