#!/usr/bin/env python3
"""Writes the decoder's frame corpus: NAME.hex, one RSP_UD frame in hex.

The expected NAME.json beside each frame is the output of
`quorvel-cli decode --json` over it, checked by hand when a frame is added
(the corpus test compares byte for byte). Re-run after adding a frame;
frames already here are rewritten unchanged.
"""
import os


def manufacturer(letters):
    a, b, c = (ord(x) - 64 for x in letters)
    return (a << 10) | (b << 5) | c


def header(ident, maker, version, medium, access, status=0x00, address=1, c=0x08):
    m = manufacturer(maker)
    return bytes([c, address, 0x72]) + bytes.fromhex(ident)[::-1] + bytes([m & 0xFF, m >> 8, version, medium,
                                                                          access, status, 0x00, 0x00])


def long_frame(head, block):
    body = head + block
    l = len(body)
    return bytes([0x68, l, l, 0x68]) + body + bytes([sum(body) & 0xFF, 0x16])


def h(text):
    return bytes.fromhex(text)


frames = {}

# Heat meter: energy, volume, power, flow, temperatures, operating time,
# the date of the last due day with its stored energy, fabrication number.
frames["heat_meter"] = long_frame(
    header("24681357", "QHM", 0x12, 0x04, 0x21, address=3),
    h("0C 78 57 13 68 24"        # fabrication number (BCD)
      "04 06 A0 86 01 00"        # energy 100000 kWh
      "04 13 B9 7A 03 00"        # volume 228025 l
      "02 2B 2C 01"              # power 300 W
      "02 3B 5E 01"              # volume flow 350 l/h
      "02 5A 6C 02"              # flow temperature 62.0 °C
      "02 5E 9A 01"              # return temperature 41.0 °C
      "02 62 D2 00"              # temperature difference 21.0 K
      "04 22 10 27 00 00"        # operating time 10000 h
      "04 6D 1E 0C 45 13"        # time point 5.3.10 12:30
      "44 06 50 C3 00 00"        # energy at the due day (storage 1)
      "42 6C 1F 1C"              # due day 31.12.08 (storage 1)
      "01 FD 17 00"))            # error flags

# Water meter with BCD values, a storage series and idle fillers.
frames["water_meter"] = long_frame(
    header("71543298", "QWM", 0x02, 0x07, 0x05, address=12),
    h("0C 13 45 23 01 00"        # volume 12345 l (BCD)
      "4C 13 00 20 01 00"        # storage 1
      "8C 01 13 00 10 01 00"     # storage 2
      "42 6C 1F 31"              # date of storage 1: 31.01.24
      "0B 3B 50 01 00"           # flow 150 l/h (BCD)
      "02 FD 6D E8 03"           # operating time battery 1000 days
      "2F 2F 2F"))

# Gas meter: volume in 0.01 m3 with tariffs, a corrected volume, pressure,
# external temperature, the FB volume in 100 m3.
frames["gas_meter"] = long_frame(
    header("00421337", "QGM", 0x01, 0x03, 0x7E, address=0),
    h("0C 14 67 45 23 01"        # volume 123456.67 m3
      "8C 10 14 11 11 00 00"     # tariff 1
      "8C 20 14 22 22 00 00"     # tariff 2
      "0C 94 3A 00 50 00 00"     # uncorrected volume
      "02 69 D0 07"              # pressure 20.00 bar
      "02 65 F4 01"              # external temperature 5.00 °C
      "04 FB 10 0C 00 00 00"     # volume in 100 m3 (FB)
      "04 FB 19 03 00 00 00"))   # mass in 1000 t (FB)

# Electricity meter: energy per tariff, power, voltage and current phases.
frames["electricity_meter"] = long_frame(
    header("19283746", "QEM", 0x30, 0x02, 0x99, address=250),
    h("04 03 10 27 00 00"        # energy 10000 Wh
      "84 10 03 88 13 00 00"     # tariff 1
      "84 20 03 88 13 00 00"     # tariff 2
      "84 80 40 03 01 00 00 00"  # device 2
      "04 2B C4 09 00 00"        # power 2500 W
      "02 FD 48 FC 08"           # voltage 230.0 V
      "02 FD 59 C4 09"           # current 2.500 A
      "04 FB 01 07 00 00 00"     # energy 7 MWh (FB)
      "02 FB 29 03 00"           # power 3 MW (FB)
      "04 FD 1C 60 09 00 00"))   # baud rate

