#pragma once
// The info text of a data record: function, device, tariff and storage
// numbers from the DIF and its DIFEs, then one text per described VIFE.

#include <cstdint>

#include "mbus/decode/record_row.h"

struct RecordNumbers {
    int function;                // DIF bits 4-5: 0 actual, 1 max, 2 min, 3 error
    unsigned long long device;   // up to 10 bits
    unsigned long long tariff;   // up to 20 bits
    unsigned long long storage;  // up to 41 bits
};

// Function, device, tariff and storage of a record.
RecordNumbers recordNumbers(const std::uint8_t* frame, int frameLength, const RecordSpan& span);

// "value actual / device 0 / tariff 0 / storage 0" and the VIFE texts.
void buildInfo(const std::uint8_t* frame, int frameLength, const RecordSpan& span, char (&info)[255]);
