/*
 * Turns one frame into header texts, record spans and rows; the split comes first because each row
 * is decoded from its span.
 */
#include "mbus/decode/telegram_decode.h"

#include <cstring>

int recordCount(const RecordSpanList& spans) {
    int count = spans.count;
    if (count < 0) count = 0;
    if (count > maxRecordSpans) count = maxRecordSpans;
    return count;
}

int decodeTelegram(const std::uint8_t* frame, int frameLength, HeaderTexts& header, RecordSpanList& spans,
                   RecordRow* rows, int rowCapacity) {
    formatHeaderTexts(frame, frameLength, header);
    splitRecords(frame, frameLength, spans);
    int count = recordCount(spans);
    if (rowCapacity < 0) rowCapacity = 0;
    // With 40 records and room for 25, 25 rows are filled and spans.count stays 40.
    if (count > rowCapacity) count = rowCapacity;
    for (int r = 0; r < count; ++r) decodeRecord(r, spans, frame, frameLength, rows[r]);
    return count;
}
