/*
 * Turns one VIFE code into readable text by table lookup. Each row of the table spans a range of
 * codes with a fixed text and names the kind of value, if there is one, that the code's low bits
 * add to it. describeVife strips bit 7, finds the row, copies its text and appends that value;
 * vifeTexts hands out the same table, so both work from one set of rows. The rows are constant and
 * no state is kept between calls.
 */
#include "mbus/decode/vife_texts.h"

#include "mbus/core/fixed_text.h"
#include "mbus/decode/code_table.h"
#include "mbus/decode/text_append.h"
#include "mbus/decode/unit_texts.h"
#include "mbus/decode/vif_descriptions.h"

namespace {

using enum VifeParameter;

// 0x00-0x1F: error and status codes reported by the meter; 0x20-0x7F:
// modifiers of the VIF.
constexpr VifeRow rows[] = {
    {0x00, 0x00, "Data valid.", None, 0, 0},
    {0x01, 0x01, "Error: Too many DIFEs.", None, 0, 0},
    {0x02, 0x02, "Error: Storage number not implemented.", None, 0, 0},
    {0x03, 0x03, "Error: Unit number not implemented.", None, 0, 0},
    {0x04, 0x04, "Error: Tariff number not implemented.", None, 0, 0},
    {0x05, 0x05, "Error: Function not implemented.", None, 0, 0},
    {0x06, 0x06, "Error: Data class not implemented.", None, 0, 0},
    {0x07, 0x07, "Error: Data size not implemented.", None, 0, 0},
    {0x08, 0x0A, "", None, 0, 0},
    {0x0B, 0x0B, "Error: Too many VIFEs.", None, 0, 0},
    {0x0C, 0x0C, "Error: Illegal VIF-Group.", None, 0, 0},
    {0x0D, 0x0D, "Error: Illegal VIF-Exponent.", None, 0, 0},
    {0x0E, 0x0E, "Error: VIF/DIF mismatch.", None, 0, 0},
    {0x0F, 0x0F, "Error: Unimplemented action.", None, 0, 0},
    {0x10, 0x14, "", None, 0, 0},
    {0x15, 0x15, "No data available (undefinded value).", None, 0, 0},
    {0x16, 0x16, "Data overflow.", None, 0, 0},
    {0x17, 0x17, "Data underflow.", None, 0, 0},
    {0x18, 0x18, "Data error.", None, 0, 0},
    {0x19, 0x1B, "", None, 0, 0},
    {0x1C, 0x1C, "Error: Premature end of record.", None, 0, 0},
    {0x1D, 0x1F, "", None, 0, 0},
    {0x20, 0x20, "per second", None, 0, 0},
    {0x21, 0x21, "per minute", None, 0, 0},
    {0x22, 0x22, "per hour", None, 0, 0},
    {0x23, 0x23, "per day", None, 0, 0},
    {0x24, 0x24, "per week", None, 0, 0},
    {0x25, 0x25, "per month", None, 0, 0},
    {0x26, 0x26, "per year", None, 0, 0},
    {0x27, 0x27, "per revolution/measurement", None, 0, 0},
    {0x28, 0x29, "increment per input pulse on input channel ", Channel, 0, 0},
    {0x2A, 0x2B, "increment per output pulse on output channel ", Channel, 0, 0},
    {0x2C, 0x2C, "per liter", None, 0, 0},
    {0x2D, 0x2D, "per m3", None, 0, 0},
    {0x2E, 0x2E, "per kg", None, 0, 0},
    {0x2F, 0x2F, "per K (Kelvin)", None, 0, 0},
    {0x30, 0x30, "per kWh", None, 0, 0},
    {0x31, 0x31, "per GJ", None, 0, 0},
    {0x32, 0x32, "per kW", None, 0, 0},
    {0x33, 0x33, "per Kxl (Kelvin x Liter", None, 0, 0},
    {0x34, 0x34, "per V (Volt)", None, 0, 0},
    {0x35, 0x35, "per A (Ampere)", None, 0, 0},
    {0x36, 0x36, "multiplied by sec", None, 0, 0},
    {0x37, 0x37, "multiplied by sec/V", None, 0, 0},
    {0x38, 0x38, "multiplied by sec/A", None, 0, 0},
    {0x39, 0x39, "start date of", None, 0, 0},
    {0x3A, 0x3A, "VIF contains uncorrected unit instead of corrected unit", None, 0, 0},
    {0x3B, 0x3B, "Accumulation only if positive contributions", None, 0, 0},
    {0x3C, 0x3C, "Accumulation of abs value only if negative contributions", None, 0, 0},
    {0x3D, 0x3F, "", None, 0, 0},
    {0x40, 0x40, "Lower limit value", None, 0, 0},
    {0x41, 0x41, "No of exceeds of lower limit", None, 0, 0},
    {0x42, 0x42, "Date (/time) of begin of first lower limit exceed", None, 0, 0},
    {0x43, 0x43, "Date (/time) of end of first lower limit exceed", None, 0, 0},
    {0x44, 0x45, "", None, 0, 0},
    {0x46, 0x46, "Date (/time) of begin of last lower limit exceed", None, 0, 0},
    {0x47, 0x47, "Date (/time) of end of last lower limit exceed", None, 0, 0},
    {0x48, 0x48, "Upper limit value", None, 0, 0},
    {0x49, 0x49, "No of exceeds of upper limit", None, 0, 0},
    {0x4A, 0x4A, "Date (/time) of begin of first upper limit exceed", None, 0, 0},
    {0x4B, 0x4B, "Date (/time) of end of first upper limit exceed", None, 0, 0},
    {0x4C, 0x4D, "", None, 0, 0},
    {0x4E, 0x4E, "Date (/time) of begin of last upper limit exceed", None, 0, 0},
    {0x4F, 0x4F, "Date (/time) of end of last upper limit exceed", None, 0, 0},
    {0x50, 0x53, "Duration of first lower limit exceed [sec...days] ", Duration, 0, 0},
    {0x54, 0x57, "Duration of last lower limit exceed [sec...days] ", Duration, 0, 0},
    {0x58, 0x5B, "Duration of first upper limit exceed [sec...days] ", Duration, 0, 0},
    {0x5C, 0x5F, "Duration of last upper limit exceed [sec...days] ", Duration, 0, 0},
    {0x60, 0x63, "Duration of first.. ", Duration, 0, 0},
    {0x64, 0x67, "Duration of last.. ", Duration, 0, 0},
    {0x68, 0x69, "", None, 0, 0},
    {0x6A, 0x6A, "Date (/time) of begin of first.. ", None, 0, 0},
    {0x6B, 0x6B, "Date (/time) of end of first.. ", None, 0, 0},
    {0x6C, 0x6D, "", None, 0, 0},
    {0x6E, 0x6E, "Date (/time) of begin of last.. ", None, 0, 0},
    {0x6F, 0x6F, "Date (/time) of end of last.. ", None, 0, 0},
    {0x70, 0x77, "Multiplicative correction factor: ", Factor, 7, -6},
    {0x78, 0x7B, "Additive correction constant: ", Factor, 3, -3},
    {0x7C, 0x7C, "", None, 0, 0},
    {0x7D, 0x7D, "Multiplicative correction factor: 1000", None, 0, 0},
    {0x7E, 0x7E, "future value", None, 0, 0},
    {0x7F, 0x7F, "Next VIFEs and data of this block are manufacturer specific", None, 0, 0},
};

}  // namespace

