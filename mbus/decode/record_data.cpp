#include "mbus/decode/record_data.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "mbus/decode/fixed_structure.h"
#include "mbus/decode/record_bytes.h"
#include "mbus/decode/record_numbers.h"
#include "mbus/decode/record_parser.h"
#include "mbus/decode/record_value.h"
#include "mbus/decode/value_meaning.h"
#include "mbus/decode/vif_table.h"

namespace {

constexpr int longestFrame = 261;  // L = 255
constexpr int maxDigits = static_cast<int>(sizeof(DecimalNumber::digits));
constexpr int durationSeconds[4] = {1, 60, 3600, 86400};

// Digits are built least significant first in `scratch`, then turned round.
struct DigitBuilder {
    std::uint8_t scratch[maxDigits] = {};
    int count = 1;  // the number 0

    // number = number * factor + addend
    bool multiplyAdd(std::uint32_t factor, std::uint32_t addend) {
        std::uint64_t carry = addend;
        for (int i = 0; i < count; ++i) {
            std::uint64_t v = static_cast<std::uint64_t>(scratch[i]) * factor + carry;
            scratch[i] = static_cast<std::uint8_t>(v % 10);
            carry = v / 10;
        }
        while (carry > 0) {
            if (count == maxDigits) return false;
            scratch[count++] = static_cast<std::uint8_t>(carry % 10);
            carry /= 10;
        }
        return true;
    }

