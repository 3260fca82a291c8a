#include "mbus/decode/fixed_structure.h"

#include <cstring>
#include <initializer_list>

#include "mbus/core/fixed_text.h"
#include "mbus/decode/text_append.h"
#include "mbus/decode/unit_texts.h"

namespace {

// Status bits of the fixed structure: the counters' coding and whether they
// hold the values of the fixed date.
constexpr int statusBinary = 0x01;
constexpr int statusFixedDate = 0x02;

constexpr int unitSameButHistoric = 0x3E;

// The 6-bit unit codes, one row per run of codes: the unit of code `first`
// is 10^exponent base units, each further code ten times the one before.
struct FixedUnitRow {
    std::uint8_t first;
    std::uint8_t last;
    const char* description;
    const char* unitName;  // the unit text's name, after the factor
    const char* baseUnit;  // "" with hasNumber: a number without unit
    std::int8_t exponent;
    bool hasNumber;
};

constexpr FixedUnitRow fixedUnitRows[] = {
    {0x00, 0x00, "Time", "h,m,s", "", 0, false},
    {0x01, 0x01, "Date", "D,M,Y", "", 0, false},
    {0x02, 0x0A, "Energy", "Wh", "Wh", 0, true},            // Wh to 100 MWh
    {0x0B, 0x13, "Energy", "J", "J", 3, true},              // kJ to 100 GJ
    {0x14, 0x1C, "Power", "W", "W", 0, true},               // W to 100 MW
    {0x1D, 0x25, "Power", "J/h", "J/h", 3, true},           // kJ/h to 100 GJ/h
    {0x26, 0x2E, "Volume", "m3", "m3", -6, true},           // ml to 100 m3
    {0x2F, 0x37, "Volume Flow", "m3/h", "m3/h", -6, true},  // ml/h to 100 m3/h
    {0x38, 0x38, "Temperature", "grad C", "°C", -3, true},
    {0x39, 0x39, "H.C.A.", "", "", 0, true},
    {0x3A, 0x3D, "Unknown", "", "", 0, true},
    {0x3E, 0x3E, "Unknown", "", "", 0, true},  // "same but historic" on counter 1: nothing to be the same as
    {0x3F, 0x3F, "Counter", "", "", 0, true},  // without units
};

int at(const std::uint8_t* frame, int frameLength, int position) {
    return position >= 0 && position < frameLength ? frame[position] : 0;
}

bool msbFirst(const std::uint8_t* frame, int frameLength) { return at(frame, frameLength, 6) == 0x77; }

// Byte i (0 = least significant) of the multi-byte field at `position`.
int fieldByte(const std::uint8_t* frame, int frameLength, int position, int size, int i) {
    return at(frame, frameLength, msbFirst(frame, frameLength) ? position + size - 1 - i : position + i);
}

// The unit byte of counter 0 or 1 (the two bytes are one field: its low
// byte belongs to counter 1).
int unitByte(const std::uint8_t* frame, int frameLength, int counter) {
    return fieldByte(frame, frameLength, fixedStructureUnitPos, 2, counter);
}

int counterOf(const RecordSpan& span) { return span.dataPos == fixedStructureCountersPos ? 0 : 1; }

struct CounterUnit {
    const FixedUnitRow* row;
    int code;
    bool historic;  // the counter holds the value of the fixed date
};

CounterUnit counterUnit(const std::uint8_t* frame, int frameLength, const RecordSpan& span) {
    const int counter = counterOf(span);
    CounterUnit unit{};
    unit.code = unitByte(frame, frameLength, counter) & 0x3F;
    unit.historic = (at(frame, frameLength, fixedStructureStatusPos) & statusFixedDate) != 0;
    if (counter == 1 && unit.code == unitSameButHistoric) {
        unit.code = unitByte(frame, frameLength, 0) & 0x3F;
        unit.historic = true;
    }
    for (const FixedUnitRow& row : fixedUnitRows)
        if (unit.code >= row.first && unit.code <= row.last) unit.row = &row;
    return unit;
}

std::uint32_t counterBinary(const std::uint8_t* frame, int frameLength, const RecordSpan& span) {
    std::uint32_t value = 0;
    for (int i = 3; i >= 0; --i)
        value = (value << 8) | static_cast<std::uint32_t>(fieldByte(frame, frameLength, span.dataPos, 4, i));
    return value;
}

bool binaryCoded(const std::uint8_t* frame, int frameLength) {
    return (at(frame, frameLength, fixedStructureStatusPos) & statusBinary) != 0;
}

}  // namespace

