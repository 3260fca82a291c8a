#include "mbus/decode/record_data.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "mbus/decode/record_bytes.h"
#include "mbus/decode/record_info.h"
#include "mbus/decode/record_parser.h"
#include "mbus/decode/record_value.h"
#include "mbus/decode/vif_table.h"

namespace {

constexpr int longestFrame = 255;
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
    DigitBuilder digits;
    number.negative = value < 0;
    unsigned long long magnitude = number.negative ? 0ULL - static_cast<unsigned long long>(value) : value;
    int count = 0;
    do {
        digits.scratch[count++] = static_cast<std::uint8_t>(magnitude % 10);
        magnitude /= 10;
    } while (magnitude > 0);
    digits.count = count;
    digits.store(number);
}

// BCD digits from the last byte to the first. A top nibble F on the last
// byte is the sign of a negative number; any other nibble above 9 makes the
// field no number.
bool bcdNumber(const std::uint8_t* frame, int frameLength, const RecordSpan& span, int first, int count,
               DecimalNumber& number) {
    DigitBuilder digits;
    for (int i = first + count - 1; i >= first; --i) {
        const std::uint8_t b = fieldByte(frame, frameLength, span, i);
        int high = b >> 4;
        const int low = b & 0x0F;
        if (i == first + count - 1 && high == 0xF) {
            number.negative = true;
            high = 0;
        }
        if (high > 9 || low > 9) return false;
        digits.multiplyAdd(10, static_cast<std::uint32_t>(high));
        digits.multiplyAdd(10, static_cast<std::uint32_t>(low));
    }
    digits.store(number);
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
    number.exponent = static_cast<std::int16_t>(exponent - fraction);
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
        case 0x6:
        case 0x7:
            binaryNumber(frame, frameLength, span, 0, span.dataLen, number);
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
                std::uint32_t v = 0;
                for (int i = (present < 4 ? present : 4); i >= 1; --i)
                    v = (v << 8) | fieldByte(frame, frameLength, span, i);
                integerNumber(static_cast<std::int32_t>(v), number);
                return true;
            }
            if (lvar <= 0xFA) {
                binaryNumber(frame, frameLength, span, 1, present, number);
                return true;
            }
            integerNumber(fieldByte(frame, frameLength, span, 1), number);
            return true;
        }
        default:
            return false;  // no data, selection for readout
    }
}

bool isZero(const DecimalNumber& number) { return number.digitCount == 1 && number.digits[0] == '0'; }

// The value times the unit factor of the record's VIF row.
void applyUnit(const VifRow* row, int code, RecordData& data) {
    data.baseUnit = "";
    if (!row) return;
    data.baseUnit = row->baseUnit;
    code &= 0x7F;
    int exponent = row->baseShift;
    switch (row->unitForm) {
        case UnitForm::Scale:
            exponent += (code & row->mask) - row->offset;
            break;
        case UnitForm::Factor:
            exponent += (code & row->mask) + row->offset;
            break;
        case UnitForm::Duration: {
            DigitBuilder digits;
            for (int i = 0; i < data.number.digitCount; ++i)
                digits.multiplyAdd(10, static_cast<std::uint32_t>(data.number.digits[i] - '0'));
            digits.multiplyAdd(static_cast<std::uint32_t>(durationSeconds[code & 3]), 0);
            const bool negative = data.number.negative;
            digits.store(data.number);
            data.number.negative = negative && !isZero(data.number);
            break;
        }
        case UnitForm::Empty:
        case UnitForm::Fixed:
            break;
    }
    data.number.exponent = static_cast<std::int16_t>(data.number.exponent + exponent);
}

void fillTime(const std::uint8_t* frame, int frameLength, const RecordSpan& span, int coding, RecordData& data) {
    auto b = [&](int i) { return static_cast<int>(fieldByte(frame, frameLength, span, i)); };
    RecordTime& t = data.time;
    if (coding == 0x2) {
        t.day = static_cast<std::uint8_t>(b(0) & 0x1F);
        t.month = static_cast<std::uint8_t>(b(1) & 0x0F);
        t.year = static_cast<std::uint16_t>(2000 + (((b(1) & 0xF0) >> 1) | (b(0) >> 5)));
    } else {
        t.minute = static_cast<std::uint8_t>(b(0) & 0x3F);
        t.invalid = (b(0) & 0x80) != 0;
        t.hour = static_cast<std::uint8_t>(b(1) & 0x1F);
        t.day = static_cast<std::uint8_t>(b(2) & 0x1F);
        t.month = static_cast<std::uint8_t>(b(3) & 0x0F);
        t.year = static_cast<std::uint16_t>(2000 + (((b(3) & 0xF0) >> 1) | (b(2) >> 5)));
        t.hasClock = true;
    }
    t.inRange = t.month >= 1 && t.month <= 12 && t.day >= 1 && t.hour <= 23 && t.minute <= 59;
    data.hasTime = true;
}

}  // namespace

void recordData(int index, const RecordSpanList& list, const std::uint8_t* frame, int frameLength, RecordData& data) {
    data = RecordData{};
    data.baseUnit = "";
    if (index < 0 || index >= list.count || !frame) return;
    if (frameLength > longestFrame) frameLength = longestFrame;
    const RecordSpan& span = list.spans[index];
    const int dif = difByte(frame, frameLength, span);
    if (dif < 0 || (dif & 0x0F) == 0x0F) return;

    data.isRecord = true;
    const RecordNumbers numbers = recordNumbers(frame, frameLength, span);
    data.function = static_cast<RecordFunction>(numbers.function);
    data.storage = numbers.storage;
    data.tariff = numbers.tariff;
    data.subunit = numbers.device;

    const int vif = vifPartByte(frame, frameLength, span, 0);
    if (vif == 0x7F || vif == 0xFF) return;  // manufacturer-specific: a dump
    const int coding = dif & 0x0F;
    if (coding != 0xD && isDateRecord(frame, frameLength, span)) {
        if (coding == 0x2 || coding == 0x4) fillTime(frame, frameLength, span, coding, data);
        return;
    }
    if (coding == 0xD && isDateRecord(frame, frameLength, span) && dataByte(frame, frameLength, span, 0) >= 0xC0)
        return;  // a date VIF on a variable-length number: "invalid format"
    if (!fieldNumber(frame, frameLength, span, coding, data.number)) return;
    data.hasNumber = true;
    const int code = vif == 0xFB || vif == 0xFD ? vifPartByte(frame, frameLength, span, 1) : vif;
    applyUnit(recordVifRow(frame, frameLength, span), code, data);
}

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

void formatIsoTime(const RecordTime& time, char (&text)[32]) {
    if (time.hasClock) {
        std::snprintf(text, sizeof text, "%04u-%02u-%02uT%02u:%02u", time.year, time.month, time.day, time.hour,
                      time.minute);
    } else {
        std::snprintf(text, sizeof text, "%04u-%02u-%02u", time.year, time.month, time.day);
    }
}

const char* functionName(RecordFunction function) {
    constexpr const char* names[4] = {"actual", "maximum", "minimum", "error"};
    return names[static_cast<int>(function) & 3];
}