# A meter that sends two telegrams: the first announces more records (1F).
frames["multi_telegram_1"] = long_frame(
    header("33000001", "QMT", 0x01, 0x04, 0x10, address=5),
    h("04 06 10 00 00 00 04 13 20 00 00 00 1F"))
frames["multi_telegram_2"] = long_frame(
    header("33000001", "QMT", 0x01, 0x04, 0x11, address=5),
    h("44 06 08 00 00 00 44 13 10 00 00 00 0F"))

# Every data field coding on a volume record.
frames["codings"] = long_frame(
    header("00000001", "QDC", 0x01, 0x07, 0x01),
    h("00 13 01 13 80 02 13 00 80 03 13 FF FF FF 04 13 FF FF FF FF"
      "05 13 00 00 C0 41 05 13 00 00 00 3F 06 13 00 00 00 80 00 00"
      "07 13 FF FF FF FF FF FF FF FF 08 13 09 13 99 0A 13 34 12"
      "0B 13 56 34 12 0C 13 78 56 34 12 0E 13 90 78 56 34 12 00"))

# One record of every unit family of the primary table, smallest and
# largest factors included.
frames["units_primary"] = long_frame(
    header("00000002", "QDC", 0x01, 0x00, 0x02),
    h("01 00 01 01 07 01 01 08 01 01 0F 01 01 10 01 01 17 01 01 18 01 01 1F 01"
      "01 20 01 01 27 01 01 28 01 01 2F 01 01 30 01 01 37 01 01 38 01 01 3F 01"
      "01 40 01 01 47 01 01 48 01 01 4F 01 01 50 01 01 57 01"
      "01 58 01 01 5F 01 01 60 01 01 63 01 01 64 01 01 68 01 01 6B 01"
      "01 6E 01 01 70 01 01 77 01 01 7A 01"))

# The FB and FD unit families.
frames["units_extension"] = long_frame(
    header("00000003", "QDC", 0x01, 0x00, 0x03),
    h("01 FB 00 01 01 FB 09 01 01 FB 10 01 01 FB 18 01 01 FB 21 01 01 FB 22 01"
      "01 FB 23 01 01 FB 24 01 01 FB 25 01 01 FB 26 01 01 FB 28 01 01 FB 31 01"
      "01 FB 58 01 01 FB 63 01 01 FB 74 01 01 FB 78 01 01 FB 7F 01"
      "01 FD 00 01 01 FD 07 01 01 FD 1C 01 01 FD 1D 01 01 FD 40 01 01 FD 4F 01"
      "01 FD 50 01 01 FD 5F 01 01 FD 26 01 01 FD 70 01"))

# Dates of type G and F, the invalid and summer-time bits, start of tariff,
# dates of limit exceeds, and a date VIF on a coding without a date.
frames["dates"] = long_frame(
    header("00000004", "QDC", 0x01, 0x04, 0x04),
    h("02 6C 45 13 04 6D 1E 0C 45 13 04 6D 1E 8C 5F 13 04 6D 9E 0C 45 13"
      "02 6C 00 00 02 6C FF FF 04 FD 30 1E 0C 45 13 02 93 62 45 13"
      "0C 6D 78 56 34 12 02 EC 00 45 13"))

# VIFE chains: per hour, skipped FD, limit values, correction factors,
# error codes sent by the meter, plain text with VIFEs.
frames["vife_chains"] = long_frame(
    header("00000005", "QDC", 0x01, 0x04, 0x05),
    h("04 93 22 01 00 00 00 04 93 FD 22 01 00 00 00 04 93 BD 74 01 00 00 00"
      "04 93 A2 7B 01 00 00 00 04 93 15 01 00 00 00 04 93 51 01 00 00 00"
      "04 93 6A 01 00 00 00 04 93 C8 70 01 00 00 00 04 FB 80 A2 22 01 00 00 00"
      "04 FC 03 48 2F 4B A2 22 01 00 00 00 04 93 FF 0A 01 00 00 00"))

