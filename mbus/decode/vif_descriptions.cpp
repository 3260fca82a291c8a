/*
 * Turns a record's VIF part into a readable description. describeVif sorts by the first byte:
 * plain text is read from the record itself, manufacturer-specific VIFs get a fixed text, and the
 * others go through their table row to describeRow. The duration names kept here also serve the
 * unit texts.
 */
#include "mbus/decode/vif_descriptions.h"

#include "mbus/core/fixed_text.h"
#include "mbus/decode/record_bytes.h"
#include "mbus/decode/text_append.h"
#include "mbus/decode/vif_table.h"

namespace {

constexpr const char* unknownText = "Unknown";

// The order is that of DurationStep from Second to Day, because formatUnit passes a step's number
// as the index.
constexpr const char* durationNames[4] = {"second", "minute", "hour", "day"};
constexpr const char* longDurationNames[4] = {"hour", "day", "month", "year"};

using enum DurationName;

void describeRow(const VifRow* row, int code, char (&description)[255]) {
    if (!row) {
        copyText(description, unknownText);
        return;
    }
    copyText(description, row->description);
    // The row's description already ends in a space: FD 26 gives "Storage Interval in " and, with
    // 26 & 3 = 2, "hour".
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
    // The bytes 03 'h' 'W' 'k' give "kWh". If the VIF part ends before 'k', two characters are
    // present and the text is "Wh".
    for (int i = length - 1; i >= 0; --i) {
        int c = vifPartByte(frame, frameLength, span, 2 + i);
        if (c <= 0) break;  // a zero byte ends the text
        appendChar(text, static_cast<char>(c));
    }
}

}  // namespace

const char* durationUnit(int nn) { return durationNames[nn & 3]; }
const char* longDurationUnit(int pp) { return longDurationNames[pp & 3]; }

// Bit 7 is left in the result, so callers mask it themselves.
int extensionCode(const std::uint8_t* frame, int frameLength, const RecordSpan& span) {
    return vifPartByte(frame, frameLength, span, 1);
}

bool describeVif(const std::uint8_t* frame, int frameLength, const RecordSpan& span, char (&description)[255]) {
    int vif = vifPartByte(frame, frameLength, span, 0);
    if (vif < 0) {
        copyText(description, unknownText);
        return false;
    }
    // The whole byte is compared: 7B without the extension bit is no FB and goes to the primary
    // table.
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
        case 0xFD:
            describeRow(recordVifRow(frame, frameLength, span), extensionCode(frame, frameLength, span), description);
            return false;
        default:
            describeRow(recordVifRow(frame, frameLength, span), vif, description);
            return false;
    }
}
