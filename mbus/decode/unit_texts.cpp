#include "mbus/decode/unit_texts.h"

#include <cstring>

#include "mbus/core/fixed_text.h"
#include "mbus/decode/code_table.h"
#include "mbus/decode/record_bytes.h"
#include "mbus/decode/text_append.h"
#include "mbus/decode/vif_descriptions.h"

namespace {

using enum UnitForm;

// Primary VIF (bit 7 ignored): the exponent field n is code & mask, the
// factor is 10^(n - offset).
constexpr UnitRow primaryRows[] = {
    {0x00, 0x07, Scale, "Wh", 7, 3, 0, 0},     {0x08, 0x0F, Scale, "J", 7, 0, 0, 0},
    {0x10, 0x17, Scale, "m3", 7, 6, 0, 0},     {0x18, 0x1F, Scale, "kg", 7, 3, 0, 0},
    {0x20, 0x23, Duration, "", 3, 0, 0, 0},    {0x24, 0x27, Duration, "", 3, 0, 0, 0},
    {0x28, 0x2F, Scale, "W", 7, 3, 0, 0},      {0x30, 0x37, Scale, "J/h", 7, 0, 0, 0},
    {0x38, 0x3F, Scale, "m3/h", 7, 6, 0, 0},   {0x40, 0x47, Scale, "m3/min", 7, 7, 0, 0},
    {0x48, 0x4F, Scale, "m3/s", 7, 9, 0, 0},   {0x50, 0x57, Scale, "kg/h", 7, 3, 0, 0},
    {0x58, 0x5B, Scale, "grad C", 3, 3, 0, 0}, {0x5C, 0x5F, Scale, "grad C", 3, 3, 0, 0},
    {0x60, 0x63, Scale, "K", 3, 3, 0, 0},      {0x64, 0x67, Scale, "grad C", 3, 3, 0, 0},
    {0x68, 0x6B, Scale, "bar", 3, 3, 0, 0},    {0x6C, 0x6F, Empty, "", 0, 0, 0, 0},
    {0x70, 0x73, Duration, "", 3, 0, 0, 0},    {0x74, 0x77, Duration, "", 3, 0, 0, 0},
    {0x78, 0x7F, Empty, "", 0, 0, 0, 0},
};

// Codes after the VIF FB: the factor is always shown, in a fixed format.
constexpr UnitRow fbRows[] = {
    {0x00, 0x01, Factor, " MWh", 1, -1, 1, 1},
    {0x02, 0x07, Empty, "", 0, 0, 0, 0},
    {0x08, 0x09, Factor, " GJ", 1, -1, 1, 1},
    {0x0A, 0x0F, Empty, "", 0, 0, 0, 0},
    {0x10, 0x11, Factor, " m3", 1, 2, 4, 0},
    {0x12, 0x17, Empty, "", 0, 0, 0, 0},
    {0x18, 0x19, Factor, " t", 1, 2, 4, 0},
    {0x1A, 0x20, Empty, "", 0, 0, 0, 0},
    {0x21, 0x21, Fixed, "0.1 feet3", 0, 0, 0, 0},
    {0x22, 0x22, Fixed, "0.1 american gallon", 0, 0, 0, 0},
    {0x23, 0x23, Fixed, "american gallon", 0, 0, 0, 0},
    {0x24, 0x24, Fixed, "0.001 american gallon/min", 0, 0, 0, 0},
    {0x25, 0x25, Fixed, "american gallon/min", 0, 0, 0, 0},
    {0x26, 0x26, Fixed, "american gallon/h", 0, 0, 0, 0},
    {0x27, 0x27, Empty, "", 0, 0, 0, 0},
    {0x28, 0x29, Factor, " MW", 1, -1, 1, 1},
    {0x2A, 0x2F, Empty, "", 0, 0, 0, 0},
    {0x30, 0x31, Factor, " GJ/h", 1, -1, 1, 1},
    {0x32, 0x57, Empty, "", 0, 0, 0, 0},
    {0x58, 0x67, Factor, " °F", 3, -3, 1, 3},
    {0x68, 0x6F, Empty, "", 0, 0, 0, 0},
    {0x70, 0x73, Factor, " °F", 3, -3, 1, 3},
    {0x74, 0x77, Factor, " grad C", 3, -3, 1, 3},
    {0x78, 0x7F, Factor, " W", 7, -3, 5, 3},
};

// Codes after the VIF FD: the factor with six decimals ("%f").
constexpr UnitRow fdRows[] = {
    {0x00, 0x03, Factor, "", 3, -3, 0, 6},       {0x04, 0x07, Factor, "", 3, -3, 0, 6},
    {0x08, 0x1B, Empty, "", 0, 0, 0, 0},         {0x1C, 0x1C, Fixed, "Baud", 0, 0, 0, 0},
    {0x1D, 0x1D, Fixed, "BitTimes", 0, 0, 0, 0}, {0x1E, 0x3F, Empty, "", 0, 0, 0, 0},
    {0x40, 0x4F, Factor, " V", 0x0F, -9, 0, 6},  {0x50, 0x5F, Factor, " A", 0x0F, -12, 0, 6},
    {0x60, 0x7F, Empty, "", 0, 0, 0, 0},
};

double powerOfTen(int exponent) {
    double factor = 1.0;
    for (int i = 0; i < exponent; ++i) factor *= 10.0;
    for (int i = 0; i > exponent; --i) factor /= 10.0;
    return factor;
}

void unitFromTable(std::span<const UnitRow> rows, int code, char (&unit)[255]) {
    unit[0] = '\0';
    if (code < 0) return;
    code &= 0x7F;
    const UnitRow* row = findCodeRow(rows, code);
    if (!row) return;
    switch (row->form) {
        case Empty:
            return;
        case Fixed:
            copyText(unit, row->text);
            return;
        case Scale:
            formatScale(code & row->mask, row->offset, row->text, unit);
            return;
        case Duration:
            copyText(unit, durationUnit(code & 3));
            return;
        case Factor:
            formatFactor(unit, sizeof unit, (code & row->mask) + row->offset, row->width, row->decimals);
            appendText(unit, row->text);
            return;
    }
}

}  // namespace

std::span<const UnitRow> primaryUnits() { return primaryRows; }
std::span<const UnitRow> fbUnits() { return fbRows; }
std::span<const UnitRow> fdUnits() { return fdRows; }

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
    if (vif == 0xFB) {
        unitFromTable(fbRows, extensionCode(frame, frameLength, span), unit);
    } else if (vif == 0xFD) {
        unitFromTable(fdRows, extensionCode(frame, frameLength, span), unit);
    } else {
        unitFromTable(primaryRows, vif, unit);
    }
}
