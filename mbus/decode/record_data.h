#pragma once
// A data record as values to compute with, beside its texts: the value
// times its unit factor as an exact decimal number with the unit it is
// given in, a date as calendar fields, and the DIF/DIFE numbers. Made from
// the frame bytes, never from the texts.

#include <cstdint>

#include "mbus/decode/record_numbers.h"
#include "mbus/decode/record_row.h"
#include "mbus/decode/value_meaning.h"

// ±digits × 10^exponent; digits most significant first, no leading zeros
// (zero is the single digit 0). 160 digits hold the 56-byte binary numbers
// of LVAR FA.
struct DecimalNumber {
    bool negative;
    std::uint8_t digitCount;
    char digits[160];
    std::int16_t exponent;
};

// A date of type G (date), F (date and time) or I (date and time with
// seconds), or a time of day of type J. The year is 2000 plus the year field
// of the record (0 to 127); for type F with hundred-year bits hy other than
// 0, 1900 + 100 hy plus the year field.
struct RecordTime {
    std::uint16_t year;
    std::uint8_t month;
    std::uint8_t day;
    std::uint8_t hour;
    std::uint8_t minute;
    std::uint8_t second;
    bool hasDate;     // types F, G, I
    bool hasClock;    // types F, I, J: hour and minute are given
    bool hasSeconds;  // types I, J
    bool inRange;     // year field 0-99, month 1-12, day 1-31, hour 0-23, minute and second 0-59
    bool invalid;     // types F, I, J: the meter set the invalid bit
};

constexpr int baseUnitCapacity = 48;

// The code table that names a record's quantity and the record's code in it
// (bit 7 cleared): a front end that names quantities in words of its own
// looks them up by these, never by the description text.
enum class QuantityTable : std::uint8_t {
    None,             // nothing known of the row
    Primary,          // the VIF
    Fb,               // the code after the VIF FB
    Fd,               // the code after the VIF FD
    PlainText,        // VIF 7C/FC: the meter names the quantity itself (the description)
    Manufacturer,     // VIF 7F/FF
    FixedStructure,   // a counter of CI 73/77: its 6-bit unit code
    SpecialFunction,  // DIF xF: the end of the records, manufacturer data after it
};

struct RecordData {
    bool isRecord;      // false for special functions (telegram end, fillers, manufacturer data)
    RecordFault fault;  // not None: the record is not whole; it has neither number nor time
    RecordFunction function;
    unsigned long long storage;  // up to 41 bits
    unsigned long long tariff;   // up to 20 bits
    unsigned long long subunit;  // the DIFE device bits, up to 10
    bool hasNumber;              // the value is a number (not text, date, dump or empty)
    DecimalNumber number;        // the value times its unit factor and its multiplicative corrections
    // Unit of `number`: "Wh", "m3", "°C", "s", ...; "" for none. VIFEs 20-38
    // follow it: "m3/h", "Wh/input pulse".
    char baseUnit[baseUnitCapacity];
    bool hasOffset;               // additive correction constants: their sum, in baseUnit; never added to `number`
    DecimalNumber offset;         // (only the first digitCount digits are set)
    bool manufacturerExtensions;  // a VIFE 7F/FF: the further VIFEs and the data are manufacturer-specific
    bool hasTime;                 // the value is a date or time of type F, G, I or J
    RecordTime time;
    QuantityTable quantityTable;
    std::uint8_t quantityCode;
    // The first VIFE that says what of the quantity the value is (a limit, a
    // date of its exceed, only positive contributions: ValueMeaning's
    // qualifyingVife); 0 for none.
    std::uint8_t qualifyingVife;
    // A duration (baseUnit "s", "month" or "year"): the step the meter counts
    // in; a count of hours is 3600 times its number of seconds.
    DurationStep durationStep;
};

// The data of record `index` of a split frame.
struct RecordSpanList;
void recordData(int index, const RecordSpanList& list, const std::uint8_t* frame, int frameLength, RecordData& data);

// The number as JSON and CSV want it: plain decimal notation without an
// exponent ("0.000000001", "-12.5", "100000"), no trailing zeros after the
// point. Returns the length; `text` must hold 200 characters.
int formatDecimal(const DecimalNumber& number, char* text, int capacity);

// a = a + b, exact; a is left as it is where the sum would not fit its digits.
void addDecimal(DecimalNumber& a, const DecimalNumber& b);

// ISO 8601: "2010-03-05", "2010-03-05T12:30", "2016-07-22T08:00:00" or
// "08:30:15". Only for a time in range.
// Returns the length.
int formatIsoTime(const RecordTime& time, char (&text)[32]);

// What is wrong with a record that is not whole: "record runs into the
// checksum", "more than 10 DIFEs", "more than 10 VIFEs"; "" for none.
const char* recordFaultText(RecordFault fault);
