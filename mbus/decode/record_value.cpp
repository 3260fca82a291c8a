#include "mbus/decode/record_value.h"

#include <cmath>
#include <cstring>

#include "mbus/core/fixed_text.h"
#include "mbus/decode/record_bytes.h"
#include "mbus/decode/text_append.h"

namespace {

// Byte i of the data field, 0 where the field holds no such byte.
std::uint8_t fieldByte(const std::uint8_t* frame, int frameLength, const RecordSpan& span, int i) {
    int b = dataByte(frame, frameLength, span, i);
    return b < 0 ? 0 : static_cast<std::uint8_t>(b);
}

// Little-endian unsigned number of `count` bytes starting at data byte `first`.
unsigned long long littleEndian(const std::uint8_t* frame, int frameLength, const RecordSpan& span, int first,
                                int count) {
    unsigned long long number = 0;
    for (int i = count - 1; i >= 0; --i) number = (number << 8) | fieldByte(frame, frameLength, span, first + i);
    return number;
}

// Data bytes first..first+count-1 from the last to the first as hex digits.
void appendBcdDigits(const std::uint8_t* frame, int frameLength, const RecordSpan& span, int first, int count,
                     char (&value)[255]) {
    TextCursor text(value);
    for (int i = first + count - 1; i >= first; --i) text.appendHexByte(fieldByte(frame, frameLength, span, i));
}

void formatReal(float real, char (&value)[255]) {
    if (std::isnan(real)) {
        copyText(value, "nan");
    } else if (std::isinf(real)) {
        copyText(value, real < 0 ? "-inf" : "inf");
    } else {
        formatText(value, "%f", static_cast<double>(real));
    }
}

// "%02x " of the data bytes after the LVAR byte, in the order sent.
void appendByteDump(const std::uint8_t* frame, int frameLength, const RecordSpan& span, char (&value)[255]) {
    TextCursor text(value);
    for (int i = 1; i < span.dataLen; ++i) {
        const int b = dataByte(frame, frameLength, span, i);
        if (b < 0) break;
        text.appendHexByte(static_cast<unsigned>(b));
        text.append(' ');
    }
}

// Variable-length field: LVAR below C0 is text sent last character first;
// C0-CF positive BCD, D0-DF negative BCD, E0-EF a binary integer of up to
// eight bytes (a longer one as its bytes), F0-FA a long binary number shown
// as hex digits from the last byte to the first, FB-FF (reserved) the bytes
// as sent. Returns false for text and byte dumps, which keep their value
// exactly as made.
bool formatVariableLength(const std::uint8_t* frame, int frameLength, const RecordSpan& span, char (&value)[255]) {
    int lvar = dataByte(frame, frameLength, span, 0);
    int present = span.dataLen - 1;
    if (lvar < 0xC0) {
        for (int i = present; i >= 1; --i) {
            int c = dataByte(frame, frameLength, span, i);
            if (c <= 0) break;  // a zero byte ends the text
            appendChar(value, static_cast<char>(c));
        }
        return false;
    }
    if (lvar < 0xD0) {
        appendBcdDigits(frame, frameLength, span, 1, present, value);
    } else if (lvar < 0xE0) {
        copyText(value, "-");
        appendBcdDigits(frame, frameLength, span, 1, present, value);
    } else if (lvar < 0xF0) {
        if (present > 8) {
            appendByteDump(frame, frameLength, span, value);
            return false;
        }
        value[0] = '\0';
        if (present > 0)
            TextCursor(value).appendSigned(signExtended(littleEndian(frame, frameLength, span, 1, present), present));
    } else if (lvar <= 0xFA) {
        appendBcdDigits(frame, frameLength, span, 1, present, value);
    } else {
        appendByteDump(frame, frameLength, span, value);
        return false;
    }
    return true;
}

// "dd.mm.yy" as both date types show it.
void appendDayMonthYear(TextCursor& text, int day, int month, int year) {
    text.appendTwoDigits(day);
    text.append('.');
    text.appendTwoDigits(month);
    text.append('.');
    text.appendTwoDigits(year);
}

void formatDate(const std::uint8_t* frame, int frameLength, const RecordSpan& span, int coding, char (&value)[255]) {
    auto b = [&](int i) { return static_cast<int>(fieldByte(frame, frameLength, span, i)); };
    if (coding == 0x2) {
        // Type G: day, month, year.
        int day = b(0) & 0x1F;
        int month = b(1) & 0x0F;
        int year = ((b(1) & 0xF0) >> 1) | (b(0) >> 5);
        value[0] = '\0';
        TextCursor text(value);
        appendDayMonthYear(text, day, month, year);
    } else if (coding == 0x4) {
        // Type F: minute, hour, day, month, year; invalid and summer-time bits not shown.
        int minute = b(0) & 0x3F;
        int hour = b(1) & 0x1F;
        int day = b(2) & 0x1F;
        int month = b(3) & 0x0F;
        int year = ((b(3) & 0xF0) >> 1) | (b(2) >> 5);
        value[0] = '\0';
        TextCursor text(value);
        appendDayMonthYear(text, day, month, year);
        text.append(' ');
        text.appendTwoDigits(hour);
        text.append(':');
        text.appendTwoDigits(minute);
    } else {
        copyText(value, "invalid format");
    }
}

void removeLeadingZeros(char (&value)[255]) {
    std::size_t length = std::strlen(value);
    std::size_t skip = 0;
    while (skip + 1 < length && value[skip] == '0') ++skip;
    if (skip > 0) std::memmove(value, value + skip, length - skip + 1);
}

}  // namespace

