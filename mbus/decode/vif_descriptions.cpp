#include "mbus/decode/vif_descriptions.h"

#include "mbus/core/fixed_text.h"
#include "mbus/decode/code_table.h"
#include "mbus/decode/record_bytes.h"
#include "mbus/decode/text_append.h"

namespace {

constexpr const char* unknownText = "Unknown";

constexpr const char* durationNames[4] = {"second", "minute", "hour", "day"};
constexpr const char* longDurationNames[4] = {"hour", "day", "month", "year"};

using enum DurationName;

// Primary VIF (bit 7 ignored). The exponent bits are the unit's business.
// 7C (plain text) and 7F (manufacturer-specific) are decided before the lookup.
constexpr VifTextRow primaryRows[] = {
    {0x00, 0x07, "Energy", None},
    {0x08, 0x0F, "Energy", None},
    {0x10, 0x17, "Volume", None},
    {0x18, 0x1F, "Mass", None},
    {0x20, 0x23, "On Time", None},
    {0x24, 0x27, "Operating Time", None},
    {0x28, 0x2F, "Power", None},
    {0x30, 0x37, "Power", None},
    {0x38, 0x3F, "Volume Flow", None},
    {0x40, 0x47, "Volume Flow ext.", None},
    {0x48, 0x4F, "Volume Flow ext.", None},
    {0x50, 0x57, "Mass Flow", None},
    {0x58, 0x5B, "Flow Temperature", None},
    {0x5C, 0x5F, "Return Temperature", None},
    {0x60, 0x63, "Temperature-Diff.", None},
    {0x64, 0x67, "External Temperature", None},
    {0x68, 0x6B, "Pressure", None},
    {0x6C, 0x6D, "Time Point", None},
    {0x6E, 0x6E, "H.C.A.", None},
    {0x6F, 0x6F, unknownText, None},
    {0x70, 0x73, "Averaging Duration", None},
    {0x74, 0x77, "Actuality Duration", None},
    {0x78, 0x78, "Fabrication No", None},
    {0x79, 0x79, "Identification", None},
    {0x7A, 0x7A, "Bus Address", None},
    {0x7B, 0x7F, unknownText, None},
};

// Codes after the VIF FD (bit 7 ignored).
constexpr VifTextRow fdRows[] = {
    {0x00, 0x03, "Credit in EURO", None},
    {0x04, 0x07, "Debit in EURO", None},
    {0x08, 0x08, "Access Number", None},
    {0x09, 0x09, "Medium", None},
    {0x0A, 0x0A, "Manufacturer", None},
    {0x0B, 0x0B, "Identification", None},
    {0x0C, 0x0C, "Model/Version", None},
    {0x0D, 0x0D, "Hardware Version", None},
    {0x0E, 0x0E, "Firmware Version", None},
    {0x0F, 0x0F, "Software Version", None},
    {0x10, 0x10, "Customer Location", None},
    {0x11, 0x11, "Customer", None},
    {0x12, 0x12, "Access Code User", None},
    {0x13, 0x13, "Access Code Operator", None},
    {0x14, 0x14, "Access Code System Operator", None},
    {0x15, 0x15, "Access Code Developer", None},
    {0x16, 0x16, "Password", None},
    {0x17, 0x17, "Error Flags", None},
    {0x18, 0x18, "Error Mask", None},
    {0x19, 0x19, unknownText, None},
    {0x1A, 0x1A, "Digital Output (binary)", None},
    {0x1B, 0x1B, "Digital Input (binary)", None},
    {0x1C, 0x1C, "Baudrate", None},
    {0x1D, 0x1D, "Response Delay Time", None},
    {0x1E, 0x1E, "Retry", None},
    {0x1F, 0x1F, unknownText, None},
    {0x20, 0x20, "First Storage No", None},
    {0x21, 0x21, "Last Storage No", None},
    {0x22, 0x22, "Size of Storage Block", None},
    {0x23, 0x23, unknownText, None},
    {0x24, 0x27, "Storage Interval in ", Short},
    {0x28, 0x28, "Storage Interval month(s)", None},
    {0x29, 0x29, "Storage Interval year(s)", None},
    {0x2A, 0x2B, unknownText, None},
    {0x2C, 0x2F, "Duration since last readout ", Short},
    {0x30, 0x30, "Start of tariff", None},
    {0x31, 0x33, "Duration of tariff", None},
    {0x34, 0x37, "Period of tariff [sec to days]", None},
    {0x38, 0x38, "Period of tariff months", None},
    {0x39, 0x39, "Period of tariff years", None},
    {0x3A, 0x3A, "dimensionless / no VIF", None},
    {0x3B, 0x3F, unknownText, None},
    {0x40, 0x4F, "Volts", None},
    {0x50, 0x5F, "Ampere", None},
    {0x60, 0x60, "Reset Counter", None},
    {0x61, 0x61, "Cumulation Counter", None},
    {0x62, 0x62, "Control Signal", None},
    {0x63, 0x63, "Day of week", None},
    {0x64, 0x64, "Week number", None},
    {0x65, 0x65, "Time point of day change", None},
    {0x66, 0x66, "State of parameter activation", None},
    {0x67, 0x67, "Special supplier information", None},
    {0x68, 0x6B, "Duration since last cumulation ", Long},
    {0x6C, 0x6F, "Operating time battery ", Long},
    {0x70, 0x70, "Date and time of battery change", None},
    {0x71, 0x7F, unknownText, None},
};

// Codes after the VIF FB (bit 7 ignored).
constexpr VifTextRow fbRows[] = {
    {0x00, 0x01, "Energy", None},
    {0x02, 0x07, unknownText, None},
    {0x08, 0x09, "Energy", None},
    {0x0A, 0x0F, unknownText, None},
    {0x10, 0x11, "Volume", None},
    {0x12, 0x17, unknownText, None},
    {0x18, 0x19, "Mass", None},
    {0x1A, 0x20, unknownText, None},
    {0x21, 0x23, "Volume", None},
    {0x24, 0x26, "Volume Flow", None},
    {0x27, 0x27, unknownText, None},
    {0x28, 0x29, "Power", None},
    {0x2A, 0x2F, unknownText, None},
    {0x30, 0x31, "Power", None},
    {0x32, 0x57, unknownText, None},
    {0x58, 0x5B, "Flow Temperature", None},
    {0x5C, 0x5F, "Return Temperature", None},
    {0x60, 0x63, "Temperature-Diff.", None},
    {0x64, 0x67, "External Temperature", None},
    {0x68, 0x6F, unknownText, None},
    {0x70, 0x73, "Cold/Warm Temp.-Limit", None},
    {0x74, 0x77, "Cold/Warm Temp.-Limit", None},
    {0x78, 0x7F, "Cumul. count max. power", None},
};

void describeFromTable(std::span<const VifTextRow> rows, int code, char (&description)[255]) {
    copyText(description, unknownText);
    if (code < 0) return;
    code &= 0x7F;
    const VifTextRow* row = findCodeRow(rows, code);
    if (!row) return;
    copyText(description, row->text);
    if (row->duration == Short) appendText(description, durationUnit(code & 3));
    if (row->duration == Long) appendText(description, longDurationUnit(code & 3));
}

// Plain text after a VIF 7C/FC: a length byte, then the characters last
// first. Only the characters the VIF part really holds are shown.
void plainText(const std::uint8_t* frame, int frameLength, const RecordSpan& span, char (&text)[255]) {
    text[0] = '\0';
    int length = vifPartByte(frame, frameLength, span, 1);
    int present = span.vifCount - 2;
    if (length <= 0 || present <= 0) return;
    if (length > present) length = present;
    for (int i = length - 1; i >= 0; --i) {
        int c = vifPartByte(frame, frameLength, span, 2 + i);
        if (c <= 0) break;  // a zero byte ends the text
        appendChar(text, static_cast<char>(c));
    }
}

}  // namespace