// The span points at a constant array with static storage, so it stays valid for the whole run and
// the caller has nothing to free.
std::span<const VifeRow> vifeTexts() { return rows; }

void describeVife(std::uint8_t vife, char (&text)[255]) {
    // Bit 7 only says that another VIFE follows, so it must go before the lookup: 0xA2 becomes
    // 0x22 and gives "per hour".
    int code = vife & 0x7F;
    // Makes the result an empty string before the lookup, so that the early return below leaves no
    // text of an earlier call in the buffer.
    text[0] = '\0';
    const VifeRow* row = findCodeRow(std::span<const VifeRow>(rows), code);
    // The rows cover 0x00 to 0x7F, so this return matters only once an edit of the table opens a
    // gap. Codes without a text do have a row, with "".
    if (!row) return;
    // Rows with a parameter carry their own trailing space, so the cases below append the value
    // without a separator.
    copyText(text, row->text);
    // There is no default, which lets the compiler warn when a new VifeParameter gets no case
    // here; its rows would show their text without the value.
    switch (row->parameter) {
        case None:
            break;
        case Channel:
            // Both channel ranges start at an even code, so the low bit is the channel: 0x28 gives
            // 0 and 0x29 gives 1. A range starting at an odd code would swap them.
            appendFormat(text, "%d", code & 1);
            break;
        case Duration:
            // Each duration range starts at a multiple of four and holds four codes, so the low
            // two bits count from its start: 0x56 in 0x54-0x57 gives 2.
            appendText(text, durationUnit(code & 3));
            break;
        case Factor: {
            char factor[32];
            // The masked bits plus the row's offset are the power of ten. 0x73 gives 3 - 6 = -3, a
            // factor of 0.001; 0x7A gives 2 - 3 = -1, a factor of 0.1. The smallest exponent in
            // the table is -6, which six decimals can just show.
            formatFactor(factor, sizeof factor, (code & row->mask) + row->offset, 0, 6);
            appendText(text, factor);
            break;
        }
    }
}
