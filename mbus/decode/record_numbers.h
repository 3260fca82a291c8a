#pragma once
// What tells a record's value apart from the other values of the same
// quantity in a telegram: the function of DIF bits 4-5 and the storage,
// tariff and subunit numbers of the DIF and its DIFEs. Read from the bytes
// here, and named here for every output that writes them: the record's
// info text, the JSON fields and CSV cells of a record, the poller's
// record keys.

#include <array>
#include <cstdint>

#include "mbus/decode/record_row.h"

enum class RecordFunction : std::uint8_t { Actual, Maximum, Minimum, Error };

// The names of a function: "actual" (JSON, CSV, entity names), "value
// actual" (the info text), "" / "_max" (the end of a record key).
struct RecordFunctionNames {
    const char* name;
    const char* infoText;
    const char* keySuffix;
};
const RecordFunctionNames& recordFunctionNames(RecordFunction function);

// Storage, tariff and subunit, in the order the JSON fields and CSV cells
// give them, each with its field name and the letter of a record key
// ("_s2").
struct RecordNumber {
    const char* name;
    char keyLetter;
    unsigned long long value;
};
std::array<RecordNumber, 3> recordNumberFields(unsigned long long storage, unsigned long long tariff,
                                               unsigned long long subunit);

struct RecordNumbers {
    int function;                // DIF bits 4-5: 0 actual, 1 max, 2 min, 3 error
    unsigned long long device;   // the subunit: up to 10 bits
    unsigned long long tariff;   // up to 20 bits
    unsigned long long storage;  // up to 41 bits
};

// Function, device, tariff and storage of a record, from its DIF and at
// most ten DIFEs (no byte outside the frame is read).
RecordNumbers recordNumbers(const std::uint8_t* frame, int frameLength, const RecordSpan& span);