std::span<const VifTextRow> primaryVifTexts() { return primaryRows; }
std::span<const VifTextRow> fdVifTexts() { return fdRows; }
std::span<const VifTextRow> fbVifTexts() { return fbRows; }

const char* durationUnit(int nn) { return durationNames[nn & 3]; }
const char* longDurationUnit(int pp) { return longDurationNames[pp & 3]; }

int extensionCode(const std::uint8_t* frame, int frameLength, const RecordSpan& span) {
    return vifPartByte(frame, frameLength, span, 1);
}

bool describeVif(const std::uint8_t* frame, int frameLength, const RecordSpan& span, char (&description)[255]) {
    int vif = vifPartByte(frame, frameLength, span, 0);
    if (vif < 0) {
        copyText(description, unknownText);
        return false;
    }
    switch (vif) {
        case 0x7C:
        case 0xFC:
            plainText(frame, frameLength, span, description);
            return false;
        case 0x7F:
        case 0xFF:
            copyText(description, "manufacturer-specific");
            return true;
        case 0xFB:
            describeFromTable(fbRows, extensionCode(frame, frameLength, span), description);
            return false;
        case 0xFD:
            describeFromTable(fdRows, extensionCode(frame, frameLength, span), description);
            return false;
        default:
            describeFromTable(primaryRows, vif, description);
            return false;
    }
}