bool isDateRecord(const std::uint8_t* frame, int frameLength, const RecordSpan& span) {
    int vif = vifPartByte(frame, frameLength, span, 0);
    if (vif < 0) return false;
    if ((vif & 0x7F) == 0x6C || (vif & 0x7F) == 0x6D) return true;
    if (vif == 0xFD) return vifPartByte(frame, frameLength, span, 1) == 0x30;
    if (vif == 0xFB || vif == 0x7C || vif == 0xFC) return false;
    for (int i = 1; i < span.vifCount; ++i) {
        int b = vifPartByte(frame, frameLength, span, i);
        // 68-6F: dates of the first and last; 60-67 are durations.
        if (b >= 0 && (b & 0x78) == 0x68) return true;
    }
    return false;
}

void formatValue(const std::uint8_t* frame, int frameLength, const RecordSpan& span, char (&value)[255]) {
    value[0] = '\0';
    int dif = difByte(frame, frameLength, span);
    int coding = dif < 0 ? 0 : dif & 0x0F;
    auto number = [&](int count) { return littleEndian(frame, frameLength, span, 0, count); };

    switch (coding) {
        case 0x0:
            copyText(value, " ");
            break;
        case 0x1:
            TextCursor(value).appendSigned(static_cast<std::int8_t>(number(1)));
            break;
        case 0x2:
            TextCursor(value).appendSigned(static_cast<std::int16_t>(number(2)));
            break;
        case 0x3:
            TextCursor(value).appendSigned(signExtended(number(3), 3));
            break;
        case 0x4:
            TextCursor(value).appendSigned(static_cast<std::int32_t>(number(4)));
            break;
        case 0x5: {
            auto bits = static_cast<std::uint32_t>(number(4));
            float real;
            std::memcpy(&real, &bits, sizeof real);
            formatReal(real, value);
            break;
        }
        case 0x6:
            TextCursor(value).appendSigned(signExtended(number(6), 6));
            break;
        case 0x7:
            TextCursor(value).appendSigned(signExtended(number(8), 8));
            break;
        case 0xD:
            if (!formatVariableLength(frame, frameLength, span, value)) return;
            break;
        case 0xF:
            copyText(value, "-");
            return;
        default:
            // 8, 9, A, B, C, E: BCD digits from the last byte to the first.
            appendBcdDigits(frame, frameLength, span, 0, span.dataLen, value);
            break;
    }

    if (isDateRecord(frame, frameLength, span)) formatDate(frame, frameLength, span, coding, value);
    if (value[0] == '\0') copyText(value, "0");
    removeLeadingZeros(value);
}

void formatHexDump(const std::uint8_t* frame, int frameLength, const RecordSpan& span, char (&value)[255]) {
    value[0] = '\0';
    TextCursor text(value);
    for (int i = 0; i < span.dataLen; ++i) {
        int b = dataByte(frame, frameLength, span, i);
        if (b < 0) break;
        text.appendHexByte(static_cast<unsigned>(b));
        text.append(' ');
    }
}
