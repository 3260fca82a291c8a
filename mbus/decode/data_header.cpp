/*
 * Works out from a frame's CI byte which data header follows, where the records start and whether
 * they are encrypted. readDataHeader first fills in defaults, steps over an AFL if there is one,
 * then looks the CI up in a table and fills the fields that header kind has. Positions count from
 * the start of the frame, whose last two bytes are checksum and stop byte. minimumDataL reads the
 * same table, so a new CI needs a row there and, for a new kind, a case in the switch.
 */
#include "mbus/decode/data_header.h"

#include "mbus/decode/fixed_structure.h"

namespace {

constexpr int linkCiPos = 6;
constexpr int fixedHeaderBytes = 12;  // id, manufacturer, version, medium, access, status, configuration
constexpr int shortHeaderBytes = 4;   // access number, status, configuration
constexpr int aflCi = 0x90;

struct CiRow {
    std::uint8_t ci;
    DataHeaderKind kind;
    std::uint8_t minimumL;  // C, A, CI and the header bytes
};

constexpr CiRow ciRows[] = {
    {0x72, DataHeaderKind::Fixed, 3 + 12},
    {0x78, DataHeaderKind::None, 3},
    {0x7A, DataHeaderKind::Short, 3 + 4},
    {0x70, DataHeaderKind::ApplicationError, 3},
    {0x71, DataHeaderKind::AlarmStatus, 3},
    {0x73, DataHeaderKind::FixedStructure, 3 + 16},
    {0x77, DataHeaderKind::FixedStructure, 3 + 16},
    // CI 90 carries one of the others after its AFL.L and fragmentation control.
    {0x90, DataHeaderKind::None, 3 + 3},
};

// Indexed directly by the error code, so the order is fixed: code 8 must stay the too-busy text.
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
    // These defaults are what a null or too short frame returns: a fixed header with records at 6
    // + 1 + 12 = 19, and -1 for no configuration and no alarm.
    header.kind = DataHeaderKind::Fixed;
    header.ciPos = linkCiPos;
    header.recordsStart = linkCiPos + 1 + fixedHeaderBytes;
    header.configurationPos = -1;
    header.alarmStatus = -1;
    if (!frame || frameLength <= linkCiPos) return header;
    // Outside the frame at gives -1, so a missing byte differs from a zero one; byte turns that
    // into 0 for plain fields.
    auto at = [&](int position) { return position >= 0 && position < frameLength ? frame[position] : -1; };
    auto byte = [&](int position) { return static_cast<std::uint8_t>(at(position) < 0 ? 0 : at(position)); };
    const int blockEnd = frameLength - 2;  // checksum and stop byte
    int ciPos = linkCiPos;
    if (frame[ciPos] == aflCi) {
        // AFL.L counts the AFL's bytes after itself; the next CI follows them.
        header.afl = true;
        const int aflLength = at(ciPos + 1);
        // With the first CI at 6 and an AFL.L of 15, the next CI is at 6 + 2 + 15 = 23. A missing
        // length byte counts as reaching the block end.
        ciPos = aflLength < 0 ? blockEnd : ciPos + 2 + aflLength;
        // No CI is left inside the block, so the frame is reported as CI 90 with an empty record
        // area.
        if (ciPos >= blockEnd) {
            header.ci = aflCi;
            header.kind = DataHeaderKind::None;
            header.ciPos = linkCiPos;
            header.recordsStart = blockEnd < 0 ? 0 : blockEnd;
            return header;
        }
    }
    header.ciPos = ciPos;
    header.recordsStart = ciPos + 1 + fixedHeaderBytes;
    header.ci = frame[ciPos];
    // A second CI 90 behind the AFL is not followed; like an unknown CI it keeps the fixed-header
    // defaults.
    const CiRow* row = header.ci == aflCi ? nullptr : ciRow(header.ci);
    if (!row) return header;
    header.kind = row->kind;
    const int afterCi = ciPos + 1;
    auto readConfiguration = [&](int position) {
        header.configurationPos = position;
        // Low byte first: 30 05 gives 0x0530, which means security mode 5 and 3 encrypted blocks.
        // Any mode other than 0 counts as encrypted.
        header.configuration = static_cast<std::uint16_t>(byte(position) | byte(position + 1) << 8);
        header.securityMode = static_cast<std::uint8_t>((header.configuration >> 8) & 0x1F);
        header.encryptedBlocks = static_cast<std::uint8_t>((header.configuration >> 4) & 0x0F);
        header.encrypted = header.securityMode != 0;
    };
    switch (header.kind) {
        case DataHeaderKind::Fixed:
            // The signature bytes of the long header are its configuration.
            readConfiguration(afterCi + fixedHeaderBytes - 2);
            // Starting the records at the block end leaves none to read, so ciphertext is not
            // split as records. Unencrypted, the start is not clipped and may lie past the end of
            // a short frame.
            if (header.encrypted) header.recordsStart = blockEnd;
            break;
        case DataHeaderKind::None:
            header.recordsStart = afterCi;
            break;
        case DataHeaderKind::Short:
            header.accessNumber = byte(afterCi);
            header.status = byte(afterCi + 1);
            readConfiguration(afterCi + 2);
            // With the CI at 6, access number and status are at 7 and 8, the configuration at 9
            // and 10, and plain records start at 11.
            header.recordsStart = header.encrypted ? blockEnd : afterCi + shortHeaderBytes;
            break;
        case DataHeaderKind::ApplicationError:
            // A missing code byte reads as 0, the unspecified error, whereas a missing alarm byte
            // below stays -1 because 0 is a possible status.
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
            // Its counters are read at their places after a CI at position 6.
            header.recordsStart = ciPos == linkCiPos ? afterCi + 8 : blockEnd;
            fixedStructureIdentification(frame, frameLength, header.identification);
            header.medium = fixedStructureMedium(frame, frameLength);
            break;
    }
    if (header.recordsStart < 0) header.recordsStart = 0;
    return header;
}

// Gives the smallest L field for a CI, such as 7 for 0x7A and 15 for 0x72, or -1 when the table
// lacks it. The 0x90 row serves only this lookup, since readDataHeader handles that CI itself.
int minimumDataL(int ci) {
    const CiRow* row = ciRow(ci);
    return row ? row->minimumL : -1;
}

// Codes outside the table, such as 10 or a negative one, read as reserved, so the result is never
// null.
const char* applicationErrorMeaning(int code) {
    if (code >= 0 && code < static_cast<int>(sizeof errorMeanings / sizeof errorMeanings[0]))
        return errorMeanings[code];
    return "reserved";
}
