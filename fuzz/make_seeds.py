#!/usr/bin/env python3
"""Writes the hand-made seed frames of the fuzz targets into corpus/<target>/.

Every data field coding, the FB/FD tables, plain text, manufacturer data,
special functions, and the shapes that break M-Bus decoders: L below 3,
DIF 0F/1F as the first record of a full frame, plain-text lengths 0, 7F,
80, FF and longer than the frame, LVAR at every boundary and longer than the
frame, DIFE/VIFE chains with the extension bit on the last byte before the
checksum. The targets that take text or a byte stream get their own seeds: capture
lines (hex, raw-data and mbus-sim lines, NUL bytes, CR LF), bus files, INI
texts, and the answers of a port for the transaction target (a command byte,
then read chunks each led by its length). Re-run after adding a case;
findings are added as files by hand.
"""
import os

HEADER = bytes.fromhex("08 01 72 78 56 34 12 43 04 01 07 05 00 00 00")


def long_frame(block: bytes, header: bytes = HEADER) -> bytes:
    body = header + block
    l = len(body) & 0xFF
    return bytes([0x68, l, l, 0x68]) + body + bytes([sum(body) & 0xFF, 0x16])


def h(text: str) -> bytes:
    return bytes.fromhex(text)


blocks = {
    "empty": b"",
    "int32_volume": h("04 13 39 30 00 00"),
    "codings": h("01 13 80 02 13 FF FF 03 13 FF FF FF 04 13 39 30 00 00 05 13 00 00 00 3F "
                 "06 13 00 00 00 80 00 00 07 13 FF FF FF FF FF FF FF FF 00 13 08 13"),
    "bcd": h("09 13 12 0A 13 34 12 0B 13 56 34 12 0C 13 78 56 34 12 0E 13 90 78 56 34 12 00"),
    "lvar_text_and_numbers": h("0D 13 03 63 62 61 0D 13 C2 34 12 0D 13 D2 34 12 0D 13 E2 01 02 0D 13 F1 0C"),
    "dates": h("02 6C 45 13 04 6D 1E 0C 45 13 0C 6D 78 56 34 12 04 FD 30 1E 0C 45 13 02 93 62 45 13"),
    "difes": h("84 10 13 00 00 00 00 C4 80 41 13 00 00 00 00 14 13 01 00 00 00 34 13 01 00 00 00"),
    "vifes": h("04 93 22 00 00 00 00 04 93 FD 22 00 00 00 00 04 93 A2 BD 74 00 00 00 00 04 FB 80 A2 22 01 00 00 00"),
    "fb_table": h("04 FB 00 01 00 00 00 04 FB 10 01 00 00 00 04 FB 5A 01 00 00 00 04 FB 75 01 00 00 00 04 FB 7F 01 00 00 00"),
    "fd_table": h("04 FD 02 01 00 00 00 04 FD 1C 01 00 00 00 04 FD 26 01 00 00 00 04 FD 40 01 00 00 00 04 FD 6A 01 00 00 00"),
    "plain_text": h("01 7C 03 63 62 61 05 01 FC 02 62 61 A2 22 05 01 7C 00 05"),
    "manufacturer": h("01 7F 0A 01 FF 00 0A 0D 7F 02 00 AB"),
    "idle_fillers": h("04 13 01 00 00 00 2F 2F"),
    "more_records": h("04 13 01 00 00 00 1F 01 02 03"),
    "vif_text_len_7f": h("01 7C 7F 63 62 61"),
    "vif_text_len_80": h("01 7C 80 63 62 61"),
    "vif_text_len_ff": h("01 FC FF 63 62 61"),
    "dif_chain_to_checksum": h("04 13 01 00 00 00 84 80 80 80 80 80 80 80 80 80 80"),
    "vife_chain_to_checksum": h("04 93 A2 A2 A2 A2 A2 A2 A2 A2 A2 A2 A2"),
    "dif_last_byte": h("04 13 01 00 00 00 84"),
}
for lvar in (0x00, 0xBF, 0xC0, 0xCF, 0xD0, 0xDF, 0xE0, 0xEF, 0xF0, 0xFF):
    blocks["lvar_%02x_short" % lvar] = bytes([0x0D, 0x13, lvar, 0x11, 0x22])
    blocks["lvar_%02x" % lvar] = bytes([0x0D, 0x13, lvar]) + bytes(range(1, 17))

frames = {name: long_frame(block) for name, block in blocks.items()}
frames["dif_0f_full_frame"] = long_frame(bytes([0x0F]) + bytes([0x55] * 233))
frames["dif_1f_full_frame"] = long_frame(bytes([0x1F]) + bytes([0x13] * 233))
frames["oversized_l"] = long_frame(bytes([0x01, 0x13, 0x07] * 90))
for l in (0, 1, 2):
    frames["l_%d" % l] = bytes([0x68, l, l, 0x68]) + HEADER[:l] + bytes([0x00, 0x16])
