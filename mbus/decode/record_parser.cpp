#include "mbus/decode/record_parser.h"

#include "mbus/core/fixed_text.h"
#include "mbus/decode/data_header.h"
#include "mbus/decode/fixed_structure.h"
#include "mbus/decode/record_bytes.h"
#include "mbus/decode/record_info.h"
#include "mbus/decode/record_value.h"
#include "mbus/decode/unit_texts.h"
#include "mbus/decode/vif_descriptions.h"

// Bounds: only the first 261 bytes of a longer frame are walked (as if it
// were the longest long frame, L = 255). Within that, no part of a
// record reaches past the frame length: a DIF/DIFE chain, a VIF part, a plain
// text or a data field that would run beyond it is cut at the frame length,
// and the span then holds exactly the bytes that are there. Bytes up to the
// frame length (checksum and stop byte included) are taken as the walk finds
// them.

namespace {

constexpr int longestFrame = 261;  // L = 255
constexpr int maxDifBytes = 11;
constexpr int maxVifTests = 11;
constexpr int idleFiller = 0x2F;

// Data lengths of the fixed-length codings by the DIF's low nibble
// (D, variable length, and F, special function, are worked out apart).
constexpr std::uint8_t codingLengths[16] = {0, 1, 2, 3, 4, 4, 6, 8, 0, 1, 2, 3, 4, 0, 6, 0};

// Bytes after the LVAR byte: text below C0; BCD and integers of
// LVAR & 0F bytes; F0-FA a binary number of 4 x (LVAR - EC) bytes (16 to
// 56); FB-FF LVAR & 0F bytes.
int variableDataLength(int lvar) {
    if (lvar < 0xC0) return lvar;
    if (lvar >= 0xF0 && lvar <= 0xFA) return 4 * (lvar - 0xEC);
    return lvar & 0x0F;
}

int dataLength(const std::uint8_t* frame, int end, int dif, int dataPos) {
    int length = 0;
    switch (dif & 0x0F) {
        case 0xD: {
            int lvar = frameByte(frame, end, dataPos);
            if (lvar < 0) return 0;
            length = variableDataLength(lvar) + 1;
            break;
        }
        case 0xF:
            // Idle filler 2F and the codes from 3F on carry no data; 0F and 1F
            // (with or without bit 7) are followed by manufacturer data up to
            // the checksum.
            length = (dif & 0x7F) >= 0x20 ? 0 : end - dataPos - 2;
            break;
        default:
            length = codingLengths[dif & 0x0F];
            break;
    }
    if (length < 0) length = 0;
    if (length > end - dataPos) length = end - dataPos;
    return length;
}

// Walks the VIF part from `position`; returns the position after it. Only
// the VIF itself can be a plain-text VIF; a 7C/FC among the VIFEs is an
// extension code like any other VIFE. `tooMany` is set when the VIF part
// ends after the VIF and ten VIFEs while the last still has its extension bit.
int walkVifPart(const std::uint8_t* frame, int end, int position, bool& tooMany) {
    tooMany = false;
    int b = 0;
    for (int tests = 0; tests < maxVifTests; ++tests) {
        if (position >= end) return position;
        b = frame[position];
        if (tests == 0 && (b == 0x7C || b == 0xFC)) {
            // Plain text: a length byte, then the characters. 7C has no
            // VIFEs: the VIF part ends with the text. After FC the walk goes
            // on with the byte that follows the text.
            int length = frameByte(frame, end, position + 1);
            if (length < 0) return end;
            position += 2 + length;
            if (position >= end) return end;
            if (b == 0x7C) return position;
            b = frame[position];
        }
        ++position;
        if (!(b & 0x80)) return position;
    }
    tooMany = true;
    return position;
}

}  // namespace

