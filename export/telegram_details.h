#pragma once
// What the analysis window shows beside each record's texts: the record's
// storage number, tariff and function, and the header of its telegram
// (manufacturer, medium as a German name, version, access number, status
// byte). Made from the frame bytes of an RSP_UD telegram.

#include <cstdint>
#include <vector>

struct TelegramHeaderDetails {
    char manufacturer[4];  // three letters, "@@@" style for codes outside A..Z as the decoder writes them
    const char* medium;    // German name of the medium code
    int version;
    int accessNumber;
    int status;  // the status byte
};

struct RecordDetails {
    bool isRecord;  // false for the special functions (fillers, manufacturer data)
    unsigned long long storage;
    unsigned long long tariff;
    const char* function;  // "Momentanwert", "Maximum", "Minimum", "Fehlerwert"
};

// The German name of an EN 13757-3 medium code; "reserviert (0x%02X)" codes
// have the text "reserviert".
const char* mediumNameGerman(std::uint8_t medium);

// Header and records of one RSP_UD frame, records in frame order (the order
// of the reading's rows of that telegram). False for a frame too short to
// hold the fixed header; the records are then empty.
bool readTelegramDetails(const std::uint8_t* frame, int length, TelegramHeaderDetails& header,
                         std::vector<RecordDetails>& records);
