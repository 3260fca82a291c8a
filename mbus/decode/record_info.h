#pragma once
// The info text of a data record: function, device, tariff and storage
// numbers from the DIF and its DIFEs, then one text per described VIFE.

#include <cstdint>

#include "mbus/decode/record_numbers.h"
#include "mbus/decode/record_row.h"

// "value actual / device 0 / tariff 0 / storage 0" and the VIFE texts.
void buildInfo(const std::uint8_t* frame, int frameLength, const RecordSpan& span, char (&info)[255]);
