// The portable parts of the poller: its schedule rules, the JSON of a
// reading and Home Assistant's view of the records.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "mbus/core/fixed_text.h"
#include "poll/discovery.h"
#include "poll/poll_reading.h"
#include "poll/schedule.h"

namespace {

// The value is the digits times ten to the exponent: "705" with -1 is 70.5. The digits are copied
// without a terminator, digitCount marks their end, and the string must fit n.digits.
DecimalNumber decimal(const char* digits, int exponent) {
    DecimalNumber n{};
    n.digitCount = static_cast<std::uint8_t>(std::char_traits<char>::length(digits));
    std::char_traits<char>::copy(n.digits, digits, n.digitCount);
    n.exponent = static_cast<std::int16_t>(exponent);
    return n;
}

// Tariff and subunit are not parameters, so tests set them afterwards. The key stays unassigned
// until assignRecordKeys runs over the whole list. The value text holds the bare digits, without
// the exponent applied.
PolledRecord numberRecord(const char* description, const char* baseUnit, const char* digits, int exponent,
                          unsigned long long storage = 0, RecordFunction function = RecordFunction::Actual) {
    PolledRecord r;
    r.telegram = 1;
    r.record = 1;
    r.description = description;
    r.value = digits;
    r.data.isRecord = true;
    r.data.hasNumber = true;
    r.data.number = decimal(digits, exponent);
    copyText(r.data.baseUnit, baseUnit);
    r.data.storage = storage;
    r.data.function = function;
    return r;
}

}  // namespace

// In each row the result is the later of due + interval and now. With due 0, interval 1000 and now
// 3500 the slot at 1000 has passed, so the answer is 3500 and the missed slots are not made up.
TEST(PollSchedule, SlotsFollowTheScheduleAndOverrunsShiftIt) {
    struct Row {
        std::int64_t due, interval, now, next;
    } rows[] = {
        {0, 60000, 1200, 60000},        // a reading of 1.2 s: the next slot stays one interval after the last
        {60000, 60000, 60900, 120000},  // started late behind another meter: still on the grid
        {0, 1000, 1000, 1000},          // ends exactly on the slot
        {0, 1000, 3500, 3500},          // overran three slots: next reading now, not three readings
    };
    for (const Row& r : rows) EXPECT_EQ(nextSlot(r.due, r.interval, r.now), r.next);
    // No meters gives -1, which a caller must check before using the result as an index.
    EXPECT_EQ(nextDueMeter({}), -1);
    // The result is an index, not a time. Meters 1 and 2 are both due at 3000, and the lower index
    // wins the tie.
    EXPECT_EQ(nextDueMeter({5000, 3000, 3000, 4000}), 1);
}

// Each failed() returns the wait and moves on to the next: after 32000 the double would be 64000,
// so the wait stops at 60000 and stays there. One succeeded() brings it back to 1000.
TEST(PollSchedule, ReconnectWaitsDoubleFromOneSecondToAMinute) {
    ReconnectBackoff backoff;
    const std::int64_t expected[] = {1000, 2000, 4000, 8000, 16000, 32000, 60000, 60000};
    for (std::int64_t ms : expected) EXPECT_EQ(backoff.failed(), ms);
    backoff.succeeded();
    EXPECT_EQ(backoff.failed(), 1000);
}