# Manufacturer-specific records and manufacturer data after 0F.
frames["manufacturer_data"] = long_frame(
    header("00000006", "QDC", 0x01, 0x04, 0x06),
    h("01 7F 0A 01 FF 00 0A 0D 7F 02 00 AB 04 13 01 00 00 00 0F 01 02 03 04 05"))

# Variable-length data: texts (customer, plain-text unit), BCD, negative BCD,
# integers, long binary numbers and the real of LVAR FB to FF.
frames["lvar_texts"] = long_frame(
    header("00000007", "QDC", 0x01, 0x04, 0x07),
    h("0D FD 11 05 6E 69 6C 72 65"   # customer "erlin" sent last character first
      "0D FD 10 00"                  # customer location, empty
      "0D 7C 03 56 41 56 04 4D 65 58 79"  # plain-text VIF: the unit text
      "0D FD 0C C3 56 34 12 0D FD 0C D2 34 12 0D FD 0C E2 01 02"
      "0D 13 F0 10 0F 0E 0D 0C 0B 0A 09 08 07 06 05 04 03 02 01"
      "0D 13 FB 0C 00 00 00 00 00 00 00 00 00 00"
      "04 13 05 00 00 00"))

# DIFE chains: storage, tariff and device numbers; function fields.
frames["difes"] = long_frame(
    header("00000008", "QDC", 0x01, 0x04, 0x08),
    h("14 13 01 00 00 00 24 13 01 00 00 00 34 13 01 00 00 00 C4 80 41 13 01 00 00 00"
      "84 8F 8F 0F 13 01 00 00 00"))

# A frame without records and one with a status of several flags.
frames["empty_block"] = long_frame(header("00000009", "QDC", 0x01, 0x04, 0x09, status=0x1D), b"")

# Heat/cooling meter with values below zero: a negative flow temperature in
# 24 bits, energy returned in 48 bits, a volume counter in 64 bits.
frames["signed_integers"] = long_frame(
    header("31415926", "QHM", 0x14, 0x0A, 0x31, address=7),
    h("03 5A 9C FF FF"             # flow temperature -10.0 °C (24 bits)
      "03 5E FF FF 7F"             # return temperature 838860.7 °C, the largest 24-bit value
      "06 06 18 FC FF FF FF FF"    # energy -1000 kWh (48 bits)
      "07 13 FF FF FF FF FF FF FF FF"  # volume -1 l (64 bits)
      "07 13 00 00 00 00 00 00 00 80"  # the smallest 64-bit value
      "06 13 00 00 00 80 00 00"))  # a positive 48-bit value above 2^31

# Meter with durations and points in time of every kind: on time, an
# alarm's duration (VIFE 62), the battery's age and change, the time since
# the last readout, a type I clock, a type J time of day, dates of limit
# exceeds and a year beyond 99.
frames["durations_times"] = long_frame(
    header("27182818", "QHM", 0x14, 0x04, 0x32, address=8),
    h("04 22 10 27 00 00"          # on time 10000 h
      "02 93 62 45 13"             # volume with duration of first, hours
      "02 FD 2E 02 00"             # duration since last readout 2 h
      "02 FD 6D E8 03"             # operating time battery 1000 days
      "04 FD 70 1E 0C 45 13"       # date and time of battery change
      "01 FD 25 0F"                # storage interval 15 minutes
      "06 6D 00 00 08 16 27 00"    # time point 2016-07-22 08:00:00 (type I)
      "03 6D 0F 1E 08"             # time of day 08:30:15 (type J)
      "04 AB 4A 1E 0C 45 13"       # date of begin of first upper power limit exceed
      "02 AB 49 03 00"             # number of upper power limit exceeds
      "02 6C FF F1"                # due date with year 127: no date
      "42 6C 40 13"))              # due date with day 0: no date

# Gas meter whose records carry correction factors: a volume x 10^-2, a
# volume x 1000, a temperature with an additive constant.
frames["corrections"] = long_frame(
    header("16180339", "QGM", 0x03, 0x03, 0x33, address=9),
    h("04 93 74 10 27 00 00"       # 10000 x 0.001 m3 x 10^-2 = 0.1 m3
      "04 93 7D 10 27 00 00"       # x 1000 = 10000 m3
      "04 93 78 10 27 00 00"       # + 0.001 m3
      "01 E7 7A FB"                # -5 °C + 0.1 °C
      "04 FB 80 7B 05 00 00 00"))  # 0.5 MWh + 1 MWh

