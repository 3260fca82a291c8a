// The simulated devices: the maker's converter modules, the sensor curves,
// the demo bus and bus description files.

#include <gtest/gtest.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "sim/sensor_curves.h"
#include "sim/simulated_bus.h"
#include "tests/sim/sim_frames.h"

namespace {

// Puts simulated devices on a bus with its own clock and checks their answers byte by byte or
// field by field. A device test sets the line to the device's rate, selects the device with the
// eight bytes from wireOf, then sends requests to address FD and lets bus time pass until the
// answer is in. readConverter builds on readTelegram, which selects device 0 before it asks. The
// curve tests need no bus. The bus file tests load text or files and look at the devices or the
// error message that result.
constexpr std::uint8_t E5 = 0xE5;

// The secondary address as a selection carries it: id and manufacturer least significant byte
// first, then version and medium. Id 0x26120001 becomes 01 00 12 26. No byte is set to FF as a
// wildcard here, so the selection names one device in full.
Bytes wireOf(const SimDevice& d) {
    return {static_cast<std::uint8_t>(d.id),
            static_cast<std::uint8_t>(d.id >> 8),
            static_cast<std::uint8_t>(d.id >> 16),
            static_cast<std::uint8_t>(d.id >> 24),
            static_cast<std::uint8_t>(d.manufacturer),
            static_cast<std::uint8_t>(d.manufacturer >> 8),
            d.version,
            d.medium};
}

// Selects device 0 and reads one telegram.
Bytes readTelegram(SimulatedBus& bus, bool fcb = true) {
    // Address FD reaches only the selected device, so the selection has to go first. Its
    // acknowledge is read and dropped here, which keeps the E5 out of the telegram returned below.
    roundTrip(bus, selection(wireOf(bus.device(0))));
    // A caller that reads twice flips fcb, because a repeated bit asks for the same telegram
    // again. The wait of 1000 ms is ample at 9600 Bd, where even the longest frame of 261 bytes
    // takes about 300 ms.
    return roundTrip(bus, reqUd2(0xFD, fcb), 1000);
}

// Least significant byte first. The cast restores the sign: F1 FF gives 0xFFF1, which is -15. The
// caller has to make sure that p + 1 lies within the frame.
std::int16_t int16At(const Bytes& f, std::size_t p) { return static_cast<std::int16_t>(f[p] | f[p + 1] << 8); }

// The T/M-Converter's telegram: records 1..5 at fixed places after the
// 19-byte head (see the coding table in sim/README.md).
struct ConverterReading {
    // In Ohm as measured, before the wire offset is taken off.
    float resistance;
    // Tenths of an Ohm, so 20 stands for 2.0 Ohm.
    int resistanceOffset;
    // Tenths of a degree Celsius, with the temperature offset already added.
    int temperature;
    int sensorType;
    // Tenths of a degree from one signed byte, which limits it to -12.8 to +12.7 °C.
    int temperatureOffset;
    // Bit 0x10 is set when the resistance lies outside the range of the chosen sensor.
    std::uint8_t status;
};

// Every value is taken from a fixed place, so the size and the record heads are checked before
// anything is decoded. The 55 bytes are 19 of head, records of 10, 9, 4, 7 and 4 bytes, the
// checksum and the stop byte.
ConverterReading readConverter(SimulatedBus& bus) {
    Bytes f = readTelegram(bus);
    EXPECT_TRUE(isValidDataFrame(f));
    EXPECT_EQ(f.size(), 55u);
    // EXPECT only records the failure and goes on, and ASSERT cannot be used in a function that
    // returns a value. Without this return a short answer would be read past its end.
    if (f.size() != 55u) return {};
    // Record heads: DIF, VIF (plain text last character first), VIFEs.
    EXPECT_EQ(Bytes(f.begin() + 19, f.begin() + 25), (Bytes{0x05, 0x7C, 0x03, 'm', 'h', 'O'}));
    // FC is the plain text VIF 7C with the extension bit set, so a VIFE (7A) follows after the
    // text. The same 7A marks the temperature offset in the fifth record.
    EXPECT_EQ(Bytes(f.begin() + 29, f.begin() + 36), (Bytes{0x02, 0xFC, 0x03, 'm', 'h', 'O', 0x7A}));
    EXPECT_EQ(Bytes(f.begin() + 38, f.begin() + 40), (Bytes{0x02, 0x66}));
    // DIF 41 is a one byte integer with storage number 1. The settings sent to the converter have
    // to carry the same 41.
    EXPECT_EQ(Bytes(f.begin() + 42, f.begin() + 48), (Bytes{0x41, 0x7C, 0x03, 'p', 'y', 'T'}));
    EXPECT_EQ(Bytes(f.begin() + 49, f.begin() + 52), (Bytes{0x41, 0xE7, 0x7A}));
    ConverterReading r{};
    // The four bytes are copied as they stand, which gives the right float on a host that stores
    // the least significant byte first, as the wire does. memcpy also avoids an unaligned read at
    // offset 25.
    std::memcpy(&r.resistance, &f[25], 4);
    r.resistanceOffset = int16At(f, 36);
    r.temperature = int16At(f, 40);
    r.sensorType = f[48];
    // Without the signed cast, F1 would read as 241 instead of -15.
    r.temperatureOffset = static_cast<std::int8_t>(f[52]);
    r.status = f[16];
    return r;
}

// One converter alone on the bus, with device and line both at 9600 Bd, since a device hears only
// its own rate. The default of 108.31 Ohm is 21.3 °C on a PT100. Tests can still change the device
// through bus->device(0) after it was added.
std::shared_ptr<SimulatedBus> converterBus(double ohm = 108.31) {
    auto bus = std::make_shared<SimulatedBus>();
    SimDevice d = temperatureConverter(0x26120001, 1, 9600);
    d.temperature.resistanceOhm = ohm;
    bus->addDevice(d);
    bus->setLineBaudRate(9600);
    return bus;
}

TEST(SimTemperatureConverter, ReportsItsFiveRecordsInOrder) {
    auto bus = converterBus();
    ConverterReading r = readConverter(*bus);
    EXPECT_FLOAT_EQ(r.resistance, 108.31f);
    EXPECT_EQ(r.resistanceOffset, 0);
    EXPECT_EQ(r.temperature, 213);  // PT100 at 108.31 Ohm: 21.3 °C
    EXPECT_EQ(r.sensorType, 1);
    EXPECT_EQ(r.temperatureOffset, 0);
    EXPECT_EQ(r.status, 0);
}

// Each row sends one setting and checks the acknowledge, the state of the device and the next
// telegram. A refused setting is acknowledged like an accepted one, so only the state and the
// telegram tell them apart.
TEST(SimTemperatureConverter, SettingsAreAcknowledgedAndChangeLaterReadings) {
    struct Row {
        const char* what;
        double ohm;
        // DIF, VIF with its extensions or text, and the value as the last byte. In the first row
        // F1 is -15 tenths, so 21.3 °C reads as 19.8 °C, or 198. In the sensor rows 70 79 54 is
        // "Typ" with its last character first.
        Bytes data;  // after CI 51
        // The values expected afterwards. A refused row expects the starting ones: sensor 1,
        // offset 0, temperature 213.
        int sensorType, temperatureOffset, temperature;
        bool outOfRange;
    };
    const Row rows[] = {
        {"offset -1.5 °C", 108.31, {0x41, 0xE7, 0xFA, 0x00, 0xF1}, 1, -15, 198, false},
        {"offset +12.7 °C", 108.31, {0x41, 0xE7, 0xFA, 0x00, 0x7F}, 1, 127, 340, false},
        {"sensor PT1000 on a PT1000", 1083.1, {0x41, 0xFC, 0x03, 0x70, 0x79, 0x54, 0x00, 0x03}, 3, 0, 213, false},
        {"sensor PT1000 on a PT100", 108.31, {0x41, 0xFC, 0x03, 0x70, 0x79, 0x54, 0x00, 0x03}, 3, 0, 0, true},
        {"sensor resistance only", 108.31, {0x41, 0xFC, 0x03, 0x70, 0x79, 0x54, 0x00, 0x00}, 0, 0, 0, false},
        {"sensor code 12 is refused", 108.31, {0x41, 0xFC, 0x03, 0x70, 0x79, 0x54, 0x00, 0x0C}, 1, 0, 213, false},
        {"text not sent last character first", 108.31, {0x41, 0xFC, 0x03, 'T', 'y', 'p', 0x00, 0x03}, 1, 0, 213, false},
        {"offset without storage number", 108.31, {0x01, 0xE7, 0xFA, 0x00, 0xF1}, 1, 0, 213, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // A new bus for each row, so that no setting carries over into the next one.
        auto bus = converterBus(row.ohm);
        // The setting goes to address FD, so the converter has to be selected before it.
        roundTrip(*bus, selection(wireOf(bus->device(0))));
        EXPECT_EQ(roundTrip(*bus, longFrame(0x63, 0xFD, 0x51, row.data)), Bytes{E5});
        EXPECT_EQ(bus->device(0).temperature.sensorType, row.sensorType);
        EXPECT_EQ(bus->device(0).temperature.temperatureOffsetTenths, row.temperatureOffset);
        ConverterReading r = readConverter(*bus);
        EXPECT_EQ(r.sensorType, row.sensorType);
        EXPECT_EQ(r.temperatureOffset, row.temperatureOffset);
        // A PT100 of 108.31 Ohm read as a PT1000 is far too low for the curve. The test asks only
        // for a reading below -30.0 °C and leaves the exact figure open.
        if (row.outOfRange) {
            EXPECT_LT(r.temperature, -300) << "far below the range of the sensor";
        } else {
            // One tenth of a degree either way is allowed for rounding.
            EXPECT_NEAR(r.temperature, row.temperature, 1);
        }
        // Only this bit is compared. Sensor type 0 reports a temperature of 0 without setting it,
        // because no curve is in use.
        EXPECT_EQ((r.status & 0x10) != 0, row.outOfRange);
    }
}

// The offset is taken off before the curve is applied: 110.31 less 2.0 Ohm leaves 108.31 Ohm, or
// 21.3 °C. The resistance record still shows the full 110.31 Ohm.
TEST(SimTemperatureConverter, TemperatureFollowsResistanceOffset) {
    auto bus = converterBus(110.31);
    bus->device(0).temperature.resistanceOffsetTenths = 20;  // 2.0 Ohm of wire
    ConverterReading r = readConverter(*bus);
    EXPECT_EQ(r.resistanceOffset, 20);
    EXPECT_FLOAT_EQ(r.resistance, 110.31f);
    EXPECT_EQ(r.temperature, 213);
}

// A setting meant for the converter must not disturb a meter, though the meter acknowledges it
// like any other data sent to it.
TEST(SimTemperatureConverter, OtherDevicesAcknowledgeButIgnoreConverterSettings) {
    auto bus = std::make_shared<SimulatedBus>();
    bus->addDevice(waterMeter(0x71543298, 11, 9600));
    bus->setLineBaudRate(9600);
    Bytes before = readTelegram(*bus);
    // The meter is still selected from the read above, so FD reaches it without another selection.
    EXPECT_EQ(roundTrip(*bus, longFrame(0x63, 0xFD, 0x51, {0x41, 0xE7, 0xFA, 0x00, 0xF1})), Bytes{E5});
    Bytes after = readTelegram(*bus, false);
    ASSERT_EQ(before.size(), after.size());
    // Only the records are compared. The head holds an access number that may move on with each
    // answer, and the checksum would change with it.
    EXPECT_EQ(Bytes(before.begin() + 19, before.end() - 2), Bytes(after.begin() + 19, after.end() - 2));
}

// Known pairs pin each of the eleven curves to outside figures. The second loop then checks that
// the two directions agree with each other over the whole range.
TEST(SimSensorCurves, StandardResistancesAndInverse) {
    struct Row {
        int code;
        double celsius, ohm;
    };
    const Row rows[] = {
        {1, 0.0, 100.0},      {1, 100.0, 138.5055}, {1, -30.0, 88.2217}, {2, 0.0, 500.0},     {3, 0.0, 1000.0},
        {3, 100.0, 1385.055}, {4, 0.0, 100.0},      {4, 100.0, 161.78},  {5, 0.0, 1000.0},    {6, 25.0, 1800.0},
        {7, 25.0, 10000.0},   {8, 25.0, 20000.0},   {9, 25.0, 2000.0},   {10, 400.0, 247.09}, {11, 0.0, 1000.0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.code);
        const SensorCurveRow* curve = sensorCurve(row.code);
        // The rows cover all codes from 1 to 11 and this stops the test at a missing curve, so the
        // loop further down can use its pointers without a check.
        ASSERT_NE(curve, nullptr);
        // The tolerance grows with the value: 0.02 Ohm at 100 Ohm, 4 Ohm at 20000 Ohm.
        EXPECT_NEAR(sensorResistance(*curve, row.celsius), row.ohm, row.ohm * 2e-4);
        EXPECT_NEAR(sensorTemperature(*curve, row.ohm), row.celsius, 0.05);
    }
    // NTC falls with temperature, the others rise; all invert over their range.
    for (int code = 1; code <= 11; ++code) {
        const SensorCurveRow* curve = sensorCurve(code);
        // Steps of 10 °C from the lower end, so the upper end itself is hit only if the range is a
        // multiple of ten. The tolerance can be as tight as 1e-6 because the resistance comes from
        // the curve itself and not from a rounded figure.
        for (double t = curve->minimumCelsius; t <= curve->maximumCelsius; t += 10.0)
            EXPECT_NEAR(sensorTemperature(*curve, sensorResistance(*curve, t)), t, 1e-6) << code << " at " << t;
    }
    // The first code above the last curve and a negative one give null, not a neighbouring curve.
    EXPECT_EQ(sensorCurve(12), nullptr);
    EXPECT_EQ(sensorCurve(-1), nullptr);
}

TEST(SimPulseConverter, CountAndTimeStampGrowWithBusTime) {
    auto bus = std::make_shared<SimulatedBus>();
    SimDevice d = pulseConverter(0x26120002, 2, 9600);
    d.pulse.countAtStart = 1000;
    // One pulse every 10 s. The first telegram is read within the first two seconds, so it still
    // shows the starting count.
    d.pulse.pulsesPerHour = 360;
    d.pulse.frozenCount = 900;
    // Half an hour before the year ends, so that one hour more has to carry through day, month and
    // year.
    d.pulse.year = 2026, d.pulse.month = 12, d.pulse.day = 31, d.pulse.hour = 23, d.pulse.minute = 30;
    bus->addDevice(d);
    bus->setLineBaudRate(9600);
    // Cuts off the 19 byte head and the checksum and stop byte, whose contents are not the subject
    // here.
    auto records = [](const Bytes& f) { return Bytes(f.begin() + 19, f.end() - 2); };
    Bytes first = records(readTelegram(*bus));
    // 04 FD 3A count, 04 6D type F time stamp, 44 FD 3A frozen count.
    EXPECT_EQ(first, (Bytes{0x04,
                            0xFD,
                            0x3A,
                            0xE8,
                            0x03,
                            0x00,
                            0x00,  // 1000
                            0x04,
                            0x6D,
                            30,
                            23,
                            31 | (26 & 7) << 5,
                            12 | (26 >> 3) << 4,
                            0x44,
                            0xFD,
                            0x3A,
                            0x84,
                            0x03,
                            0x00,
                            0x00}));  // 900
    bus->sleep(3'600'000);            // one hour: into the new year
    // The bit is flipped to ask for a fresh telegram. A repeat would bring back the old count and
    // time.
    Bytes later = records(readTelegram(*bus, false));
    // The count is now 1360, or 0x0550, and the clock shows 00:30 on 1 January 2027. The frozen
    // count stays at 900, since it does not follow the running one.
    EXPECT_EQ(later, (Bytes{0x04,
                            0xFD,
                            0x3A,
                            0x50,
                            0x05,
                            0x00,
                            0x00,  // 1000 + 360
                            0x04,
                            0x6D,
                            30,
                            0,
                            1 | (27 & 7) << 5,
                            1 | (27 >> 3) << 4,
                            0x44,
                            0xFD,
                            0x3A,
                            0x84,
                            0x03,
                            0x00,
                            0x00}));
}

// Each device is tried by itself at its own line rate, first its selection and then all its
// telegrams. The totals at the end make sure that the demo bus keeps both converter models and at
// least two meters.
TEST(SimDefaultBus, EveryDeviceIsSelectableAndSendsValidTelegrams) {
    std::vector<SimDevice> devices = defaultBusDevices();
    int temperatureConverters = 0, pulseConverters = 0, meters = 0;
    for (std::size_t i = 0; i < devices.size(); ++i) {
        const SimDevice& d = devices[i];
        SCOPED_TRACE(d.name);
        // A true comparison adds one. The version has to match as well, so a converter with
        // another version is not counted.
        temperatureConverters += d.model == SimModel::TemperatureConverter && d.version == 63;
        pulseConverters += d.model == SimModel::PulseConverter && d.version == 61;
        meters += d.model == SimModel::Meter;
        // A new bus for each device, so that no selection or FCB state is left from the one
        // before.
        auto bus = defaultBus();
        bus->setLineBaudRate(d.baudRate);
        // A single clean E5 also shows that no second device answers to the same full address.
        ASSERT_EQ(roundTrip(*bus, selection(wireOf(d))), Bytes{E5});
        // Read all telegrams, then one more (from the start again).
        bool fcb = true;
        // One pass more than there are telegrams, so the last one has to start again from the
        // first. A device with no telegram list of its own still gets one read. The bit flips on
        // every pass, otherwise the device would repeat itself.
        for (int t = 0; t <= static_cast<int>(d.telegrams.size()); ++t, fcb = !fcb) {
            // A frame of 261 bytes needs about 1.2 s at 2400 Bd, so the usual 600 ms would cut it
            // off.
            Bytes f = roundTrip(*bus, reqUd2(0xFD, fcb), 2000);
            EXPECT_TRUE(isValidDataFrame(f)) << "telegram " << t;
            // This limits the whole frame and not its L field, so L can be 249 at most.
            EXPECT_LE(f.size(), 255u);
            // The frame check above does not stop the test, so an empty or short answer must not
            // be indexed.
            if (f.size() > 15) {
                // The answer carries the device's primary address even though it was asked through
                // FD.
                EXPECT_EQ(f[5], d.primaryAddress);
            }
        }
    }
    EXPECT_GE(temperatureConverters, 1);
    EXPECT_GE(pulseConverters, 1);
    EXPECT_GE(meters, 2);
}

// FF in the lowest id byte leaves the last two digits open, and the other FF bytes do the same for
// manufacturer, version and medium. A search by wildcard has to find a collision here.
TEST(SimDefaultBus, TwoMetersShareTheirFirstSixDigits) {
    auto bus = defaultBus();
    // 715432xx: both meters answer a selection that fixes six digits.
    Bytes got = roundTrip(*bus, selection({0xFF, 0x32, 0x54, 0x71, 0xFF, 0xFF, 0xFF, 0xFF}));
    EXPECT_FALSE(got.empty());
    // Something arrived, but not a lone E5. What the collision looks like is left open.
    EXPECT_NE(got, Bytes{E5});
}

TEST(SimBusFile, ReadsDevicesKnobsAndTelegrams) {
    // Adjacent literals without a line break in them join into one line of the file, as for the
    // third device. A telegram line belongs to the device above it, a bar parts the records from
    // the manufacturer data, and a # starts a comment anywhere in the line.
    const char* text =
        "# two meters and the demo bus\n"
        "device meter id=12345678 manufacturer=ABC version=1 medium=7 address=5 baud=2400 delay=40\n"
        "telegram 01 13 01\n"
        "telegram 01 13 02 | AA 55   # manufacturer data\n"
        "device temperature-converter id=26129999 address=3 sensor=7 temperature-offset=-15 resistance=10000\n"
        "device water-meter id=1234A678 noise=00,FF chunk=10 chunk-gap=50 lost-byte=3 bad-checksum cfield=18"
        " silent endless extra-delay=100 trailing=16\n"
        "default\n";
    SimulatedBus bus;
    std::string error;
    ASSERT_TRUE(loadBusDescription(text, bus, error)) << error;
    // The "default" line adds the demo devices behind the three named ones, so those keep indexes
    // 0 to 2.
    ASSERT_EQ(bus.deviceCount(), 3 + static_cast<int>(defaultBusDevices().size()));
    const SimDevice& m = bus.device(0);
    EXPECT_EQ(m.id, 0x12345678u);
    // Three letters of five bits each, with A as 1: 1 * 1024 + 2 * 32 + 3 = 0x0443.
    EXPECT_EQ(m.manufacturer, 0x0443);
    EXPECT_EQ(m.primaryAddress, 5);
    EXPECT_EQ(m.baudRate, 2400);
    // The delay counts bit times, not milliseconds: 40 of them are about 17 ms at 2400 Bd.
    EXPECT_EQ(m.responseDelayBits, 40);
    ASSERT_EQ(m.telegrams.size(), 2u);
    EXPECT_EQ(m.telegrams[1].records, (Bytes{0x01, 0x13, 0x02}));
    EXPECT_EQ(m.telegrams[1].manufacturerData, (Bytes{0xAA, 0x55}));
    const SimDevice& t = bus.device(1);
    EXPECT_EQ(t.model, SimModel::TemperatureConverter);
    EXPECT_EQ(t.temperature.sensorType, 7);
    EXPECT_EQ(t.temperature.temperatureOffsetTenths, -15);
    EXPECT_DOUBLE_EQ(t.temperature.resistanceOhm, 10000.0);
    const SimFaults& f = bus.device(2).faults;
    // The id may hold the digits A to F as well as decimal ones.
    EXPECT_EQ(bus.device(2).id, 0x1234A678u);
    EXPECT_EQ(f.noise, (Bytes{0x00, 0xFF}));
    // Byte lists and cfield are read as hex without a prefix, so 16 means 0x16 and 18 means 0x18.
    // Plain numbers such as chunk=10 are decimal.
    EXPECT_EQ(f.trailing, Bytes{0x16});
    EXPECT_EQ(f.chunkSize, 10);
    EXPECT_EQ(f.chunkGapMs, 50);
    EXPECT_EQ(f.lostByte, 3);
    EXPECT_EQ(f.dataCField, 0x18);
    EXPECT_EQ(f.extraDelayMs, 100);
    EXPECT_TRUE(f.badChecksum && f.silent && f.endlessRecords);
}

// One device for each case: answer at the latest moment, a fixed delay, and neither. Setting one
// knob must not switch on the other.
TEST(SimBusFile, TimingKnobsAreOffUnlessNamed) {
    SimulatedBus bus;
    std::string error;
    ASSERT_TRUE(
        loadBusDescription("device water-meter id=11111111 latest-answer\n"
                           "device water-meter id=11111112 delay-ms=6\n"
                           "device water-meter id=11111113\n",
                           bus, error))
        << error;
    EXPECT_TRUE(bus.device(0).answersAtLatest);
    EXPECT_EQ(bus.device(0).responseDelayMs, 0);
    EXPECT_FALSE(bus.device(1).answersAtLatest);
    EXPECT_EQ(bus.device(1).responseDelayMs, 6);
    EXPECT_FALSE(bus.device(2).answersAtLatest);
    EXPECT_EQ(bus.device(2).responseDelayMs, 0);
    for (const SimDevice& d : defaultBusDevices()) EXPECT_TRUE(!d.answersAtLatest && d.responseDelayMs == 0);
    // Zero is what a device has when the key is absent, so writing it out is refused.
    EXPECT_FALSE(loadBusDescription("device water-meter id=11111111 delay-ms=0", bus, error));
    EXPECT_EQ(error, "line 1: bad value for delay-ms");
}

// Each row is loaded behind a good device line. This proves that the error names the right line
// and that a description is applied as a whole or not at all.
TEST(SimBusFile, ErrorsNameTheLineAndLeaveTheBusAlone) {
    struct Row {
        const char* text;
        // Worded as if the row stood alone. The loop adjusts the line number.
        const char* error;
    };
    const Row rows[] = {
        {"device meter address=5", "line 1: device without id"},
        {"device meter id=1234", "line 1: id needs 8 hex digits"},
        {"\ndevice meter id=12345678 baud=fast", "line 2: bad value for baud"},
        {"device meter id=12345678 address=251", "line 1: bad value for address"},
        {"device meter id=12345678 colour=red", "line 1: unknown key colour"},
        {"device gas-meter id=12345678", "line 1: unknown device type 'gas-meter'"},
        {"telegram 01 13 00", "line 1: telegram lines belong to a 'meter' device"},
        {"device heat-meter id=12345678\ntelegram 01 13 00", "line 2: telegram lines belong to a 'meter' device"},
        {"device meter id=12345678\ntelegram 01 1 00", "line 2: bad byte 1"},
        {"device meter id=12345678 noise=0,FF", "line 1: bad byte list for noise"},
        {"bus 9600", "line 1: unknown keyword 'bus'"},
        {"device meter id=12345678 baud=1000",
         "line 1: baud must be one of 300, 600, 1200, 2400, 4800, 9600, 19200, 38400"},
        {"device meter id=12345678 baud=57600", "line 1: bad value for baud"},
        {"device meter id=12345678 address=+5", "line 1: bad value for address"},
        {"device meter id=12345678 address=0x", "line 1: bad value for address"},
        {"device meter id=12345678 address=5h", "line 1: bad value for address"},
        {"device meter id=12345678 address=0b101", "line 1: bad value for address"},
        {"device meter id=12345678 address=-0x1", "line 1: bad value for address"},
        {"device meter id=12345678 address=99999999999999999999", "line 1: bad value for address"},
        {"device temperature-converter id=12345678 resistance=1e3", "line 1: bad value for resistance"},
        {"device temperature-converter id=12345678 resistance=inf", "line 1: bad value for resistance"},
        {"device temperature-converter id=12345678 resistance=1.0.0", "line 1: bad value for resistance"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        SimulatedBus bus;
        std::string error;
        EXPECT_FALSE(loadBusDescription(std::string("device water-meter id=11111111\n") + row.text, bus, error));
        // The first line above shifts every line number by one.
        std::string expected = row.error;
        expected.replace(5, expected.find(':') - 5, std::to_string(std::stoi(expected.substr(5)) + 1));
        EXPECT_EQ(error, expected);
        // The good device in front must not stay behind when a later line fails.
        EXPECT_EQ(bus.deviceCount(), 0);
    }
    SimulatedBus bus;
    std::string error;
    // 239 record bytes leave room for a closing DIF within L = 255.
    std::string longest = "device meter id=12345678\ntelegram";
    // L counts C, A and CI (3), the fixed data head (12), the records and the closing DIF (1): 3 +
    // 12 + 239 + 1 = 255.
    for (int i = 0; i < 239; ++i) longest += " 2F";
    EXPECT_TRUE(loadBusDescription(longest, bus, error)) << error;
    EXPECT_FALSE(loadBusDescription(longest + " 2F", bus, error));
    EXPECT_EQ(error, "line 2: telegram too long");
    EXPECT_FALSE(loadBusFile("/nonexistent/bus.txt", bus, error));
    // The reason is taken from strerror because its wording depends on the platform.
    EXPECT_EQ(error, std::string("cannot read /nonexistent/bus.txt: ") + std::strerror(ENOENT));
    EXPECT_FALSE(loadBusFile("/tmp", bus, error));
    EXPECT_EQ(error, "/tmp is a folder, not a bus file");
}

// A bus file of more than 1 MB is refused without reading it whole: at the
// limit it loads, one byte more and it is no bus file, as is a device that
// never ends.
TEST(SimBusFile, AFileLargerThanOneMegabyteIsRefused) {
    const std::string device = "device meter id=12345678\n";
    const std::string path = std::string(::testing::TempDir()) + "quorvel_large.bus";
    for (std::size_t size : {busFileLimit, busFileLimit + 1}) {
        SCOPED_TRACE(size);
        // A device line, then one comment line up to the size.
        std::string text = device;
        // Fills up with dashes to the exact size. The next two lines turn that filler into one
        // comment line that ends in a line break, so nothing but the size can make the load fail.
        text.resize(size, '-');
        text[device.size()] = '#';
        text.back() = '\n';
        {
            // Binary mode, since text mode on Windows would write the line breaks as two bytes and
            // push the file over the limit.
            std::FILE* file = std::fopen(path.c_str(), "wb");
            ASSERT_NE(file, nullptr);
            std::fwrite(text.data(), 1, text.size(), file);
            // Closing flushes the buffer, so the load below sees the full size.
            std::fclose(file);
        }
        SimulatedBus bus;
        std::string error;
        const bool loaded = loadBusFile(path.c_str(), bus, error);
        EXPECT_EQ(loaded, size == busFileLimit) << error;
        EXPECT_EQ(bus.deviceCount(), loaded ? 1 : 0);
        if (!loaded) {
            EXPECT_EQ(error, "larger than 1 MB, not a bus file");
        }
    }
    std::remove(path.c_str());
#ifndef _WIN32
    SimulatedBus bus;
    std::string error;
    // /dev/zero has no end of file and reports no useful size, so the limit has to hold while
    // reading.
    EXPECT_FALSE(loadBusFile("/dev/zero", bus, error));
    EXPECT_EQ(error, "larger than 1 MB, not a bus file");
#endif
}

// Numbers are decimal (leading zeros included) or 0x hex; nothing is read
// as octal.
TEST(SimBusFile, NumbersAreDecimalOrHex) {
    struct Row {
        const char* item;
        int address;
    };
    // Read as octal, 010 would give 8. 250 is the highest address taken; 251 is among the errors
    // above.
    constexpr Row rows[] = {
        {"address=010", 10}, {"address=0x10", 16}, {"address=0X1f", 31}, {"address=250", 250}, {"address=0", 0}};
    for (const Row& row : rows) {
        SimulatedBus bus;
        std::string error;
        ASSERT_TRUE(loadBusDescription(std::string("device water-meter id=11111111 ") + row.item, bus, error))
            << row.item << ": " << error;
        EXPECT_EQ(bus.device(0).primaryAddress, row.address) << row.item;
    }
    SimulatedBus bus;
    std::string error;
    // Read as octal, -015 would be -13. A fraction may start with the point, and a rate in hex is
    // checked by its value: 0x960 is 2400.
    ASSERT_TRUE(
        loadBusDescription("device temperature-converter id=26120009 temperature-offset=-015 resistance=.5 "
                           "baud=0x960\ndevice meter id=12345678 baud=300",
                           bus, error))
        << error;
    EXPECT_EQ(bus.device(0).temperature.temperatureOffsetTenths, -15);
    EXPECT_DOUBLE_EQ(bus.device(0).temperature.resistanceOhm, 0.5);
    EXPECT_EQ(bus.device(0).baudRate, 2400);
    EXPECT_EQ(bus.device(1).baudRate, 300);
}

}  // namespace