TEST(PollReadingJson, ValuesOnlyForACompleteReading) {
    PollReading reading;
    reading.time = "2026-12-21T04:00:00.250Z";
    reading.durationMs = 612;
    reading.meter = "heat-1";
    reading.bus = "house-a";
    reading.address = "71543210-HMX-20-4";
    reading.secondary = "71543210-HMX-20-4";
    reading.records = {numberRecord("Energy", "Wh", "12345", 3), numberRecord("Energy", "Wh", "5", 6, 1),
                       numberRecord("Flow Temperature",
                                    "\xB0"
                                    "C",
                                    "705", -1)};
    // The JSON uses these keys as member names, so they are assigned before it is built. The
    // second energy record has storage 1, which adds _s1 and keeps the two apart.
    assignRecordKeys(reading.records);
    EXPECT_EQ(reading.records[0].key, "energy");
    EXPECT_EQ(reading.records[1].key, "energy_s1");
    EXPECT_EQ(reading.records[2].key, "flow_temperature");

    reading.complete = true;
    const std::string complete = pollReadingJson(reading);
    // The exponents are applied here: 12345 with 3 gives 12345000, 5 with 6 gives 5000000 and 705
    // with -1 gives 70.5.
    EXPECT_NE(complete.find("\"values\": {\"energy\": 12345000, \"energy_s1\": 5000000, \"flow_temperature\": 70.5}"),
              std::string::npos)
        << complete;
    // The record holds the degree sign as the single byte B0, and the JSON must carry it as UTF-8,
    // C2 B0. The literal is split before the C because C is a hex digit and would be read into the
    // escape.
    EXPECT_NE(complete.find("\"baseUnit\": \"\xC2\xB0"
                            "C\""),
              std::string::npos)
        << complete;
    EXPECT_EQ(complete.find("\"error\""), std::string::npos);
    // Searching backwards from position 0 can only match at the very start, so this fixes the
    // order of the leading members as well as their content.
    EXPECT_EQ(complete.rfind("{\"time\": \"2026-12-21T04:00:00.250Z\", \"durationMs\": 612, \"meter\": \"heat-1\", "
                             "\"bus\": \"house-a\", \"address\": \"71543210-HMX-20-4\", \"secondaryAddress\": "
                             "\"71543210-HMX-20-4\", \"complete\": true, \"records\": [{\"key\": \"energy\", ",
                             0),
              0u)
        << complete;

    reading.complete = false;
    reading.error = "data telegram 2 was invalid";
    const std::string broken = pollReadingJson(reading);
    // The records are still in the reading, yet an incomplete one must offer no values that a
    // consumer could take as current.
    EXPECT_EQ(broken.find("\"values\""), std::string::npos) << broken;
    EXPECT_NE(broken.find("\"complete\": false, \"error\": \"data telegram 2 was invalid\""), std::string::npos);
    // The object holds no newline, not even at its end, so it can stand as one line of a JSONL
    // file.
    EXPECT_EQ(broken.find('\n'), std::string::npos);
}

TEST(PollReadingJson, RecordKeysStayApartAndDefaultSelectionIsNumbers) {
    std::vector<PolledRecord> records = {numberRecord("Energy", "Wh", "1", 0), numberRecord("Energy", "Wh", "2", 0),
                                         numberRecord("Power", "W", "3", 0, 0, RecordFunction::Maximum)};
    // The tariff has to be set before the keys are assigned, since it supplies the _t1 that tells
    // this record from the first.
    records[1].data.tariff = 1;
    records.push_back(numberRecord("Energy", "Wh", "4", 0));
    assignRecordKeys(records);
    EXPECT_EQ(records[0].key, "energy");
    EXPECT_EQ(records[1].key, "energy_t1");
    EXPECT_EQ(records[2].key, "power_max");
    // This record equals the first in description, storage, tariff and function, so only a counter
    // can separate them, and it starts at 2.
    EXPECT_EQ(records[3].key, "energy_2");

    PolledRecord date;
    date.data.isRecord = true;
    date.description = "Time Point";
    // With no selectors a record needs a number to be selected, and this one leaves hasNumber
    // unset.
    EXPECT_FALSE(recordSelected(date, {}));
    EXPECT_TRUE(recordSelected(records[0], {}));
    RecordSelector byTariff;
    byTariff.tariff = 1;
    RecordSelector byName;
    byName.description = "Power";
    // One matching selector is enough, and a field left unset in a selector does not restrict it.
    // The first record has neither tariff 1 nor the name Power; the second matches by tariff and
    // the third by name.
    EXPECT_FALSE(recordSelected(records[0], {byTariff, byName}));
    EXPECT_TRUE(recordSelected(records[1], {byTariff, byName}));
    EXPECT_TRUE(recordSelected(records[2], {byTariff, byName}));
}