# Records behind a lone idle filler and behind VIFEs 7C/FC, and the
# manufacturer-specific records as numbers.
frames["split_survivors"] = long_frame(
    header("14142135", "QWM", 0x05, 0x07, 0x34, address=10),
    h("04 13 0A 00 00 00 2F"       # volume, then one filler
      "04 13 01 00 00 00"          # volume 1 l
      "01 FD 7C 05"                # a VIFE 7C (extension code), one data byte
      "04 13 02 00 00 00"          # volume 2 l
      "01 93 FC 22 05"             # a VIFE FC, then 22
      "04 13 03 00 00 00"          # volume 3 l
      "02 FF 00 FE FF"             # manufacturer-specific 16-bit -2
      "0A 7F 34 12"                # manufacturer-specific BCD 1234
      "2F 2F 2F"))                 # fillers to the end

# Answers past CI 72. CI 78: a water meter's records right after the CI.
def data_frame(address, ci, data):
    return long_frame(bytes([0x08, address, ci]), h(data))


frames["ci78_no_header"] = data_frame(
    11, 0x78, "0C 13 45 23 01 00"   # volume 12345 l (BCD)
              "04 6D 1E 0C 45 13"   # time point
              "02 FD 17 00 00")     # error flags
# CI 7A: short header (access number 2A, status 00, configuration 0000).
frames["ci7a_short_header"] = data_frame(
    12, 0x7A, "2A 00 00 00"
              "04 13 39 30 00 00"   # volume 12345 l
              "02 5A 6C 02")        # flow temperature 62.0 °C
# CI 7A with configuration 0510: AES mode 5, one block; no key here.
frames["ci7a_encrypted"] = data_frame(
    13, 0x7A, "2B 00 10 05 91 3E 2C 7A 44 0B 18 6F 02 DD 53 A0 09 C7 1E 44")
# CI 70: application error 8, application too busy for handling readout request.
frames["ci70_application_error"] = data_frame(14, 0x70, "08")
# CI 71: alarm status 1.
frames["ci71_alarm_status"] = data_frame(15, 0x71, "01")

# Frames the link check refuses; they are still decoded.
good = frames["water_meter"]
frames["error_checksum"] = good[:-2] + bytes([(good[-2] + 1) & 0xFF, 0x16])
frames["error_short"] = good[:30]
# L = 3: a link-layer valid frame with no room for a fixed header.
frames["header_missing"] = h("68 03 03 68 08 05 72 7F 16")
frames["error_wrong_c"] = long_frame(header("00000010", "QDC", 0x01, 0x04, 0x0A, c=0x53), h("04 13 01 00 00 00"))
frames["error_end_byte"] = good[:-1] + bytes([0x17])
frames["error_length"] = bytes([0x68, good[1] + 1]) + good[2:]
frames["error_e5"] = h("E5")

# The longest long frame: L = 255 (261 bytes), 40 volumes of 1 to 40 l.
frames["long_frame_l255"] = long_frame(
    header("25525525", "QWM", 0x01, 0x07, 0x40, address=40),
    b"".join(bytes([0x04, 0x13, n, 0x00, 0x00, 0x00]) for n in range(1, 41)))

# The maker's T/M-Converter as the simulator sends it (offsets in tenths by
# the VIFE 7A, the temperature offset with VIF E7), and with the temperature
# offset as VIF 66 (0.1 degrees C): both -1.5 degrees C.
tm_head = header("26120001", "QLM", 63, 0x00, 0x01, address=1)
tm_records = ("05 7C 03 6D 68 4F B8 9E D8 42"   # resistance 108.31 Ohm (real, plain-text unit)
              "02 FC 03 6D 68 4F 7A E7 FF"       # resistance offset -25 tenths of an Ohm
              "02 66 D5 00"                      # temperature 213 x 0.1 degrees C
              "41 7C 03 70 79 54 01")            # sensor type 1
frames["converter_offset_e7"] = long_frame(tm_head, h(tm_records + "41 E7 7A F1"))
frames["converter_offset_vif66"] = long_frame(tm_head, h(tm_records + "41 66 F1"))