    void store(DecimalNumber& number) const {
        int top = count;
        while (top > 1 && scratch[top - 1] == 0) --top;
        number.digitCount = static_cast<std::uint8_t>(top);
        for (int i = 0; i < top; ++i) number.digits[i] = static_cast<char>('0' + scratch[top - 1 - i]);
        if (top == 1 && scratch[0] == 0) number.negative = false;
    }
};

std::uint8_t fieldByte(const std::uint8_t* frame, int frameLength, const RecordSpan& span, int i) {
    int b = dataByte(frame, frameLength, span, i);
    return b < 0 ? 0 : static_cast<std::uint8_t>(b);
}

// An unsigned little-endian number of `count` bytes from data byte `first`.
void binaryNumber(const std::uint8_t* frame, int frameLength, const RecordSpan& span, int first, int count,
                  DecimalNumber& number) {
    DigitBuilder digits;
    for (int i = first + count - 1; i >= first; --i) digits.multiplyAdd(256, fieldByte(frame, frameLength, span, i));
    digits.store(number);
}

void integerNumber(long long value, DecimalNumber& number) {
    number.negative = value < 0;
    unsigned long long magnitude = number.negative ? 0ULL - static_cast<unsigned long long>(value) : value;
    char reversed[20];
    int count = 0;
    do {
        reversed[count++] = static_cast<char>('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude > 0);
    for (int i = 0; i < count; ++i) number.digits[i] = reversed[count - 1 - i];
    number.digitCount = static_cast<std::uint8_t>(count);
}

// BCD digits from the last byte to the first. A top nibble F on the last
// byte is the sign of a negative number; any other nibble above 9 makes the
// field no number.
bool bcdNumber(const std::uint8_t* frame, int frameLength, const RecordSpan& span, int first, int count,
               DecimalNumber& number) {
    if (count > maxDigits / 2) return false;
    int n = 0;
    for (int i = first + count - 1; i >= first; --i) {
        const std::uint8_t b = fieldByte(frame, frameLength, span, i);
        int high = b >> 4;
        const int low = b & 0x0F;
        if (i == first + count - 1 && high == 0xF) {
            number.negative = true;
            high = 0;
        }
        if (high > 9 || low > 9) return false;
        // Leading zeros are left out as they come.
        if (n > 0 || high > 0) number.digits[n++] = static_cast<char>('0' + high);
        if (n > 0 || low > 0) number.digits[n++] = static_cast<char>('0' + low);
    }
    if (n == 0) {
        number.digits[n++] = '0';
        number.negative = false;
    }
    number.digitCount = static_cast<std::uint8_t>(n);
    return true;
}

// A real as its shortest exact-enough decimal: nine significant digits ("%.8e")
// identify every single-precision value.
bool realNumber(float real, DecimalNumber& number) {
    if (!std::isfinite(real)) return false;
    char text[40];
    std::snprintf(text, sizeof text, "%.8e", static_cast<double>(real));
    DigitBuilder digits;
    const char* p = text;
    number.negative = *p == '-';
    if (*p == '-' || *p == '+') ++p;
    int fraction = 0;
    bool afterPoint = false;
    for (; *p && *p != 'e'; ++p) {
        if (*p == '.') {
            afterPoint = true;
            continue;
        }
        digits.multiplyAdd(10, static_cast<std::uint32_t>(*p - '0'));
        if (afterPoint) ++fraction;
    }
    const int exponent = *p == 'e' ? std::atoi(p + 1) : 0;
    digits.store(number);
    // The zeros that fill the nine digits are no resolution of the meter's:
    // 70.5 is 705 tenths, not 705000000 hundred-millionths.
    int trailing = 0;
    while (number.digitCount - trailing > 1 && number.digits[number.digitCount - 1 - trailing] == '0') ++trailing;
    number.digitCount = static_cast<std::uint8_t>(number.digitCount - trailing);
    number.exponent = static_cast<std::int16_t>(exponent - fraction + trailing);
    return true;
}

// The value of the data field as a number, before any unit factor.
bool fieldNumber(const std::uint8_t* frame, int frameLength, const RecordSpan& span, int coding,
                 DecimalNumber& number) {
    auto little = [&](int count) {
        unsigned long long v = 0;
        for (int i = count - 1; i >= 0; --i) v = (v << 8) | fieldByte(frame, frameLength, span, i);
        return v;
    };
    switch (coding) {
        case 0x1:
            integerNumber(static_cast<std::int8_t>(little(1)), number);
            return true;
        case 0x2:
            integerNumber(static_cast<std::int16_t>(little(2)), number);
            return true;
        case 0x3:
            integerNumber(signExtended(little(3), 3), number);
            return true;
        case 0x6:
            integerNumber(signExtended(little(6), 6), number);
            return true;
        case 0x7:
            integerNumber(signExtended(little(8), 8), number);
            return true;
        case 0x4:
            integerNumber(static_cast<std::int32_t>(little(4)), number);
            return true;
        case 0x5: {
            auto bits = static_cast<std::uint32_t>(little(4));
            float real;
            std::memcpy(&real, &bits, sizeof real);
            return realNumber(real, number);
        }
        case 0x9:
        case 0xA:
        case 0xB:
        case 0xC:
        case 0xE:
            return bcdNumber(frame, frameLength, span, 0, span.dataLen, number);
        case 0xD: {
            const int lvar = dataByte(frame, frameLength, span, 0);
            const int present = span.dataLen - 1;
            if (lvar < 0xC0 || present < 0) return false;  // text
            if (lvar < 0xD0) return bcdNumber(frame, frameLength, span, 1, present, number);
            if (lvar < 0xE0) {
                if (!bcdNumber(frame, frameLength, span, 1, present, number)) return false;
                number.negative = !(number.digitCount == 1 && number.digits[0] == '0');
                return true;
            }
            if (lvar < 0xF0) {
                // A binary integer of up to eight bytes; a longer one is no
                // number this decoder can hold as the meter means it.
                if (present > 8) return false;
                unsigned long long v = 0;
                for (int i = present; i >= 1; --i) v = (v << 8) | fieldByte(frame, frameLength, span, i);
                integerNumber(present == 0 ? 0 : signExtended(v, present), number);
                return true;
            }
            if (lvar <= 0xFA) {
                binaryNumber(frame, frameLength, span, 1, present, number);
                return true;
            }
            return false;  // FB-FF are reserved: the bytes mean nothing known
        }
        default:
            return false;  // no data, selection for readout
    }
}

bool isZero(const DecimalNumber& number) { return number.digitCount == 1 && number.digits[0] == '0'; }

// number = number * factor
void multiply(DecimalNumber& number, std::uint32_t factor) {
    DigitBuilder digits;
    for (int i = 0; i < number.digitCount; ++i)
        digits.multiplyAdd(10, static_cast<std::uint32_t>(number.digits[i] - '0'));
    digits.multiplyAdd(factor, 0);
    const bool negative = number.negative;
    digits.store(number);
    number.negative = negative && !isZero(number);
}

// a = a + b, exact. Left as it is where the sum would not fit the digits.
void add(DecimalNumber& a, const DecimalNumber& b) {
    const int low = a.exponent < b.exponent ? a.exponent : b.exponent;
    const int shiftA = a.exponent - low;
    const int shiftB = b.exponent - low;
    const int lengthA = a.digitCount + shiftA;
    const int lengthB = b.digitCount + shiftB;
    if (lengthA + 1 > maxDigits || lengthB + 1 > maxDigits) return;
    // Magnitudes least significant digit first.
    std::uint8_t x[maxDigits + 1] = {};
    std::uint8_t y[maxDigits + 1] = {};
    for (int i = 0; i < a.digitCount; ++i)
        x[shiftA + a.digitCount - 1 - i] = static_cast<std::uint8_t>(a.digits[i] - '0');
    for (int i = 0; i < b.digitCount; ++i)
        y[shiftB + b.digitCount - 1 - i] = static_cast<std::uint8_t>(b.digits[i] - '0');
    const int length = (lengthA > lengthB ? lengthA : lengthB) + 1;
    bool negative = a.negative;
    if (a.negative == b.negative) {
        int carry = 0;
        for (int i = 0; i < length; ++i) {
            const int v = x[i] + y[i] + carry;
            x[i] = static_cast<std::uint8_t>(v % 10);
            carry = v / 10;
        }
    } else {
        int order = 0;  // |a| compared with |b|
        for (int i = length - 1; i >= 0 && order == 0; --i) order = x[i] < y[i] ? -1 : x[i] > y[i] ? 1 : 0;
        const std::uint8_t* big = order >= 0 ? x : y;
        const std::uint8_t* small = order >= 0 ? y : x;
        std::uint8_t out[maxDigits + 1] = {};
        int borrow = 0;
        for (int i = 0; i < length; ++i) {
            int v = big[i] - small[i] - borrow;
            borrow = v < 0;
            out[i] = static_cast<std::uint8_t>(v + (borrow ? 10 : 0));
        }
        std::memcpy(x, out, sizeof out);
        if (order < 0) negative = b.negative;
    }
    int top = length;
    while (top > 1 && x[top - 1] == 0) --top;
    a.digitCount = static_cast<std::uint8_t>(top);
    for (int i = 0; i < top; ++i) a.digits[i] = static_cast<char>('0' + x[top - 1 - i]);
    a.exponent = static_cast<std::int16_t>(low);
    a.negative = negative && !isZero(a);
}

void setBaseUnit(RecordData& data, const char* unit) {
    std::size_t length = std::strlen(unit);
    if (length >= sizeof data.baseUnit) length = sizeof data.baseUnit - 1;
    std::memcpy(data.baseUnit, unit, length);
    data.baseUnit[length] = '\0';
}

// What a VIFE 20-38 adds to the unit of the number: "per hour" makes m3
// into m3/h, "multiplied by sec" W into W*s.
constexpr const char* perUnitTexts[0x39 - 0x20] = {
    "/s",
    "/min",
    "/h",
    "/d",
    "/week",
    "/month",
    "/year",
    "/revolution",
    "/input pulse",
    "/input pulse",
    "/output pulse",
    "/output pulse",
    "/l",
    "/m3",
    "/kg",
    "/K",
    "/kWh",
    "/GJ",
    "/kW",
    "/(K*l)",
    "/V",
    "/A",
    "*s",
    "*s/V",
    "*s/A",
};

void appendPerUnits(const ValueMeaning& meaning, RecordData& data) {
    std::size_t length = std::strlen(data.baseUnit);
    for (int i = 0; i < meaning.perCount; ++i) {
        const char* text = perUnitTexts[meaning.perCodes[i] - 0x20];
        const std::size_t add = std::strlen(text);
        if (length + add >= sizeof data.baseUnit) break;
        std::memcpy(data.baseUnit + length, text, add + 1);
        length += add;
    }
}

// One unit of the record's VIF in base units: 10^shift x factor.
struct UnitSize {
    int shift = 0;
    std::uint32_t factor = 1;
};

// The value times the unit factor of the record's VIF row; returns the size
// of one VIF unit for the additive corrections.
UnitSize applyUnit(const VifRow* row, int code, RecordData& data) {
    data.baseUnit[0] = '\0';
    UnitSize size;
    if (!row) return size;
    setBaseUnit(data, row->baseUnit);
    code &= 0x7F;
    int exponent = row->baseShift;
    switch (row->unitForm) {
        case UnitForm::Scale:
            exponent += (code & row->mask) - row->offset;
            break;
        case UnitForm::Factor:
            exponent += (code & row->mask) + row->offset;
            size.shift = row->baseShift;
            break;
        case UnitForm::Duration:
            data.durationStep = static_cast<DurationStep>(code & 3);
            multiply(data.number, static_cast<std::uint32_t>(durationSeconds[code & 3]));
            size.factor = static_cast<std::uint32_t>(durationSeconds[code & 3]);
            break;
        case UnitForm::Empty:
        case UnitForm::Fixed:
            break;
    }
    data.number.exponent = static_cast<std::int16_t>(data.number.exponent + exponent);
    return size;
}

// A duration VIFE or FD row: the count in seconds, months or years.
void applyDuration(DurationStep step, RecordData& data, UnitSize& size) {
    constexpr std::uint32_t seconds[4] = {1, 60, 3600, 86400};
    const int index = static_cast<int>(step);
    data.durationStep = step;
    if (index < 4) {
        multiply(data.number, seconds[index]);
        size.factor = seconds[index];
        setBaseUnit(data, "s");
    } else {
        setBaseUnit(data, step == DurationStep::Month ? "month" : "year");
    }
}

// The sum of the additive correction constants, each 10^exponent of one
// unit of the VIF, in the base unit.
void offsetOf(const ValueMeaning& meaning, const UnitSize& size, RecordData& data) {
    if (meaning.additiveCount == 0) return;
    DecimalNumber& sum = data.offset;
    sum.digitCount = 1;
    sum.digits[0] = '0';
    for (int i = 0; i < meaning.additiveCount; ++i) {
        DecimalNumber constant{};
        constant.digitCount = 1;
        constant.digits[0] = '1';
        multiply(constant, size.factor);
        constant.exponent = static_cast<std::int16_t>(meaning.additiveExponents[i] + size.shift);
        add(sum, constant);
    }
    data.hasOffset = true;
}

// Date and time types by the data field's length: G (2 bytes, date), J (3,
// time of day), F (4, date and time), I (6, date and time with seconds).
bool fillTime(const std::uint8_t* frame, int frameLength, const RecordSpan& span, int coding, RecordData& data) {
    auto b = [&](int i) { return static_cast<int>(fieldByte(frame, frameLength, span, i)); };
    RecordTime& t = data.time;
    int year = 0;
    int hundredYears = 0;  // type F: 0 leaves the year as 2000 + year, else 1900 + 100 x hundredYears
    switch (coding) {
        case 0x2:
            t.day = static_cast<std::uint8_t>(b(0) & 0x1F);
            t.month = static_cast<std::uint8_t>(b(1) & 0x0F);
            year = ((b(1) & 0xF0) >> 1) | (b(0) >> 5);
            t.hasDate = true;
            break;
        case 0x3:
            t.second = static_cast<std::uint8_t>(b(0) & 0x3F);
            t.minute = static_cast<std::uint8_t>(b(1) & 0x3F);
            t.hour = static_cast<std::uint8_t>(b(2) & 0x1F);
            t.hasClock = t.hasSeconds = true;
            break;
        case 0x4:
            t.minute = static_cast<std::uint8_t>(b(0) & 0x3F);
            t.invalid = (b(0) & 0x80) != 0;
            t.hour = static_cast<std::uint8_t>(b(1) & 0x1F);
            hundredYears = (b(1) >> 5) & 3;
            t.day = static_cast<std::uint8_t>(b(2) & 0x1F);
            t.month = static_cast<std::uint8_t>(b(3) & 0x0F);
            year = ((b(3) & 0xF0) >> 1) | (b(2) >> 5);
            t.hasDate = t.hasClock = true;
            break;
        case 0x6:
            t.second = static_cast<std::uint8_t>(b(0) & 0x3F);
            t.minute = static_cast<std::uint8_t>(b(1) & 0x3F);
            t.invalid = (b(1) & 0x80) != 0;
            t.hour = static_cast<std::uint8_t>(b(2) & 0x1F);
            t.day = static_cast<std::uint8_t>(b(3) & 0x1F);
            t.month = static_cast<std::uint8_t>(b(4) & 0x0F);
            year = ((b(4) & 0xF0) >> 1) | (b(3) >> 5);
            t.hasDate = t.hasClock = t.hasSeconds = true;
            break;
        default:
            return false;
    }
    t.year = static_cast<std::uint16_t>(hundredYears == 0 ? 2000 + year : 1900 + 100 * hundredYears + year);
    const bool dateInRange = !t.hasDate || (year <= 99 && t.month >= 1 && t.month <= 12 && t.day >= 1);
    t.inRange = dateInRange && t.hour <= 23 && t.minute <= 59 && t.second <= 59;
    data.hasTime = true;
    return true;
}

// A counter of the fixed data structure.
void fixedStructureData(const std::uint8_t* frame, int frameLength, const RecordSpan& span, RecordData& data) {
    data.isRecord = true;
    data.fault = span.fault;
    data.function = RecordFunction::Actual;
    const FixedCounter counter = fixedCounter(frame, frameLength, span);
    data.storage = counter.historic ? 1 : 0;
    data.quantityTable = QuantityTable::FixedStructure;
    data.quantityCode = static_cast<std::uint8_t>(counter.unitCode);
    if (data.fault != RecordFault::None || !counter.hasNumber) return;
    std::memcpy(data.number.digits, counter.digits, static_cast<std::size_t>(counter.digitCount));
    data.number.digitCount = static_cast<std::uint8_t>(counter.digitCount);
    data.number.exponent = static_cast<std::int16_t>(counter.exponent);
    data.hasNumber = true;
    setBaseUnit(data, counter.baseUnit);
}

// Clears the fields every record sets or leaves meaning nothing; the digits
// of number and offset beyond their digitCount and the time of a record
// without one are never read.
void clearRecordData(RecordData& data) {
    data.isRecord = false;
    data.fault = RecordFault::None;
    data.function = RecordFunction::Actual;
    data.storage = data.tariff = data.subunit = 0;
    data.hasNumber = false;
    data.number.negative = false;
    data.number.digitCount = 0;
    data.number.exponent = 0;
    data.baseUnit[0] = '\0';
    data.hasOffset = false;
    data.offset.negative = false;
    data.offset.digitCount = 0;
    data.offset.exponent = 0;
    data.manufacturerExtensions = false;
    data.hasTime = false;
    data.time = RecordTime{};
    data.quantityTable = QuantityTable::None;
    data.quantityCode = 0;
    data.qualifyingVife = 0;
    data.durationStep = DurationStep::Second;
}

// The table and code that name the quantity of a record with the VIF `vif`.
void nameQuantity(const std::uint8_t* frame, int frameLength, const RecordSpan& span, int vif, RecordData& data) {
    data.quantityCode = static_cast<std::uint8_t>(vif & 0x7F);
    if (vif == 0x7C || vif == 0xFC) {
        data.quantityTable = QuantityTable::PlainText;
    } else if (vif == 0x7F || vif == 0xFF) {
        data.quantityTable = QuantityTable::Manufacturer;
    } else if (vif == 0xFB || vif == 0xFD) {
        const int code = vifPartByte(frame, frameLength, span, 1);
        if (code < 0) return;  // FB or FD at the end of the record: no code to name
        data.quantityTable = vif == 0xFB ? QuantityTable::Fb : QuantityTable::Fd;
        data.quantityCode = static_cast<std::uint8_t>(code & 0x7F);
    } else if (vif >= 0) {
        data.quantityTable = QuantityTable::Primary;
    }
}

}  // namespace

void recordData(int index, const RecordSpanList& list, const std::uint8_t* frame, int frameLength, RecordData& data) {
    clearRecordData(data);
    if (index < 0 || index >= list.count || !frame) return;
    if (frameLength > longestFrame) frameLength = longestFrame;
    const RecordSpan& span = list.spans[index];
    if (isFixedStructureSpan(span)) {
        fixedStructureData(frame, frameLength, span, data);
        return;
    }
    const int dif = difByte(frame, frameLength, span);
    if (dif < 0) return;
    if ((dif & 0x0F) == 0x0F) {
        data.quantityTable = QuantityTable::SpecialFunction;
        data.quantityCode = static_cast<std::uint8_t>(dif & 0x7F);
        return;
    }

    data.isRecord = true;
    const RecordNumbers numbers = recordNumbers(frame, frameLength, span);
    data.function = static_cast<RecordFunction>(numbers.function);
    data.storage = numbers.storage;
    data.tariff = numbers.tariff;
    data.subunit = numbers.device;
    data.fault = span.fault;
    const int vif = vifPartByte(frame, frameLength, span, 0);
    nameQuantity(frame, frameLength, span, vif, data);
    if (data.fault != RecordFault::None) return;  // bytes of no whole record: no number

    const int coding = dif & 0x0F;
    if (vif == 0x7F || vif == 0xFF) {
        // Manufacturer-specific: the number as the DIF codes it, in no unit.
        data.hasNumber = fieldNumber(frame, frameLength, span, coding, data.number);
        return;
    }
    // The device's own reading of VIFE 7A is looked up only where one is.
    ValueMeaning meaning = valueMeaning(frame, frameLength, span);
    if (meaning.tenthsVifes > 0 && deviceRuleOf(frame, frameLength) == DeviceRule::TenthsVife)
        meaning = valueMeaning(frame, frameLength, span, DeviceRule::TenthsVife);
    data.manufacturerExtensions = meaning.manufacturerExtensions;
    data.qualifyingVife = meaning.qualifyingVife;
    if (meaning.kind == ValueKind::Time) {
        fillTime(frame, frameLength, span, coding, data);
        return;  // a time on a coding no time type has: neither time nor number
    }
    if (!fieldNumber(frame, frameLength, span, coding, data.number)) return;
    data.hasNumber = true;
    UnitSize size;
    if (meaning.kind == ValueKind::Duration) {
        applyDuration(meaning.step, data, size);
    } else if (meaning.kind != ValueKind::Count) {
        const int code = vif == 0xFB || vif == 0xFD ? vifPartByte(frame, frameLength, span, 1) : vif;
        size = applyUnit(recordVifRow(frame, frameLength, span), code, data);
    }
    data.number.exponent = static_cast<std::int16_t>(data.number.exponent + meaning.multiplyExponent);
    // A duration or count made by a VIFE is no longer a quantity per
    // anything; a plain-text unit is the text in the description, not made
    // here.
    if (meaning.kind == ValueKind::Plain && vif != 0x7C && vif != 0xFC) appendPerUnits(meaning, data);
    offsetOf(meaning, size, data);
}

void addDecimal(DecimalNumber& a, const DecimalNumber& b) { add(a, b); }

int formatDecimal(const DecimalNumber& number, char* text, int capacity) {
    // Digits and point in a buffer wide enough for every exponent a record
    // can reach (the digits plus at most 30 places either way).
    char out[sizeof(number.digits) + 64];
    int n = 0;
    const int count = number.digitCount > 0 ? number.digitCount : 1;
    const char* digits = number.digitCount > 0 ? number.digits : "0";
    const int exponent = number.exponent;
    const bool zero = count == 1 && digits[0] == '0';
    if (number.negative && !zero) out[n++] = '-';
    if (zero) {
        out[n++] = '0';
    } else if (exponent >= 0) {
        for (int i = 0; i < count; ++i) out[n++] = digits[i];
        for (int i = 0; i < exponent && n < static_cast<int>(sizeof out) - 1; ++i) out[n++] = '0';
    } else {
        const int point = count + exponent;  // digits before the point
        if (point <= 0) {
            out[n++] = '0';
            out[n++] = '.';
            for (int i = 0; i < -point && n < static_cast<int>(sizeof out) - 2; ++i) out[n++] = '0';
            for (int i = 0; i < count && n < static_cast<int>(sizeof out) - 1; ++i) out[n++] = digits[i];
        } else {
            for (int i = 0; i < point; ++i) out[n++] = digits[i];
            out[n++] = '.';
            for (int i = point; i < count; ++i) out[n++] = digits[i];
        }
        while (out[n - 1] == '0') --n;
        if (out[n - 1] == '.') --n;
    }
    if (n > capacity - 1) n = capacity - 1;
    std::memcpy(text, out, static_cast<std::size_t>(n));
    text[n] = '\0';
    return n;
}

int formatIsoTime(const RecordTime& time, char (&text)[32]) {
    int n = 0;
    auto digits = [&](unsigned value, int count) {
        for (int i = count - 1; i >= 0; --i) {
            text[n + i] = static_cast<char>('0' + value % 10);
            value /= 10;
        }
        n += count;
    };
    if (time.hasDate) {
        digits(time.year, 4);
        text[n++] = '-';
        digits(time.month, 2);
        text[n++] = '-';
        digits(time.day, 2);
        if (time.hasClock) text[n++] = 'T';
    }
    if (time.hasClock) {
        digits(time.hour, 2);
        text[n++] = ':';
        digits(time.minute, 2);
        if (time.hasSeconds) {
            text[n++] = ':';
            digits(time.second, 2);
        }
    }
    text[n] = '\0';
    return n;
}

const char* recordFaultText(RecordFault fault) {
    switch (fault) {
        case RecordFault::None:
            return "";
        case RecordFault::PastData:
            return "record runs into the checksum";
        case RecordFault::TooManyDifes:
            return "more than 10 DIFEs";
        case RecordFault::TooManyVifes:
            return "more than 10 VIFEs";
    }
    return "";
}