// The rows show which inputs decide. The medium picks the class of a volume: 7 and 0x16 give
// water, 3 gives gas, 4 plain volume. A storage other than 0 takes the state class from energy,
// volume and allocator units. A flow in m3/min keeps its unit but gets no device class, unlike
// m3/h.
TEST(PollDiscovery, SensorClassesFromDescriptionUnitFunctionStorageAndMedium) {
    struct Row {
        const char* description;
        const char* baseUnit;
        int medium;
        unsigned long long storage;
        RecordFunction function;
        const char* unit;
        const char* deviceClass;
        const char* stateClass;
        bool diagnostic;
    } rows[] = {
        {"Energy", "Wh", 4, 0, RecordFunction::Actual, "Wh", "energy", "total_increasing", false},
        // A due-date value: no statistics, so not offered as the meter reading.
        {"Energy", "Wh", 4, 1, RecordFunction::Actual, "Wh", "energy", "", false},
        {"Energy", "J", 4, 0, RecordFunction::Actual, "J", "energy", "total_increasing", false},
        {"Volume", "m3", 7, 0, RecordFunction::Actual, "m\xC2\xB3", "water", "total_increasing", false},
        {"Volume", "m3", 0x16, 0, RecordFunction::Actual, "m\xC2\xB3", "water", "total_increasing", false},
        {"Volume", "m3", 3, 0, RecordFunction::Actual, "m\xC2\xB3", "gas", "total_increasing", false},
        {"Volume", "m3", 4, 0, RecordFunction::Actual, "m\xC2\xB3", "volume", "total_increasing", false},
        {"Volume", "m3", 7, 3, RecordFunction::Actual, "m\xC2\xB3", "water", "", false},
        {"Power", "W", 4, 0, RecordFunction::Actual, "W", "power", "measurement", false},
        {"Power", "W", 4, 0, RecordFunction::Maximum, "W", "power", "measurement", false},
        {"Flow Temperature",
         "\xB0"
         "C",
         4, 0, RecordFunction::Actual,
         "\xC2\xB0"
         "C",
         "temperature", "measurement", false},
        {"Temperature Difference", "K", 4, 0, RecordFunction::Actual, "K", "", "measurement", false},
        {"Volume Flow", "m3/h", 7, 0, RecordFunction::Actual, "m\xC2\xB3/h", "volume_flow_rate", "measurement", false},
        {"Volume Flow", "m3/min", 7, 0, RecordFunction::Actual, "m\xC2\xB3/min", "", "measurement", false},
        {"Volts", "V", 2, 0, RecordFunction::Actual, "V", "voltage", "measurement", false},
        {"On Time", "s", 4, 0, RecordFunction::Actual, "s", "duration", "measurement", false},
        {"Units", "", 0, 0, RecordFunction::Actual, "", "", "measurement", false},
        // Heat cost allocator units add up.
        {"H.C.A.", "", 8, 0, RecordFunction::Actual, "", "", "total_increasing", false},
        {"H.C.A.", "", 8, 1, RecordFunction::Actual, "", "", "", false},
        // No measurements: diagnostic, no state class.
        {"Fabrication No", "", 4, 0, RecordFunction::Actual, "", "", "", true},
        {"Error Flags", "", 4, 0, RecordFunction::Actual, "", "", "", true},
        {"Baudrate", "", 0x0E, 0, RecordFunction::Actual, "", "", "", true},
        {"Access Number", "", 4, 0, RecordFunction::Actual, "", "", "", true},
        {"manufacturer-specific", "", 4, 0, RecordFunction::Actual, "", "", "", true},
    };
    for (const Row& r : rows) {
        // Many rows share a description, so the trace adds unit and medium to tell which one
        // failed.
        SCOPED_TRACE(std::string(r.description) + " " + r.baseUnit + " medium " + std::to_string(r.medium));
        RecordData data{};
        data.isRecord = data.hasNumber = true;
        copyText(data.baseUnit, r.baseUnit);
        data.storage = r.storage;
        data.function = r.function;
        const SensorClass cls = sensorClass(r.description, data, r.medium);
        EXPECT_EQ(cls.unit, r.unit);
        EXPECT_EQ(cls.deviceClass, r.deviceClass);
        EXPECT_EQ(cls.stateClass, r.stateClass);
        EXPECT_EQ(cls.diagnostic, r.diagnostic);
    }
}

