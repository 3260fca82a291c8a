#pragma once
// The status byte of the fixed data header (EN 13757-3) in German words for
// the user: bits 0-1 the application state (busy, error, alarm), bit 2 power
// low, bit 3 permanent error, bit 4 temporary error, bits 5-7 the
// manufacturer's own.

#include <string>

// "kein Fehler" for 0x00; otherwise the set states joined by ", ", e.g.
// "Anwendungsfehler, Spannung niedrig, Herstellerbits 0x20". CP1252.
std::string deviceStatusWords(int statusByte);
