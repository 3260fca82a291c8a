#pragma once
// Splitting the variable data block of an RSP_UD frame into data records and
// turning one record into the texts of a RecordRow.

#include <cstdint>

#include "mbus/decode/record_row.h"

// A 255-byte frame holds at most 117 records; the list has room for every
// record a frame of up to 512 bytes could hold.
constexpr int maxRecordSpans = 256;

struct RecordSpanList {
    RecordSpan spans[maxRecordSpans];
    int count;
    bool moreRecords;  // a DIF 1F: the meter has more records for a next telegram
    bool damaged;      // a record has a fault (see RecordFault): the telegram is not whole
};

// Walks the data block from the first record after the data header (see
// data_header.h) and lists every record in frame order.
void splitRecords(const std::uint8_t* frame, int frameLength, RecordSpanList& list);

// Fills description, value, unit and info of `row` for record `index` of the
// list (telegramNo and recordNo are left as they are).
void decodeRecord(int index, const RecordSpanList& list, const std::uint8_t* frame, int frameLength, RecordRow& row);
