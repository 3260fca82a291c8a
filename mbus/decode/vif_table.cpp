/*
 * Holds the meaning of the VIF codes in three tables and finds the row for a record. The rows are
 * written as code ranges, and rowIndex expands each table at compile time into 128 row numbers,
 * one per 7-bit code. recordVifRow chooses the table by the first VIF byte and hands the table,
 * its index and the code to indexedRow, which returns a pointer into the table. The tables and
 * indexes are constant, so lookups share no changing state and can run in any order.
 */
#include "mbus/decode/vif_table.h"

#include <array>

#include "mbus/decode/record_bytes.h"

namespace {

using enum DurationName;
using enum UnitForm;

// Stands in the rows for codes without a meaning, which keep the tables free of gaps. The
// description code writes the same word for a null row from a constant of its own; changing one of
// them alone would give two different texts.
constexpr const char* unknownText = "Unknown";

// Primary VIF. For Scale rows the factor is 10^((code & mask) - offset).
// 7C (plain text) and 7F (manufacturer-specific) are decided before the lookup.
constexpr VifRow primaryRows[] = {
    {0x00, 0x07, "Energy", None, Scale, "Wh", 7, 3, 0, 0, "Wh", 0},
    {0x08, 0x0F, "Energy", None, Scale, "J", 7, 0, 0, 0, "J", 0},
    {0x10, 0x17, "Volume", None, Scale, "m3", 7, 6, 0, 0, "m3", 0},
    {0x18, 0x1F, "Mass", None, Scale, "kg", 7, 3, 0, 0, "kg", 0},
    {0x20, 0x23, "On Time", None, Duration, "", 3, 0, 0, 0, "s", 0},
    {0x24, 0x27, "Operating Time", None, Duration, "", 3, 0, 0, 0, "s", 0},
    {0x28, 0x2F, "Power", None, Scale, "W", 7, 3, 0, 0, "W", 0},
    {0x30, 0x37, "Power", None, Scale, "J/h", 7, 0, 0, 0, "J/h", 0},
    {0x38, 0x3F, "Volume Flow", None, Scale, "m3/h", 7, 6, 0, 0, "m3/h", 0},
    {0x40, 0x47, "Volume Flow ext.", None, Scale, "m3/min", 7, 7, 0, 0, "m3/min", 0},
    {0x48, 0x4F, "Volume Flow ext.", None, Scale, "m3/s", 7, 9, 0, 0, "m3/s", 0},
    {0x50, 0x57, "Mass Flow", None, Scale, "kg/h", 7, 3, 0, 0, "kg/h", 0},
    {0x58, 0x5B, "Flow Temperature", None, Scale, "grad C", 3, 3, 0, 0, "°C", 0},
    {0x5C, 0x5F, "Return Temperature", None, Scale, "grad C", 3, 3, 0, 0, "°C", 0},
    {0x60, 0x63, "Temperature-Diff.", None, Scale, "K", 3, 3, 0, 0, "K", 0},
    {0x64, 0x67, "External Temperature", None, Scale, "grad C", 3, 3, 0, 0, "°C", 0},
    {0x68, 0x6B, "Pressure", None, Scale, "bar", 3, 3, 0, 0, "bar", 0},
    {0x6C, 0x6D, "Time Point", None, Empty, "", 0, 0, 0, 0, "", 0},
    {0x6E, 0x6E, "H.C.A.", None, Empty, "", 0, 0, 0, 0, "", 0},
    {0x6F, 0x6F, unknownText, None, Empty, "", 0, 0, 0, 0, "", 0},
    {0x70, 0x73, "Averaging Duration", None, Duration, "", 3, 0, 0, 0, "s", 0},
    {0x74, 0x77, "Actuality Duration", None, Duration, "", 3, 0, 0, 0, "s", 0},
    {0x78, 0x78, "Fabrication No", None, Empty, "", 0, 0, 0, 0, "", 0},
    {0x79, 0x79, "Identification", None, Empty, "", 0, 0, 0, 0, "", 0},
    {0x7A, 0x7A, "Bus Address", None, Empty, "", 0, 0, 0, 0, "", 0},
    {0x7B, 0x7F, unknownText, None, Empty, "", 0, 0, 0, 0, "", 0},
};

// Codes after the VIF FB: the factor 10^((code & mask) + offset) is always
// shown, in a fixed format.
constexpr VifRow fbRows[] = {
    {0x00, 0x01, "Energy", None, Factor, " MWh", 1, -1, 1, 1, "Wh", 6},
    {0x02, 0x07, unknownText, None, Empty, "", 0, 0, 0, 0, "", 0},
    {0x08, 0x09, "Energy", None, Factor, " GJ", 1, -1, 1, 1, "J", 9},
    {0x0A, 0x0F, unknownText, None, Empty, "", 0, 0, 0, 0, "", 0},
    {0x10, 0x11, "Volume", None, Factor, " m3", 1, 2, 4, 0, "m3", 0},
    {0x12, 0x17, unknownText, None, Empty, "", 0, 0, 0, 0, "", 0},
    {0x18, 0x19, "Mass", None, Factor, " t", 1, 2, 4, 0, "kg", 3},
    {0x1A, 0x20, unknownText, None, Empty, "", 0, 0, 0, 0, "", 0},
    {0x21, 0x21, "Volume", None, Fixed, "0.1 feet3", 0, 0, 0, 0, "feet3", -1},
    {0x22, 0x22, "Volume", None, Fixed, "0.1 american gallon", 0, 0, 0, 0, "american gallon", -1},
    {0x23, 0x23, "Volume", None, Fixed, "american gallon", 0, 0, 0, 0, "american gallon", 0},
    {0x24, 0x24, "Volume Flow", None, Fixed, "0.001 american gallon/min", 0, 0, 0, 0, "american gallon/min", -3},
    {0x25, 0x25, "Volume Flow", None, Fixed, "american gallon/min", 0, 0, 0, 0, "american gallon/min", 0},
    {0x26, 0x26, "Volume Flow", None, Fixed, "american gallon/h", 0, 0, 0, 0, "american gallon/h", 0},
    {0x27, 0x27, unknownText, None, Empty, "", 0, 0, 0, 0, "", 0},
    {0x28, 0x29, "Power", None, Factor, " MW", 1, -1, 1, 1, "W", 6},
    {0x2A, 0x2F, unknownText, None, Empty, "", 0, 0, 0, 0, "", 0},
    {0x30, 0x31, "Power", None, Factor, " GJ/h", 1, -1, 1, 1, "J/h", 9},
    {0x32, 0x57, unknownText, None, Empty, "", 0, 0, 0, 0, "", 0},
    {0x58, 0x5B, "Flow Temperature", None, Factor, " °F", 3, -3, 1, 3, "°F", 0},
    {0x5C, 0x5F, "Return Temperature", None, Factor, " °F", 3, -3, 1, 3, "°F", 0},
    {0x60, 0x63, "Temperature-Diff.", None, Factor, " °F", 3, -3, 1, 3, "°F", 0},
    {0x64, 0x67, "External Temperature", None, Factor, " °F", 3, -3, 1, 3, "°F", 0},
    {0x68, 0x6F, unknownText, None, Empty, "", 0, 0, 0, 0, "", 0},
    {0x70, 0x73, "Cold/Warm Temp.-Limit", None, Factor, " °F", 3, -3, 1, 3, "°F", 0},
    {0x74, 0x77, "Cold/Warm Temp.-Limit", None, Factor, " grad C", 3, -3, 1, 3, "°C", 0},
    {0x78, 0x7F, "Cumul. count max. power", None, Factor, " W", 7, -3, 5, 3, "W", 0},
};

// Codes after the VIF FD: the factor with six decimals ("%f").
constexpr VifRow fdRows[] = {
    {0x00, 0x03, "Credit in EURO", None, Factor, "", 3, -3, 0, 6, "EUR", 0},
    {0x04, 0x07, "Debit in EURO", None, Factor, "", 3, -3, 0, 6, "EUR", 0},
    {0x08, 0x08, "Access Number", None, Empty, "", 0, 0, 0, 0, "", 0},
    {0x09, 0x09, "Medium", None, Empty, "", 0, 0, 0, 0, "", 0},
    {0x0A, 0x0A, "Manufacturer", None, Empty, "", 0, 0, 0, 0, "", 0},
    {0x0B, 0x0B, "Identification", None, Empty, "", 0, 0, 0, 0, "", 0},
    {0x0C, 0x0C, "Model/Version", None, Empty, "", 0, 0, 0, 0, "", 0},
    {0x0D, 0x0D, "Hardware Version", None, Empty, "", 0, 0, 0, 0, "", 0},
    {0x0E, 0x0E, "Firmware Version", None, Empty, "", 0, 0, 0, 0, "", 0},
    {0x0F, 0x0F, "Software Version", None, Empty, "", 0, 0, 0, 0, "", 0},
    {0x10, 0x10, "Customer Location", None, Empty, "", 0, 0, 0, 0, "", 0},
    {0x11, 0x11, "Customer", None, Empty, "", 0, 0, 0, 0, "", 0},
    {0x12, 0x12, "Access Code User", None, Empty, "", 0, 0, 0, 0, "", 0},
    {0x13, 0x13, "Access Code Operator", None, Empty, "", 0, 0, 0, 0, "", 0},
    {0x14, 0x14, "Access Code System Operator", None, Empty, "", 0, 0, 0, 0, "", 0},
    {0x15, 0x15, "Access Code Developer", None, Empty, "", 0, 0, 0, 0, "", 0},
    {0x16, 0x16, "Password", None, Empty, "", 0, 0, 0, 0, "", 0},
    {0x17, 0x17, "Error Flags", None, Empty, "", 0, 0, 0, 0, "", 0},
    {0x18, 0x18, "Error Mask", None, Empty, "", 0, 0, 0, 0, "", 0},
    {0x19, 0x19, unknownText, None, Empty, "", 0, 0, 0, 0, "", 0},
    {0x1A, 0x1A, "Digital Output (binary)", None, Empty, "", 0, 0, 0, 0, "", 0},
    {0x1B, 0x1B, "Digital Input (binary)", None, Empty, "", 0, 0, 0, 0, "", 0},
    {0x1C, 0x1C, "Baudrate", None, Fixed, "Baud", 0, 0, 0, 0, "Baud", 0},
    {0x1D, 0x1D, "Response Delay Time", None, Fixed, "BitTimes", 0, 0, 0, 0, "BitTimes", 0},
    {0x1E, 0x1E, "Retry", None, Empty, "", 0, 0, 0, 0, "", 0},
    {0x1F, 0x1F, unknownText, None, Empty, "", 0, 0, 0, 0, "", 0},
    {0x20, 0x20, "First Storage No", None, Empty, "", 0, 0, 0, 0, "", 0},
    {0x21, 0x21, "Last Storage No", None, Empty, "", 0, 0, 0, 0, "", 0},
    {0x22, 0x22, "Size of Storage Block", None, Empty, "", 0, 0, 0, 0, "", 0},
    {0x23, 0x23, unknownText, None, Empty, "", 0, 0, 0, 0, "", 0},
    {0x24, 0x27, "Storage Interval in ", Short, Empty, "", 0, 0, 0, 0, "", 0},
    {0x28, 0x28, "Storage Interval month(s)", None, Empty, "", 0, 0, 0, 0, "", 0},
    {0x29, 0x29, "Storage Interval year(s)", None, Empty, "", 0, 0, 0, 0, "", 0},
    {0x2A, 0x2B, unknownText, None, Empty, "", 0, 0, 0, 0, "", 0},
    {0x2C, 0x2F, "Duration since last readout ", Short, Empty, "", 0, 0, 0, 0, "", 0},
    {0x30, 0x30, "Start of tariff", None, Empty, "", 0, 0, 0, 0, "", 0},
    {0x31, 0x33, "Duration of tariff", None, Empty, "", 0, 0, 0, 0, "", 0},
    {0x34, 0x37, "Period of tariff [sec to days]", None, Empty, "", 0, 0, 0, 0, "", 0},
    {0x38, 0x38, "Period of tariff months", None, Empty, "", 0, 0, 0, 0, "", 0},
    {0x39, 0x39, "Period of tariff years", None, Empty, "", 0, 0, 0, 0, "", 0},
    {0x3A, 0x3A, "dimensionless / no VIF", None, Empty, "", 0, 0, 0, 0, "", 0},
    {0x3B, 0x3F, unknownText, None, Empty, "", 0, 0, 0, 0, "", 0},
    {0x40, 0x4F, "Volts", None, Factor, " V", 0x0F, -9, 0, 6, "V", 0},
    {0x50, 0x5F, "Ampere", None, Factor, " A", 0x0F, -12, 0, 6, "A", 0},
    {0x60, 0x60, "Reset Counter", None, Empty, "", 0, 0, 0, 0, "", 0},
    {0x61, 0x61, "Cumulation Counter", None, Empty, "", 0, 0, 0, 0, "", 0},
    {0x62, 0x62, "Control Signal", None, Empty, "", 0, 0, 0, 0, "", 0},
    {0x63, 0x63, "Day of week", None, Empty, "", 0, 0, 0, 0, "", 0},
    {0x64, 0x64, "Week number", None, Empty, "", 0, 0, 0, 0, "", 0},
    {0x65, 0x65, "Time point of day change", None, Empty, "", 0, 0, 0, 0, "", 0},
    {0x66, 0x66, "State of parameter activation", None, Empty, "", 0, 0, 0, 0, "", 0},
    {0x67, 0x67, "Special supplier information", None, Empty, "", 0, 0, 0, 0, "", 0},
    {0x68, 0x6B, "Duration since last cumulation ", Long, Empty, "", 0, 0, 0, 0, "", 0},
    {0x6C, 0x6F, "Operating time battery ", Long, Empty, "", 0, 0, 0, 0, "", 0},
    {0x70, 0x70, "Date and time of battery change", None, Empty, "", 0, 0, 0, 0, "", 0},
    {0x71, 0x7F, unknownText, None, Empty, "", 0, 0, 0, 0, "", 0},
};

// Every code's row, built once at compile time: a lookup is one index.
template <std::size_t N>
constexpr std::array<std::uint8_t, 128> rowIndex(const VifRow (&rows)[N]) {
    // Starts with row 0 for every code, so a code that no row covers would silently read as the
    // first row: in the primary table, as energy in Wh. New or split ranges must therefore still
    // cover 00 to 7F, with unknownText rows for the unused codes.
    std::array<std::uint8_t, 128> index{};
    for (std::size_t r = 0; r < N; ++r) {
        // Both ends of the range belong to the row. If two ranges overlap, the later row wins. A
        // range past 7F would write outside the array, which stops compilation because the indexes
        // below are constexpr. The row number is stored in one byte, so a table can have at most
        // 256 rows.
        for (int code = rows[r].first; code <= rows[r].last; ++code) index[code] = static_cast<std::uint8_t>(r);
    }
    return index;
}

// Each table needs its own index, since one code means different things in each: 13 is a volume in
// the primary table, unknown after FB and "Access Code Operator" after FD. The indexes follow the
// tables by themselves when rows are added or moved, as they are computed from them at compile
// time.
constexpr auto primaryIndex = rowIndex(primaryRows);
constexpr auto fbIndex = rowIndex(fbRows);
constexpr auto fdIndex = rowIndex(fdRows);

// The index must be the one built from the same rows; with another table's index the row number
// would point to an unrelated row or past the end. The pointer returned refers to a table with
// static storage, so it stays valid and the caller must not free it.
const VifRow* indexedRow(const VifRow* rows, const std::array<std::uint8_t, 128>& index, int code) {
    // A missing byte arrives as -1 and has to be caught before the mask: -1 & 7F is 7F, which in
    // the FB table would read as "Cumul. count max. power".
    if (code < 0) return nullptr;
    // VIF 93 is 13 with the extension bit set. The mask gives 13, the index gives row 2, "Volume",
    // and the caller later gets the factor from the same code: (13 & 7) - 6 = -3, so "0.001 m3".
    return &rows[index[code & 0x7F]];
}

}  // namespace