// The parts come in a fixed order: tariff, then function, then storage, as the last row shows with
// all three. Storage 1 reads as the due date, other numbers are written out, and zeros and the
// actual value add nothing.
TEST(PollDiscovery, NamesSayWhatSetsARecordApart) {
    struct Row {
        unsigned long long storage, tariff, subunit;
        RecordFunction function;
        const char* name;
    } rows[] = {
        {0, 0, 0, RecordFunction::Actual, "Energy"},
        {1, 0, 0, RecordFunction::Actual, "Energy (due date)"},
        {5, 0, 0, RecordFunction::Actual, "Energy (storage 5)"},
        {0, 1, 0, RecordFunction::Actual, "Energy tariff 1"},
        {0, 0, 2, RecordFunction::Actual, "Energy subunit 2"},
        {1, 2, 0, RecordFunction::Maximum, "Energy tariff 2 (maximum) (due date)"},
    };
    for (const Row& r : rows) {
        PolledRecord record = numberRecord("Energy", "Wh", "1", 0, r.storage, r.function);
        record.data.tariff = r.tariff;
        record.data.subunit = r.subunit;
        EXPECT_EQ(sensorName(record), r.name);
    }
    EXPECT_EQ(manufacturerName("KAM"), "Kamstrup");
    // A code without a known name is returned as it is.
    EXPECT_EQ(manufacturerName("HMX"), "HMX");
    // This fits two intervals plus a minute: 2 * 300 s + 60 s = 660 s. The 60000 ms interval in
    // the next test gives 180 s by the same sum.
    EXPECT_EQ(expireAfterSeconds(300000), 660);
}

TEST(PollDiscovery, OneConfigPerNumericRecordOnTheMeterDevice) {
    MqttSettings mqtt;
    mqtt.topicPrefix = "site";
    PollReading reading;
    reading.meter = "water-1";
    reading.address = "11";
    reading.secondary = "71543298-WMX-2-7";
    reading.complete = true;
    reading.records = {numberRecord("Volume", "m3", "12345", -3)};
    // A record without a number gets no config, so two records lead to a single message.
    PolledRecord date;
    date.description = "Time Point";
    date.data.isRecord = true;
    reading.records.push_back(date);
    // The key "volume" becomes part of the topic, the unique id and the value template, so it must
    // exist before the messages are built.
    assignRecordKeys(reading.records);
    const std::vector<SpoolMessage> messages = discoveryMessages(mqtt, reading, 60000);
    ASSERT_EQ(messages.size(), 1u);
    // The hyphen of water-1 becomes an underscore here and in the entity id, while the state and
    // availability topics keep the meter's name unchanged.
    EXPECT_EQ(messages[0].topic, "homeassistant/sensor/quorvel_water_1/volume/config");
    // The broker keeps a retained message, so a subscriber that connects later still receives the
    // config.
    EXPECT_TRUE(messages[0].retain);
    const std::string& p = messages[0].payload;
    // The unique id and device identifier come from the secondary address, not from the name or
    // the primary address 11. The address also splits into serial number 71543298, manufacturer
    // WMX, version 2 and medium 7, shown as Water. The precision of 3 follows from the record's
    // exponent of -3.
    for (const char* part :
         {"\"name\": \"Volume\"", "\"unique_id\": \"mbus_71543298-WMX-2-7_volume\"",
          "\"default_entity_id\": \"sensor.quorvel_water_1_volume\"", "\"state_topic\": \"site/water-1/state\"",
          "\"value_template\": \"{{ value_json.get('values', {}).get('volume') }}\"", "\"expire_after\": 180",
          "\"suggested_display_precision\": 3", "\"origin\": {\"name\": \"Quorvel\", \"sw_version\": \"",
          "\"unit_of_measurement\": \"m\xC2\xB3\"", "\"device_class\": \"water\"",
          "\"state_class\": \"total_increasing\"",
          "{\"topic\": \"site/status\", \"payload_available\": \"online\", \"payload_not_available\": \"offline\"}",
          "{\"topic\": \"site/water-1/availability\", \"payload_available\": \"online\", \"payload_not_available\": "
          "\"unavailable\"}",
          "\"device\": {\"identifiers\": [\"mbus_71543298-WMX-2-7\"], \"name\": \"water-1\", \"manufacturer\": "
          "\"WMX\", "
          "\"model\": \"Water\", \"hw_version\": \"2\", \"serial_number\": \"71543298\"}"})
        EXPECT_NE(p.find(part), std::string::npos) << part << "\n" << p;

    // No support address is made up; one that is set ends the origin.
    EXPECT_EQ(p.find("support_url"), std::string::npos) << p;
    mqtt.supportUrl = "https://quorvel.example.org/support?lang=en";
    // The payload is copied, since the returned vector is gone after this statement.
    const std::string withUrl = discoveryMessages(mqtt, reading, 60000).at(0).payload;
    // The closing brace in the search text shows that the address is the last member of origin,
    // with its query string unaltered.
    EXPECT_NE(withUrl.find("\", \"support_url\": \"https://quorvel.example.org/support?lang=en\"}"), std::string::npos)
        << withUrl;
}
