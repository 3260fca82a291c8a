// Values to compute with as the M-Bus application layer defines them, next
// to the texts of the same records: two's-complement integers of every
// width, dates, times and durations, correction factors, manufacturer data
// as numbers, and records that must survive the split of the one before.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "frame_builder.h"
#include "mbus/decode/record_data.h"
#include "mbus/decode/record_parser.h"

namespace {

// One record's texts and its machine fields in one line: "NUMBER UNIT" for a
// number (the unit may be empty) with " offset N" for its additive constants
// and " maker" when manufacturer-specific VIFEs follow, "time ISO" or "time
// invalid" for a time (with " (invalid bit)" when the meter set it), "-" for
// neither.
struct Record {
    std::string description;
    std::string value;
    std::string unit;
    std::string machine;
};

std::string machineText(const RecordData& data) {
    char text[256];
    if (data.hasNumber) {
        formatDecimal(data.number, text, sizeof text);
        std::string machine = std::string(text) + " " + data.baseUnit;
        if (data.hasOffset) {
            formatDecimal(data.offset, text, sizeof text);
            machine += std::string(" offset ") + text;
        }
        return machine + (data.manufacturerExtensions ? " maker" : "");
    }
    if (data.hasTime) {
        if (!data.time.inRange) return "time invalid";
        char iso[32];
        formatIsoTime(data.time, iso);
        return std::string("time ") + iso + (data.time.invalid ? " (invalid bit)" : "");
    }
    return "-";
}

std::vector<Record> records(const std::string& blockHex) {
    const Bytes frame = longFrame(hexBytes(blockHex));
    const int length = static_cast<int>(frame.size());
    auto list = std::make_unique<RecordSpanList>();
    splitRecords(frame.data(), length, *list);
    std::vector<Record> out;
    for (int i = 0; i < list->count; ++i) {
        RecordRow row{};
        decodeRecord(i, *list, frame.data(), length, row);
        RecordData data{};
        recordData(i, *list, frame.data(), length, data);
        out.push_back({row.description, row.value, row.unit, machineText(data)});
    }
    return out;
}

struct Case {
    const char* block;
    const char* value;
    const char* unit;
    const char* machine;
};

void expectFirstRecord(const Case& c) {
    const std::vector<Record> got = records(c.block);
    ASSERT_FALSE(got.empty()) << c.block;
    EXPECT_EQ(got[0].value, c.value) << c.block;
    EXPECT_EQ(got[0].unit, c.unit) << c.block;
    EXPECT_EQ(got[0].machine, c.machine) << c.block;
}

TEST(StandardValues, IntegersOfEveryWidthAreTwosComplement) {
    const Case cases[] = {
        {"01 13 FF", "-1", "0.001 m3", "-0.001 m3"},
        {"02 13 FF FF", "-1", "0.001 m3", "-0.001 m3"},
        {"03 13 FF FF FF", "-1", "0.001 m3", "-0.001 m3"},
        {"03 13 00 00 80", "-8388608", "0.001 m3", "-8388.608 m3"},
        {"03 13 FF FF 7F", "8388607", "0.001 m3", "8388.607 m3"},
        {"04 13 FF FF FF FF", "-1", "0.001 m3", "-0.001 m3"},
        {"06 13 FF FF FF FF FF FF", "-1", "0.001 m3", "-0.001 m3"},
        {"06 13 00 00 00 00 00 80", "-140737488355328", "0.001 m3", "-140737488355.328 m3"},
        {"06 13 FF FF FF FF FF 7F", "140737488355327", "0.001 m3", "140737488355.327 m3"},
        {"06 13 00 00 00 80 00 00", "2147483648", "0.001 m3", "2147483.648 m3"},
        {"07 13 FF FF FF FF FF FF FF FF", "-1", "0.001 m3", "-0.001 m3"},
        {"07 13 00 00 00 00 00 00 00 80", "-9223372036854775808", "0.001 m3", "-9223372036854775.808 m3"},
        {"07 13 FF FF FF FF FF FF FF 7F", "9223372036854775807", "0.001 m3", "9223372036854775.807 m3"},
        {"07 13 00 00 00 00 00 00 00 00", "0", "0.001 m3", "0 m3"},
        {"03 5A 9C FF FF", "-100", "0.1 grad C", "-10 °C"},  // a negative temperature
    };
    for (const Case& c : cases) expectFirstRecord(c);
}

TEST(StandardValues, DateAndDurationCodes) {
    const Case cases[] = {
        // VIFE 60-67: duration of the first / last in s, min, h, d; the text
        // shows the number with its duration unit.
        {"02 93 62 45 13", "4933", "hour", "17758800 s"},
        {"02 93 60 0A 00", "10", "second", "10 s"},
        {"02 93 65 0A 00", "10", "minute", "600 s"},
        {"02 93 67 02 00", "2", "day", "172800 s"},
        {"02 93 A2 62 45 13", "4933", "hour", "17758800 s"},  // after another VIFE
        // VIFE 50-5F: durations of limit exceeds (texts as they were)
        {"02 93 51 03 00", "3", "0.001 m3", "180 s"},
        {"02 93 5E 01 00", "1", "0.001 m3", "3600 s"},
        // Date (/time) VIFEs
        {"02 93 6A 45 13", "5.03.10", "0.001 m3", "time 2010-03-05"},
        {"04 93 6F 1E 0C 45 13", "5.03.10 12:30", "0.001 m3", "time 2010-03-05T12:30"},
        {"04 93 4A 1E 0C 45 13", "323292190", "0.001 m3", "time 2010-03-05T12:30"},  // begin of first upper
        {"02 93 43 45 13", "4933", "0.001 m3", "time 2010-03-05"},                   // end of first lower
        {"02 93 39 45 13", "4933", "0.001 m3", "time 2010-03-05"},                   // start date of
        {"02 93 41 05 00", "5", "0.001 m3", "5 "},  // number of exceeds: a count, no unit
        {"02 93 C9 74 05 00", "5", "0.001 m3", "0.05 "},
        // FD rows
        {"04 FD 70 1E 0C 45 13", "323292190", "", "time 2010-03-05T12:30"},  // battery change
        {"04 FD 30 1E 0C 45 13", "5.03.10 12:30", "", "time 2010-03-05T12:30"},
        {"02 FD 2E 02 00", "2", "", "7200 s"},  // duration since last readout, hours
        {"02 FD 2C 02 00", "2", "", "2 s"},
        {"01 FD 25 0F", "15", "", "900 s"},   // storage interval, minutes
        {"01 FD 28 03", "3", "", "3 month"},  // storage interval, months
        {"01 FD 29 01", "1", "", "1 year"},
        {"01 FD 32 08", "8", "", "28800 s"},  // duration of tariff, hours
        {"01 FD 37 01", "1", "", "86400 s"},  // period of tariff, days
        {"01 FD 38 06", "6", "", "6 month"},
        {"02 FD 6D E8 03", "1000", "", "86400000 s"},  // operating time battery, days
        {"02 FD 6E 18 00", "24", "", "24 month"},
        {"02 FD 68 05 00", "5", "", "18000 s"},  // duration since last cumulation, hours
        {"02 FD 6B 02 00", "2", "", "2 year"},
        // primary duration VIFs stay as they were
        {"02 22 02 00", "2", "hour", "7200 s"},
        {"02 74 1E 00", "30", "second", "30 s"},
    };
    for (const Case& c : cases) expectFirstRecord(c);
}

TEST(StandardValues, TimeTypesAndTheirLimits) {
    const Case cases[] = {
        {"02 6C 45 13", "5.03.10", "", "time 2010-03-05"},                                  // G
        {"04 6D 1E 0C 45 13", "5.03.10 12:30", "", "time 2010-03-05T12:30"},                // F
        {"04 6D 9E 0C 45 13", "5.03.10 12:30", "", "time 2010-03-05T12:30 (invalid bit)"},  // F, IV
        {"06 6D 00 00 08 16 27 00", "invalid format", "", "time 2016-07-22T08:00:00"},      // I
        {"06 6D 3B 1E 17 7F CC 00", "invalid format", "", "time 2099-12-31T23:30:59"},
        {"06 6D 00 80 08 16 27 00", "invalid format", "", "time 2016-07-22T08:00:00 (invalid bit)"},
        {"06 6D 3C 00 08 16 27 00", "invalid format", "", "time invalid"},  // second 60
        {"03 6D 0F 1E 08", "invalid format", "", "time 08:30:15"},          // J
        {"03 6D 00 00 18", "invalid format", "", "time invalid"},           // 24:00:00
        {"02 6C FF F1", "31.01.127", "", "time invalid"},                   // year above 99
        {"02 6C 7F CC", "31.12.99", "", "time 2099-12-31"},                 // year 99 is the last
        {"02 6C 81 CC", "1.12.100", "", "time invalid"},                    // year 100
        {"02 6C 45 1D", "5.13.10", "", "time invalid"},                     // month 13
        {"02 6C 45 10", "5.00.10", "", "time invalid"},                     // month 0
        {"02 6C 40 13", ".03.10", "", "time invalid"},                      // day 0
        {"04 6D 1E 0C 40 13", ".03.10 12:30", "", "time invalid"},          // day 0 in type F
        {"04 6D 1E 0C FF F1", "31.01.127 12:30", "", "time invalid"},       // year 127 in type F
        {"0C 6D 78 56 34 12", "invalid format", "", "-"},                   // BCD is no time type
        {"01 6D 05", "invalid format", "", "-"},
    };
    for (const Case& c : cases) expectFirstRecord(c);
}

// Multiplicative factors scale the number; additive constants are reported
// beside it in the same unit and never added (the value is what the meter
// counted).
TEST(StandardValues, CorrectionFactorsApplyToTheNumberOnly) {
    const Case cases[] = {
        {"04 93 74 10 27 00 00", "10000", "0.001 m3", "0.1 m3"},                  // x 10^-2
        {"04 93 70 10 27 00 00", "10000", "0.001 m3", "0.00001 m3"},              // x 10^-6
        {"04 93 76 10 27 00 00", "10000", "0.001 m3", "10 m3"},                   // x 10^0
        {"04 93 77 10 27 00 00", "10000", "0.001 m3", "100 m3"},                  // x 10^1
        {"04 93 7D 10 27 00 00", "10000", "0.001 m3", "10000 m3"},                // x 1000
        {"04 93 78 10 27 00 00", "10000", "0.001 m3", "10 m3 offset 0.001"},      // 0.001 m3 beside it
        {"04 93 7B 10 27 00 00", "10000", "0.001 m3", "10 m3 offset 1"},          // 1 m3 beside it
        {"04 93 FA 74 10 27 00 00", "10000", "0.001 m3", "0.1 m3 offset 0.1"},    // x 10^-2, 0.1 m3
        {"04 93 FA 7A 00 00 00 00", "0", "0.001 m3", "0 m3 offset 0.2"},          // two constants
        {"02 FD C8 7A 00 00", "0", "0.100000 V", "0 V offset 0.1"},               // after FD
        {"01 DA 79 F6", "-10", "0.1 grad C", "-1 °C offset 0.01"},                // -1 °C
        {"01 E7 7A FB", "-5", "grad C", "-5 °C offset 0.1"},                      // another maker's E7 7A
        {"04 FB 80 7B 05 00 00 00", "5", "0.1 MWh", "500000 Wh offset 1000000"},  // 0.5 MWh, 1 MWh
        {"02 A2 7A 02 00", "2", "hour", "7200 s offset 360"},                     // 2 h, 0.1 h
        {"02 93 FD 22 01 00", "1", "0.001 m3", "1 m3/h"},                         // x 1000, then per hour
        {"04 93 FF 74 10 27 00 00", "10000", "0.001 m3", "10 m3 maker"},          // after FF the maker's VIFEs
        {"02 FD C8 FF 01 D1 08", "2257", "0.100000 V", "225.7 V maker"},          // the VIF keeps its unit
    };
    for (const Case& c : cases) expectFirstRecord(c);
}

// VIFEs 20-38 make the unit of the number: per time, per input or output
// pulse, per unit, multiplied by seconds.
TEST(StandardValues, PerVifesGoIntoTheUnitOfTheNumber) {
    const Case cases[] = {
        {"04 93 22 0A 00 00 00", "10", "0.001 m3", "0.01 m3/h"},
        {"04 93 20 0A 00 00 00", "10", "0.001 m3", "0.01 m3/s"},
        {"04 83 A8 23 01 00 00 00", "1", "Wh", "1 Wh/input pulse/d"},  // input channel 0, then per day
        {"04 93 2B 01 00 00 00", "1", "0.001 m3", "0.001 m3/output pulse"},
        {"04 AB B5 36 01 00 00 00", "1", "W", "1 W/A*s"},
        {"04 13 01 00 00 00", "1", "0.001 m3", "0.001 m3"},  // none: the VIF's unit
    };
    for (const Case& c : cases) expectFirstRecord(c);
}

TEST(StandardValues, ManufacturerAndReservedVifsGiveTheCodedNumber) {
    const Case cases[] = {
        {"01 7F 0A", "0a ", "-", "10 "},
        {"02 FF 00 FE FF", "fe ff ", "-", "-2 "},  // VIF FF, VIFE 00: 16-bit integer
        {"0A 7F 34 12", "34 12 ", "-", "1234 "},
        {"05 7F 00 00 C0 41", "00 00 c0 41 ", "-", "24 "},
        {"0D 7F C2 34 12", "c2 34 12 ", "-", "1234 "},
        {"0D 7F 02 41 42", "02 41 42 ", "-", "-"},                   // text: no number
        {"0A 7F 3A 12", "3a 12 ", "-", "-"},                         // no BCD
        {"01 6F 07", "7", "", "7 "},                                 // reserved primary VIF
        {"01 FD 3B 07", "7", "", "7 "},                              // reserved FD code
        {"02 93 FF 0A FE FF", "-2", "0.001 m3", "-0.002 m3 maker"},  // a VIFE FF: the further VIFEs are the maker's
        {"01 FB 02 03", "3", "", "3 "},                              // reserved FB code
    };
    for (const Case& c : cases) expectFirstRecord(c);
}

// Every case ends with the record 04 13 01 00 00 00 (Volume 1 x 0.001 m3),
// which must be found whole after the bytes before it.
TEST(StandardValues, SplitsLoseNoRecord) {
    struct SplitCase {
        const char* block;
        std::vector<std::string> descriptions;  // of every record, the volume last
    };
    const SplitCase cases[] = {
        {"2F 04 13 01 00 00 00", {"telegram end", "Volume"}},
        {"2F 2F 04 13 01 00 00 00", {"telegram end", "Volume"}},  // a pair of fillers is one row
        {"2F 2F 2F 04 13 01 00 00 00", {"telegram end", "telegram end", "Volume"}},
        {"01 13 05 2F 04 13 01 00 00 00", {"Volume", "telegram end", "Volume"}},
        {"01 FD 7C 05 04 13 01 00 00 00", {"Unknown", "Volume"}},     // 7C as VIFE: an extension code
        {"01 FD FC 00 05 04 13 01 00 00 00", {"Unknown", "Volume"}},  // FC, then a VIFE 00
        {"01 93 7C 05 04 13 01 00 00 00", {"Volume", "Volume"}},      // 7C as the last VIFE
        {"01 93 FC 22 05 04 13 01 00 00 00", {"Volume", "Volume"}},
        {"01 7C 01 41 05 04 13 01 00 00 00", {"A", "Volume"}},  // 7C as VIF: plain text
        {"01 FC 01 41 22 05 04 13 01 00 00 00", {"A", "Volume"}},
    };
    for (const SplitCase& c : cases) {
        const std::vector<Record> got = records(c.block);
        ASSERT_EQ(got.size(), c.descriptions.size()) << c.block;
        for (std::size_t i = 0; i < got.size(); ++i) EXPECT_EQ(got[i].description, c.descriptions[i]) << c.block;
        EXPECT_EQ(got.back().value, "1") << c.block;
        EXPECT_EQ(got.back().unit, "0.001 m3") << c.block;
        EXPECT_EQ(got.back().machine, "0.001 m3") << c.block;
    }
    // The value of the record with the 7C VIFE is its own byte.
    const std::vector<Record> vife = records("01 FD 7C 05 04 13 01 00 00 00");
    EXPECT_EQ(vife[0].value, "5");
}

}  // namespace
