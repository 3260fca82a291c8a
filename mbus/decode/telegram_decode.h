#pragma once
// The decoding of one received RSP_UD telegram as the reading, the
// command-line tool and the benchmarks all do it: the fixed header into its
// texts, the data block split into records, every record into a RecordRow.

#include <cstdint>

#include "mbus/decode/header_texts.h"
#include "mbus/decode/record_parser.h"
#include "mbus/decode/record_row.h"

// Fills header and spans and decodes the first records into rows[0..]
// (description, value, unit, info; telegramNo and recordNo stay as they
// are), at most rowCapacity of them. Returns the number of rows filled; the
// records of the telegram are spans.count (clamped to 0..maxRecordSpans).
int decodeTelegram(const std::uint8_t* frame, int frameLength, HeaderTexts& header, RecordSpanList& spans,
                   RecordRow* rows, int rowCapacity);

// The number of records a split list holds, within 0..maxRecordSpans.
int recordCount(const RecordSpanList& spans);
