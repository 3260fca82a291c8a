#include "mbus/decode/unit_texts.h"

#include <cstring>

#include "mbus/core/fixed_text.h"
#include "mbus/decode/record_bytes.h"
#include "mbus/decode/text_append.h"
#include "mbus/decode/vif_descriptions.h"
#include "mbus/decode/vif_table.h"

namespace {

using enum UnitForm;

double powerOfTen(int exponent) {
    double factor = 1.0;
    for (int i = 0; i < exponent; ++i) factor *= 10.0;
    for (int i = 0; i > exponent; --i) factor /= 10.0;
    return factor;
}

void unitFromRow(const VifRow* row, int code, char (&unit)[255]) {
    unit[0] = '\0';
    if (!row) return;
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
            formatFactor(unit, sizeof unit, (code & row->mask) + row->offset, row->width, row->decimals);
            appendText(unit, row->unitText);
            return;
    }
}

}  // namespace

void formatFactor(char* target, int capacity, int exponent, int width, int decimals) {
    if (exponent < -decimals) decimals = -exponent;
    std::snprintf(target, static_cast<std::size_t>(capacity), "%*.*f", width, decimals, powerOfTen(exponent));
}

void formatScale(int n, int offset, const char* name, char (&text)[255]) {
    int exponent = n - offset;
    text[0] = '\0';
    if (exponent < 0) {
        // Six decimals with the trailing zeros removed: 10^-3 gives "0.001".
        formatFactor(text, sizeof text, exponent, 0, 6);
        std::size_t length = std::strlen(text);
        while (length > 0 && text[length - 1] == '0') text[--length] = '\0';
        appendText(text, " ");
    } else if (exponent > 0) {
        formatText(text, "%d ", static_cast<int>(powerOfTen(exponent)));
    }
    appendText(text, name);
}

void formatUnit(const std::uint8_t* frame, int frameLength, const RecordSpan& span, char (&unit)[255]) {
    int vif = vifPartByte(frame, frameLength, span, 0);
    int code = vif == 0xFB || vif == 0xFD ? extensionCode(frame, frameLength, span) : vif;
    unitFromRow(recordVifRow(frame, frameLength, span), code, unit);
}