frames["short_header"] = h("68 03 03 68 08 05 72 78 56")
frames["single_e5"] = h("E5")

here = os.path.dirname(os.path.abspath(__file__))
for target in ("decode_records_fuzz", "header_texts_fuzz", "check_ud2_fuzz"):
    folder = os.path.join(here, "corpus", target)
    os.makedirs(folder, exist_ok=True)
    for name, frame in frames.items():
        with open(os.path.join(folder, "seed_" + name), "wb") as f:
            f.write(frame)


def write_seeds(target, seeds):
    folder = os.path.join(here, "corpus", target)
    os.makedirs(folder, exist_ok=True)
    for name, data in seeds.items():
        with open(os.path.join(folder, "seed_" + name), "wb") as f:
            f.write(data)


def hex_text(frame: bytes) -> bytes:
    return " ".join("%02X" % b for b in frame).encode()


meter = frames["int32_volume"]
write_seeds("capture_lines_fuzz", {
    "hex_lines": hex_text(meter) + b"\n" + hex_text(frames["bcd"]) + b"\n",
    "raw_data_window": b"TX:  10 7B FE 79 16 \nRX:  " + hex_text(meter) + b" \nRX:  E5 \nRX:  \n",
    "mbus_sim_log": b"mbus-sim: ready on /tmp/tty (/dev/pts/3), 1 devices:\n"
                    b"  1: 12345678  ABC  version 1  medium 7  address 5  9600 Bd  meter\n"
                    b"    0.101 RX  9600 Bd  10 5B 05 60 16\n"
                    b"    0.150 TX  9600 Bd  " + hex_text(meter) + b"   (device 1)\n",
    "crlf_and_blanks": b"\r\n  \t\r\n" + hex_text(meter) + b"\r\n0x68, 0x03\n",
    "nul_bytes": b"68 15\x0015 68\n\x00\n" + hex_text(meter) + b"\x00\n" + hex_text(meter),
    "bad_tokens": b"6\n0x\n68-16\n\x1b[2J\x07\nzz\n",
    "overlong": b"6" * 8200 + b"\n" + hex_text(meter) + b"\n",
})

with open(os.path.join(here, "..", "bench", "bus_overhead", "three_telegrams.bus"), "rb") as f:
    three_telegrams = f.read()
write_seeds("bus_file_fuzz", {
    "three_telegrams": three_telegrams,
    "ready_devices": b"device temperature-converter id=26120005 address=3 baud=9600 sensor=3 resistance=1083.1\n"
                     b"device pulse-converter id=26120006 address=4\n"
                     b"device heat-meter id=71543210 address=10 manufacturer=HMX\n"
                     b"device water-meter id=71543298 address=11 baud=2400\n",
    "faults": b"# faults\ndevice meter id=1234567A address=1 baud=300 bad-checksum silent endless latest-answer\n"
              b"telegram 0C 13 78 56 34 12 1F\n",
    "errors": b"device nothing\ntelegram 0G\ndevice meter id=123\n",
})

write_seeds("ini_text_fuzz", {
    "plain": b"[COM]\r\nport=3\r\nbaudrate=2400\r\n",
    "sections": b"; settings\n[Other]\nport=9\n\n  [com]  \nPort = \"38400\"\nbaudrate=0x960\n[COM]\nport=2",
    "no_newline": b"[COM]\rport=1",
    "empty": b"",
})


def chunks(data: bytes) -> bytes:
    out = b""
    for i in range(0, len(data), 15):
        part = data[i:i + 15]
        out += bytes([len(part)]) + part
    return out


quiet = bytes(40)  # empty reads: the request times out, the next one begins
ack = bytes([1, 0xE5])
answers = {
    "reading": 0, "reading_by_primary": 1, "search": 2, "hello": 3, "setting": 4,
}
for name, command in answers.items():
    stream = ack + quiet + ack + quiet + chunks(meter) + quiet + chunks(frames["more_records"]) + quiet
    write_seeds("transaction_fuzz", {name: bytes([command]) + stream,
                                     name + "_fast_2400": bytes([command | 0xC0]) + stream})
write_seeds("transaction_fuzz", {
    "collisions": bytes([2]) + (bytes([2, 0xE5, 0xE5]) + quiet) * 3 + ack + quiet + chunks(meter),
    "garbage": bytes([0]) + bytes([15]) + bytes(range(0x60, 0x6F)) + quiet,
})