bool isFixedStructureCi(int ci) { return ci == 0x73 || ci == 0x77; }

RecordSpan fixedStructureSpan(const std::uint8_t* frame, int frameLength, int counter) {
    RecordSpan span{};
    span.difPos = fixedStructureStatusPos;
    span.difCount = 0;
    span.vifPos =
        static_cast<std::uint16_t>(fixedStructureUnitPos + (msbFirst(frame, frameLength) ? 1 - counter : counter));
    span.vifCount = 1;
    span.dataPos = static_cast<std::uint16_t>(fixedStructureCountersPos + 4 * counter);
    span.dataLen = 4;
    if (span.dataPos + span.dataLen > frameLength - 2) span.fault = RecordFault::PastData;
    return span;
}

void fixedStructureIdentification(const std::uint8_t* frame, int frameLength, char (&text)[32]) {
    text[0] = '\0';
    TextCursor out(text);
    for (int i = 3; i >= 0; --i)
        out.appendHexByte(static_cast<unsigned>(fieldByte(frame, frameLength, fixedStructureIdentificationPos, 4, i)));
}

int fixedStructureMedium(const std::uint8_t* frame, int frameLength) {
    // Bits 6-7 of the low byte are the medium's bits 0-1, of the high byte its bits 2-3.
    return (unitByte(frame, frameLength, 0) >> 6) | ((unitByte(frame, frameLength, 1) >> 6) << 2);
}

void decodeFixedCounter(const std::uint8_t* frame, int frameLength, const RecordSpan& span, RecordRow& row) {
    const CounterUnit unit = counterUnit(frame, frameLength, span);
    copyText(row.description, unit.row ? unit.row->description : "Unknown");

    row.value[0] = '\0';
    TextCursor value(row.value);
    if (binaryCoded(frame, frameLength)) {
        value.appendUnsigned(counterBinary(frame, frameLength, span));
    } else {
        for (int i = 3; i >= 0; --i)
            value.appendHexByte(static_cast<unsigned>(fieldByte(frame, frameLength, span.dataPos, 4, i)));
        std::size_t length = std::strlen(row.value);
        std::size_t skip = 0;
        while (skip + 1 < length && row.value[skip] == '0') ++skip;
        std::memmove(row.value, row.value + skip, length - skip + 1);
    }

    row.unit[0] = '\0';
    if (unit.row && unit.row->unitName[0] != '\0') {
        const int exponent = unit.row->exponent + (unit.code - unit.row->first);
        formatScale(exponent, 0, unit.row->unitName, row.unit);
    }
    copyText(row.info, unit.historic ? "value actual / device 0 / tariff 0 / storage 1"
                                     : "value actual / device 0 / tariff 0 / storage 0");
}

FixedCounter fixedCounter(const std::uint8_t* frame, int frameLength, const RecordSpan& span) {
    FixedCounter counter{};
    counter.baseUnit = "";
    const CounterUnit unit = counterUnit(frame, frameLength, span);
    counter.historic = unit.historic;
    counter.unitCode = unit.code;
    if (!unit.row || !unit.row->hasNumber) return counter;
    int n = 0;
    if (binaryCoded(frame, frameLength)) {
        std::uint32_t v = counterBinary(frame, frameLength, span);
        char reversed[12];
        int count = 0;
        do {
            reversed[count++] = static_cast<char>('0' + v % 10);
            v /= 10;
        } while (v > 0);
        while (count > 0) counter.digits[n++] = reversed[--count];
    } else {
        for (int i = 3; i >= 0; --i) {
            const int b = fieldByte(frame, frameLength, span.dataPos, 4, i);
            for (int nibble : {b >> 4, b & 0x0F}) {
                if (nibble > 9) return counter;  // no BCD: no number
                if (n > 0 || nibble > 0) counter.digits[n++] = static_cast<char>('0' + nibble);
            }
        }
        if (n == 0) counter.digits[n++] = '0';
    }
    counter.digitCount = n;
    const bool zero = n == 1 && counter.digits[0] == '0';
    counter.exponent = zero ? 0 : unit.row->exponent + (unit.code - unit.row->first);
    counter.baseUnit = unit.row->baseUnit;
    counter.hasNumber = true;
    return counter;
}