void splitRecords(const std::uint8_t* frame, int frameLength, RecordSpanList& list) {
    list.count = 0;
    list.moreRecords = false;
    list.damaged = false;
    if (!frame || frameLength <= 0) return;
    int end = frameLength < longestFrame ? frameLength : longestFrame;

    // After the fixed header of CI 72, right after CI 78, after the short
    // header of CI 7A; none for an application error, an alarm status or
    // encrypted data.
    const DataHeader header = readDataHeader(frame, end);
    if (header.kind == DataHeaderKind::FixedStructure && header.recordsStart < end - 2) {
        // No DIF and VIF: the two counters, each a span of its own.
        for (int counter = 0; counter < 2; ++counter)
            list.spans[list.count++] = fixedStructureSpan(frame, end, counter);
        list.damaged = list.spans[1].fault != RecordFault::None;
        return;
    }
    int position = header.recordsStart;
    const int blockEnd = end - 2;  // checksum and stop byte
    while (position < blockEnd && list.count < maxRecordSpans) {
        RecordSpan span{};
        span.difPos = static_cast<std::uint16_t>(position);
        int dif = frame[position];
        int difBytes = 0;
        int b = 0;
        do {
            b = frame[position++];
            ++difBytes;
        } while ((b & 0x80) && difBytes < maxDifBytes && position < end);
        span.difCount = static_cast<std::uint16_t>(difBytes);
        if ((b & 0x80) && difBytes == maxDifBytes) span.fault = RecordFault::TooManyDifes;

        span.vifPos = static_cast<std::uint16_t>(position);
        // An idle filler has no VIF: a lone 2F is one byte. Two fillers in a
        // row make one span, the second in the VIF position.
        bool tooManyVifes = false;
        if (dif != idleFiller)
            position = walkVifPart(frame, end, position, tooManyVifes);
        else if (position < blockEnd && frame[position] == idleFiller)
            ++position;
        span.vifCount = static_cast<std::uint16_t>(position - span.vifPos);
        if (tooManyVifes && span.fault == RecordFault::None) span.fault = RecordFault::TooManyVifes;

        span.dataPos = static_cast<std::uint16_t>(position);
        span.dataLen = static_cast<std::uint16_t>(dataLength(frame, end, dif, position));
        position += span.dataLen;
        // A record must end before the checksum; the walk itself keeps the
        // bytes as it finds them, so the texts stay those of the bytes read.
        // A special function (DIF xF) ends the block whatever follows it.
        if ((dif & 0x0F) == 0x0F)
            span.fault = RecordFault::None;
        else if (position > blockEnd && span.fault == RecordFault::None)
            span.fault = RecordFault::PastData;

        if (dif == 0x1F) list.moreRecords = true;
        if (span.fault != RecordFault::None) list.damaged = true;
        list.spans[list.count++] = span;
    }
}

void decodeRecord(int index, const RecordSpanList& list, const std::uint8_t* frame, int frameLength, RecordRow& row) {
    row.description[0] = row.value[0] = row.unit[0] = row.info[0] = '\0';
    if (index < 0 || index >= list.count || index >= maxRecordSpans || !frame) return;
    if (frameLength > longestFrame) frameLength = longestFrame;
    const RecordSpan& span = list.spans[index];
    if (isFixedStructureSpan(span)) {
        decodeFixedCounter(frame, frameLength, span, row);
        return;
    }

    int dif = difByte(frame, frameLength, span);
    if (dif < 0 || (dif & 0x0F) == 0x0F) {
        copyText(row.value, "-");
        copyText(row.description, "telegram end");
        copyText(row.unit, "-");
        copyText(row.info, "-");
        return;
    }

    formatValue(frame, frameLength, span, row.value);
    if (describeVif(frame, frameLength, span, row.description)) {
        formatHexDump(frame, frameLength, span, row.value);
        copyText(row.unit, "-");
        copyText(row.info, "-");
        return;
    }
    formatUnit(frame, frameLength, span, row.unit);
    buildInfo(frame, frameLength, span, row.info);
}