# Additive correction constants: reported beside the number, never added.
frames["additive_constants"] = long_frame(
    header("16180340", "QGM", 0x03, 0x03, 0x52, address=9),
    h("04 93 7A 00 00 00 00"        # volume 0, constant 0.1 m3
      "02 FD C8 7A 00 00"           # voltage 0, constant 0.1 V
      "04 93 FA 7A 10 27 00 00"))   # volume 10 m3, two constants 0.2 m3

# A VIFE 7F/FF after a VIF keeps the VIF's unit; a VIF FF stays the maker's.
frames["vife_7f_after_vif"] = long_frame(
    header("16180341", "QEM", 0x03, 0x02, 0x53, address=9),
    h("02 FD C8 FF 01 D1 08"        # 225.7 V, then the maker's VIFE 01
      "04 93 7F 10 27 00 00"        # 10 m3, the data's further meaning the maker's
      "01 7F 0A"))                  # VIF 7F: the maker's number

# Type F with the hundred-year bits (bits 5-6 of the hour byte).
frames["type_f_century"] = long_frame(
    header("16180342", "QWM", 0x03, 0x07, 0x54, address=9),
    h("04 6D 1E 4C 45 13"           # hundred-year bits 2: 2110-03-05T12:30
      "04 6D 1E 0C 45 13"))         # bits 0: 2010-03-05T12:30

# Plain-text VIF 7C: the length byte and the text, no VIFE, even where the
# text ends in a byte with bit 7; the next record survives.
frames["plain_text_7c"] = long_frame(
    header("16180343", "QWM", 0x03, 0x07, 0x55, address=9),
    h("02 7C 02 43 B0 05 00"        # 5 in the unit text
      "04 13 01 00 00 00"))         # 0.001 m3

# Variable-length binary integers of up to eight bytes, a longer one and a
# reserved LVAR: the bytes, no number.
frames["lvar_binary"] = long_frame(
    header("16180344", "QWM", 0x03, 0x07, 0x56, address=9),
    h("0D 13 E6 01 00 00 00 01 00"                  # 4294967.297 m3
      "0D 13 E9 01 02 03 04 05 06 07 08 09"         # nine bytes
      "0D 13 FB 01 02 03 04 05 06 07 08 09 0A 0B"   # reserved FB, eleven bytes
      "04 13 01 00 00 00"))

# VIFEs 20-38 in the unit of the number.
frames["vife_per_units"] = long_frame(
    header("16180345", "QHM", 0x03, 0x04, 0x57, address=9),
    h("04 93 22 0A 00 00 00"        # 0.01 m3/h
      "04 83 A8 23 01 00 00 00"     # Wh per input pulse per day
      "04 AB B5 36 01 00 00 00"))   # W per A multiplied by s

# Records that are not whole: into the checksum, an eleventh DIFE, an
# eleventh VIFE. The telegram is damaged.
frames["record_into_checksum"] = long_frame(
    header("16180346", "QWM", 0x03, 0x07, 0x58, address=9),
    h("04 13 01 00 00 00 04 13 39 30"))
frames["record_too_many_extensions"] = long_frame(
    header("16180347", "QWM", 0x03, 0x07, 0x59, address=9),
    h("84 80 80 80 80 80 80 80 80 80 80 13 01 00 00 00"   # DIF and ten DIFEs, the last with bit 7
      "01 93 A2 A2 A2 A2 A2 A2 A2 A2 A2 A2 05"            # VIF and ten VIFEs, the last with bit 7
      "04 13 01 00 00 00"))

# Fixed data structure: CI 73 with its fields least significant byte first
# (BCD counters: 12345 kWh, 456789 m3; medium heat), CI 77 most significant
# byte first (binary counters: 1234 kWh, 5678 m3).
frames["ci73_fixed_structure"] = data_frame(
    5, 0x73, "78 56 34 12 21 00 05 6C 45 23 01 00 89 67 45 00")
frames["ci77_fixed_structure"] = data_frame(
    5, 0x77, "12 34 56 78 22 01 6C 05 00 00 04 D2 00 00 16 2E")

here = os.path.dirname(os.path.abspath(__file__))
for name, frame in frames.items():
    assert len(frame) <= 261, name
    with open(os.path.join(here, name + ".hex"), "w") as f:
        f.write(" ".join("%02X" % b for b in frame) + "\n")
