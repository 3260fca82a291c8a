#include "mbus/decode/data_header.h"

#include "mbus/decode/fixed_structure.h"

namespace {

constexpr int ciPos = 6;
constexpr int fixedRecordsStart = 19;
constexpr int afterCi = 7;
constexpr int shortRecordsStart = 11;

struct CiRow {
    std::uint8_t ci;
    DataHeaderKind kind;
    std::uint8_t minimumL;  // C, A, CI and the header bytes
};

constexpr CiRow ciRows[] = {
    {0x72, DataHeaderKind::Fixed, 3 + 12},          {0x78, DataHeaderKind::None, 3},
    {0x7A, DataHeaderKind::Short, 3 + 4},           {0x70, DataHeaderKind::ApplicationError, 3},
    {0x71, DataHeaderKind::AlarmStatus, 3},         {0x73, DataHeaderKind::FixedStructure, 3 + 16},
    {0x77, DataHeaderKind::FixedStructure, 3 + 16},
};

constexpr const char* errorMeanings[] = {
    "unspecified error",
    "unimplemented CI field",
    "buffer too long, truncated",
    "too many records",
    "premature end of record",
    "more than 10 DIFEs",
    "more than 10 VIFEs",
    "reserved",
    "application too busy for handling readout request",
    "too many readouts",
};

const CiRow* ciRow(int ci) {
    for (const CiRow& row : ciRows)
        if (row.ci == ci) return &row;
    return nullptr;
}

}  // namespace

DataHeader readDataHeader(const std::uint8_t* frame, int frameLength) {
    DataHeader header{};
    header.kind = DataHeaderKind::Fixed;
    header.recordsStart = fixedRecordsStart;
    header.alarmStatus = -1;
    if (!frame || frameLength <= ciPos) return header;
    auto at = [&](int position) { return position < frameLength ? frame[position] : -1; };
    header.ci = frame[ciPos];
    const CiRow* row = ciRow(header.ci);
    if (!row) return header;
    header.kind = row->kind;
    const int blockEnd = frameLength - 2;  // checksum and stop byte
    switch (header.kind) {
        case DataHeaderKind::Fixed:
            break;
        case DataHeaderKind::None:
            header.recordsStart = afterCi;
            break;
        case DataHeaderKind::Short: {
            header.accessNumber = static_cast<std::uint8_t>(at(afterCi) < 0 ? 0 : at(afterCi));
            header.status = static_cast<std::uint8_t>(at(afterCi + 1) < 0 ? 0 : at(afterCi + 1));
            const int low = at(afterCi + 2);
            const int high = at(afterCi + 3);
            header.configuration = static_cast<std::uint16_t>((low < 0 ? 0 : low) | ((high < 0 ? 0 : high) << 8));
            // Bits 8-12: the encryption mode, 0 for none.
            header.encrypted = ((header.configuration >> 8) & 0x1F) != 0;
            header.recordsStart = header.encrypted ? blockEnd : shortRecordsStart;
            break;
        }
        case DataHeaderKind::ApplicationError:
            header.errorCode = afterCi < blockEnd ? at(afterCi) : 0;
            header.recordsStart = blockEnd;
            break;
        case DataHeaderKind::AlarmStatus:
            header.alarmStatus = afterCi < blockEnd ? at(afterCi) : -1;
            header.recordsStart = blockEnd;
            break;
        case DataHeaderKind::FixedStructure:
            // Identification (4), access number, status, medium and units
            // (2), then the two counters the split takes as records.
            header.accessNumber = static_cast<std::uint8_t>(at(afterCi + 4) < 0 ? 0 : at(afterCi + 4));
            header.status = static_cast<std::uint8_t>(at(afterCi + 5) < 0 ? 0 : at(afterCi + 5));
            header.recordsStart = afterCi + 8;
            fixedStructureIdentification(frame, frameLength, header.identification);
            header.medium = fixedStructureMedium(frame, frameLength);
            break;
    }
    if (header.recordsStart < 0) header.recordsStart = 0;
    return header;
}

int minimumDataL(int ci) {
    const CiRow* row = ciRow(ci);
    return row ? row->minimumL : -1;
}

const char* applicationErrorMeaning(int code) {
    if (code >= 0 && code < static_cast<int>(sizeof errorMeanings / sizeof errorMeanings[0]))
        return errorMeanings[code];
    return "reserved";
}