// The spans view the tables themselves and copy nothing, so they stay usable for the whole run of
// the program. Row positions are no stable keys: inserting a row shifts the ones after it.
std::span<const VifRow> primaryVifRows() { return primaryRows; }
std::span<const VifRow> fbVifRows() { return fbRows; }
std::span<const VifRow> fdVifRows() { return fdRows; }

// Both the description and the unit text of a record start from this row, so the two agree on the
// table and the code range. Callers must check for null before they use the row.
const VifRow* recordVifRow(const std::uint8_t* frame, int frameLength, const RecordSpan& span) {
    int vif = vifPartByte(frame, frameLength, span, 0);
    // Compares the whole byte, extension bit included, because FB and FD switch tables only with
    // that bit set. A plain 7B or 7D falls to the default and finds the "Unknown" row of the
    // primary table. 7C and 7F are listed with and without the bit, since they mean the same
    // either way.
    switch (vif) {
        case -1:
        case 0x7C:
        case 0xFC:
        case 0x7F:
        case 0xFF:
            return nullptr;
        case 0xFB:
            // The code is the byte after the VIF. If the record ends at FB, the -1 passes through
            // and indexedRow makes it null. With the bytes FB 01 the row is energy in MWh, and its
            // factor is 10^(1 - 1), shown as "1.0 MWh".
            return indexedRow(fbRows, fbIndex, vifPartByte(frame, frameLength, span, 1));
        case 0xFD:
            return indexedRow(fdRows, fdIndex, vifPartByte(frame, frameLength, span, 1));
        default:
            // Here the VIF is itself the code, and its extension bit, which only announces VIFEs,
            // is dropped in indexedRow. The VIFEs play no part in choosing the row; valueMeaning
            // reads them separately.
            return indexedRow(primaryRows, primaryIndex, vif);
    }
}
