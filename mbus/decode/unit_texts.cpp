/*
 * Builds a record's unit text by choosing a table row and writing that row's factor and unit name.
 * formatUnit finds the row and the code, unitFromRow picks the way of writing by the row's
 * unitForm, and formatUnit then replaces the result if a VIFE 60-67 turns the value into a
 * duration. No state is kept between calls.
 */
#include "mbus/decode/unit_texts.h"

#include <cstring>

#include "mbus/core/fixed_text.h"
#include "mbus/decode/record_bytes.h"
#include "mbus/decode/record_value.h"
#include "mbus/decode/text_append.h"
#include "mbus/decode/value_meaning.h"
#include "mbus/decode/vif_descriptions.h"
#include "mbus/decode/vif_table.h"

namespace {

using enum UnitForm;

void unitFromRow(const VifRow* row, int code, char (&unit)[255]) {
    unit[0] = '\0';
    if (!row) return;
    // Drops the extension bit. A missing byte (-1) has a null row and has already returned above.
    code &= 0x7F;
    switch (row->unitForm) {
        case Empty:
            return;
        case Fixed:
            copyText(unit, row->unitText);
            return;
        case Scale:
            formatScale(code & row->mask, row->offset, row->unitText, unit);
            return;
        case Duration:
            copyText(unit, durationUnit(code & 3));
            return;
        case Factor:
            // Code 10 after FB has mask 1, offset 2 and width 4: exponent 2 gives " 100", then "
            // m3" follows.
            formatFactor(unit, sizeof unit, (code & row->mask) + row->offset, row->width, row->decimals);
            appendText(unit, row->unitText);
            return;
    }
}

}  // namespace

void formatFactor(char* target, int capacity, int exponent, int width, int decimals) {
    // The digits "%*.*f" prints for an exact power of ten, written directly.
    if (exponent < -decimals) decimals = -exponent;
    char digits[80];
    int n = 0;
    const int limit = static_cast<int>(sizeof digits) - 1;
    if (exponent >= 0) {
        digits[n++] = '1';
        for (int i = 0; i < exponent && n < limit; ++i) digits[n++] = '0';
        if (decimals > 0 && n < limit) digits[n++] = '.';
        for (int i = 0; i < decimals && n < limit; ++i) digits[n++] = '0';
    } else {
        digits[n++] = '0';
        digits[n++] = '.';
        for (int i = 1; i < -exponent && n < limit; ++i) digits[n++] = '0';
        if (n < limit) digits[n++] = '1';
        for (int i = -exponent; i < decimals && n < limit; ++i) digits[n++] = '0';
    }
    int pad = width > n ? width - n : 0;
    int written = 0;
    // Padding and digits share one count, so together they stop one short of the capacity and
    // leave room for the zero.
    for (; written < pad && written < capacity - 1; ++written) target[written] = ' ';
    for (int i = 0; i < n && written < capacity - 1; ++i) target[written++] = digits[i];
    if (capacity > 0) target[written] = '\0';
}

void formatScale(int n, int offset, const char* name, char (&text)[255]) {
    int exponent = n - offset;
    text[0] = '\0';
    if (exponent < 0) {
        // The factor with its trailing zeros removed: 10^-3 gives "0.001".
        constexpr const char* factors[7] = {"", "0.1 ", "0.01 ", "0.001 ", "0.0001 ", "0.00001 ", "0.000001 "};
        if (exponent >= -6) {
            copyText(text, factors[-exponent]);
        } else {
            // Code 48 (offset 9) has exponent -9 and gets nine decimals. The space must come after
            // the trimming, which stops at the first character that is not '0'.
            formatFactor(text, sizeof text, exponent, 0, 6);
            std::size_t length = std::strlen(text);
            while (length > 0 && text[length - 1] == '0') text[--length] = '\0';
            appendText(text, " ");
        }
    } else if (exponent > 0) {
        TextCursor factor(text);
        factor.append('1');
        for (int i = 0; i < exponent; ++i) factor.append('0');
        factor.append(' ');
    }
    // Exponent 0 has written no factor: code 16 (6 - 6) gives plain "m3".
    appendText(text, name);
}

void formatUnit(const std::uint8_t* frame, int frameLength, const RecordSpan& span, char (&unit)[255]) {
    int vif = vifPartByte(frame, frameLength, span, 0);
    int code = vif == 0xFB || vif == 0xFD ? extensionCode(frame, frameLength, span) : vif;
    unitFromRow(recordVifRow(frame, frameLength, span), code, unit);
    // A VIFE 60-67 makes the value a duration in a unit of its own (where it
    // does not stand after FB, FD or a plain text, and no date VIF or VIFE
    // makes the value a date).
    if (vif == 0xFB || vif == 0xFD || vif == 0x7C || vif == 0xFC) return;
    bool durationVife = false;
    // Mask 78 ignores bit 7. The scan may also hit the code after a VIFE 7C, which valueMeaning
    // skips, so valueMeaning has the last word.
    for (int i = 1; i < span.vifCount && !durationVife; ++i)
        durationVife = (vifPartByte(frame, frameLength, span, i) & 0x78) == 0x60;
    if (!durationVife || isDateRecord(frame, frameLength, span)) return;
    // A later VIFE can still change the kind: 60 followed by 41 is a count and keeps the row's
    // unit.
    const ValueMeaning meaning = valueMeaning(frame, frameLength, span);
    if (meaning.kind == ValueKind::Duration && meaning.durationVife)
        copyText(unit, durationUnit(static_cast<int>(meaning.step)));
}
