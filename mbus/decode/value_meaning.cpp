#include "mbus/decode/value_meaning.h"

#include "mbus/core/maker_converters.h"
#include "mbus/core/secondary_address.h"
#include "mbus/decode/record_bytes.h"

namespace {

using enum DurationStep;

constexpr DurationStep shortSteps[4] = {Second, Minute, Hour, Day};
constexpr DurationStep longSteps[4] = {Hour, Day, Month, Year};

// The rows of the FD table that hold a date or a duration.
struct FdMeaning {
    std::uint8_t first;
    std::uint8_t last;
    ValueKind kind;
    const DurationStep* steps;  // indexed with code & 3; null: `step`
    DurationStep step;
};

// Duration of tariff 31-33 counts minutes, hours, days (nn = 1 to 3).
constexpr FdMeaning fdMeanings[] = {
    {0x24, 0x27, ValueKind::Duration, shortSteps, Second},  // storage interval
    {0x28, 0x28, ValueKind::Duration, nullptr, Month},     {0x29, 0x29, ValueKind::Duration, nullptr, Year},
    {0x2C, 0x2F, ValueKind::Duration, shortSteps, Second},  // duration since last readout
    {0x30, 0x30, ValueKind::Time, nullptr, Second},         // start (date/time) of tariff
    {0x31, 0x33, ValueKind::Duration, shortSteps, Second},  // duration of tariff
    {0x34, 0x37, ValueKind::Duration, shortSteps, Second},  // period of tariff
    {0x38, 0x38, ValueKind::Duration, nullptr, Month},     {0x39, 0x39, ValueKind::Duration, nullptr, Year},
    {0x68, 0x6B, ValueKind::Duration, longSteps, Hour},  // duration since last cumulation
    {0x6C, 0x6F, ValueKind::Duration, longSteps, Hour},  // operating time battery
    {0x70, 0x70, ValueKind::Time, nullptr, Second},      // date and time of battery change
};

// Combinable VIFEs that make the record a date: start date of (39), the
// begin and end of the first and last lower and upper limit exceed (42-4F
// with bit 1 set) and of the first and last (6A, 6B, 6E, 6F).
bool isDateVife(int c) {
    if (c == 0x39) return true;
    if (c >= 0x40 && c <= 0x4F) return (c & 0x02) != 0;
    return c == 0x6A || c == 0x6B || c == 0x6E || c == 0x6F;
}

// Durations of limit exceeds (50-5F) and of the first and last (60-67).
bool isDurationVife(int c) { return c >= 0x50 && c <= 0x67; }

// VIFEs that make the value something else of the VIF's quantity than the
// quantity itself: a date, a limit, a count of exceeds, a share of it.
bool isQualifyingVife(int c) { return c == 0x39 || c == 0x3B || c == 0x3C || (c >= 0x40 && c <= 0x6F) || c == 0x7E; }

// The index in the VIF part of the first VIFE: after the VIF, after the code
// of FB/FD, after the text of FC; a 7C text has none.
int firstVife(const std::uint8_t* frame, int frameLength, const RecordSpan& span, int vif) {
    if (vif == 0x7C) return span.vifCount;
    if (vif == 0xFB || vif == 0xFD) return 2;
    if (vif == 0xFC) {
        const int length = vifPartByte(frame, frameLength, span, 1);
        return length < 0 ? span.vifCount : 2 + length;
    }
    return 1;
}

}  // namespace

ValueMeaning valueMeaning(const std::uint8_t* frame, int frameLength, const RecordSpan& span, DeviceRule rule) {
    ValueMeaning meaning{};
    const int vif = vifPartByte(frame, frameLength, span, 0);
    if (vif < 0) return meaning;
    if ((vif & 0x7F) == 0x6C || (vif & 0x7F) == 0x6D) meaning.kind = ValueKind::Time;
    if (vif == 0xFD) {
        const int code = vifPartByte(frame, frameLength, span, 1);
        for (const FdMeaning& row : fdMeanings) {
            if (code < 0 || (code & 0x7F) < row.first || (code & 0x7F) > row.last) continue;
            meaning.kind = row.kind;
            meaning.step = row.steps ? row.steps[code & 3] : row.step;
        }
    }
    if (vif == 0x7F || vif == 0xFF) return meaning;  // the VIFEs are the manufacturer's

    for (int i = firstVife(frame, frameLength, span, vif); i < span.vifCount; ++i) {
        const int b = vifPartByte(frame, frameLength, span, i);
        if (b < 0) break;
        const int c = b & 0x7F;
        if (c == 0x7F) {
            // The rest of the VIF part is the manufacturer's; the VIF and the
            // VIFEs before keep their meaning.
            meaning.manufacturerExtensions = true;
            break;
        }
        if (c == 0x7C) {
            ++i;  // an extension code: the byte after it is no combinable VIFE of this table
            continue;
        }
        if (meaning.qualifyingVife == 0 && isQualifyingVife(c)) meaning.qualifyingVife = static_cast<std::uint8_t>(c);
        if (isDateVife(c)) {
            meaning.kind = ValueKind::Time;
        } else if (isDurationVife(c)) {
            meaning.kind = ValueKind::Duration;
            meaning.step = shortSteps[c & 3];
            meaning.durationVife = c >= 0x60;
        } else if (c == 0x41 || c == 0x49) {
            meaning.kind = ValueKind::Count;
        } else if (c >= 0x70 && c <= 0x77) {
            meaning.multiplyExponent += (c & 7) - 6;
        } else if (c == 0x7D) {
            meaning.multiplyExponent += 3;
        } else if (c == 0x7A && rule == DeviceRule::TenthsVife) {
            ++meaning.tenthsVifes;
            meaning.multiplyExponent -= 1;
        } else if (c >= 0x78 && c <= 0x7B) {
            if (c == 0x7A) ++meaning.tenthsVifes;
            if (meaning.additiveCount < maxVifeCodes)
                meaning.additiveExponents[meaning.additiveCount++] = static_cast<std::int8_t>((c & 3) - 3);
        } else if (c >= 0x20 && c <= 0x38) {
            if (meaning.perCount < maxVifeCodes) meaning.perCodes[meaning.perCount++] = static_cast<std::uint8_t>(c);
        }
    }
    return meaning;
}

DeviceRule deviceRuleOf(const std::uint8_t* frame, int frameLength) {
    // CI 72 at position 6, the secondary address at 7 to 14.
    constexpr int ciPos = 6;
    constexpr int addressPos = 7;
    if (!frame || frameLength < addressPos + 8 || frame[ciPos] != 0x72) return DeviceRule::Standard;
    std::uint8_t wire[8];
    for (int i = 0; i < 8; ++i) wire[i] = frame[addressPos + i];
    return makerConverterOf(secondaryAddressFromWire(wire)) == MakerConverter::none ? DeviceRule::Standard
                                                                                    : DeviceRule::TenthsVife;
}
