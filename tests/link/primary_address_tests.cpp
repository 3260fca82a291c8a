// Commands by primary address against a scripted port: the primary scan
// with its outcomes and range, the readout and the setting frames sent to
// the device's own address without a selection.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "mbus/core/fixed_text.h"
#include "mbus/link/bus_engine.h"
#include "mbus/link/command_catalogue.h"
#include "tests/support/scripted_port.h"

namespace {

// One chunk holding the single byte E5, the acknowledgement a slave gives to a link reset or a
// setting.
const Chunks ack = {{0xE5}};
// No chunks at all: the exchange takes its turn in the script, but nothing arrives.
const Chunks silence = {};

// One command with an engine and scripted port of its own, so cases in a loop share no frames, log
// lines or results.
struct PrimaryRun {
    EngineHarness harness;
    std::unique_ptr<BusCommand> command = std::make_unique<BusCommand>();

    // The reset runs before the fields are filled, so that it cannot undo them. The default
    // address is the value that selects by secondary address, not a direct one.
    explicit PrimaryRun(CommandKind kind = CommandKind::Hallo, std::int32_t primaryAddress = bySecondaryAddress,
                        std::int32_t parameter = 0) {
        resetBusCommand(*command);
        command->port = harness.port();
        command->baudRate = 9600;
        command->kind = kind;
        command->parameter = parameter;
        command->primaryAddress = primaryAddress;
    }
    // Scripts are used up in order, one per frame sent, repeats included. A test therefore has to
    // list them in the order of the expected frames; once they run out, the port stays silent.
    void answers(std::initializer_list<Chunks> scripts) {
        for (const Chunks& c : scripts) harness.device->answer(c);
    }
    // Copies the bytes of each frame sent so far, in sending order, so call it after the engine
    // has run.
    std::vector<Bytes> frames() const {
        std::vector<Bytes> all;
        for (const auto& s : harness.device->sent) all.push_back(s.frame);
        return all;
    }
};

// The checksum is the sum of control byte and address modulo 256: 0x40 + 250 = 0x13A gives 3A. The
// cast does that cut and is also needed because braces refuse a narrowing int.
Bytes shortFrame(std::uint8_t c, std::uint8_t a) { return {0x10, c, a, static_cast<std::uint8_t>(c + a), 0x16}; }

TEST(PrimaryScan, EachAddressGetsALinkResetAndOneDeviceADataRequest) {
    PrimaryRun run;
    run.answers({silence,  // 3: nobody
                 ack,
                 {rspUd()},       // 4: one device, read
                 {{0xE5, 0xE5}},  // 5: two devices at once
                 ack,
                 ack,
                 ack,
                 ack});  // 6: acknowledges, but E5 instead of data (the data request and both repeats)
    // The command was built as Hallo; the scan itself must set the kind, which is checked below.
    run.harness.engine.runPrimaryScan(*run.command, {3, 6});

    // A data request follows only a single clean E5. Silence at 3 and the doubled E5 at 5 each end
    // that address after the link reset, while 6 costs four frames.
    EXPECT_EQ(run.frames(),
              (std::vector<Bytes>{shortFrame(0x40, 3), shortFrame(0x40, 4), shortFrame(0x7B, 4), shortFrame(0x40, 5),
                                  shortFrame(0x40, 6), shortFrame(0x7B, 6), shortFrame(0x7B, 6), shortFrame(0x7B, 6)}));
    const BusCommand& c = *run.command;
    EXPECT_EQ(c.kind, CommandKind::PrimarySearch);
    EXPECT_EQ(c.search.searchState, SearchState::Ended);
    EXPECT_EQ(c.search.scannedAddress, 6);
    EXPECT_EQ(c.search.slavesFound, 1);
    EXPECT_STREQ(c.searchTable.entries[0].secondaryAddress, "12345678-ABC-1-7");
    // The device answered at 4, yet its header says 1: the table keeps what the device reports,
    // not the address scanned.
    EXPECT_EQ(c.searchTable.entries[0].primaryAddress, 1);  // as the answer's header says
    EXPECT_STREQ(c.searchTable.entries[1].secondaryAddress, "");
    EXPECT_EQ(c.search.sharedPrimaryAddresses, 1);
    EXPECT_EQ(c.search.unreadableDevices, 1);
    EXPECT_EQ(c.search.duplicateAddresses, 0);
    // Anomalies are stored in scan order, so the shared address 5 comes before the unreadable 6.
    EXPECT_EQ(c.search.anomalies[0].kind, SearchAnomalyKind::SharedPrimaryAddress);
    EXPECT_EQ(c.search.anomalies[0].primaryAddress, 5);
    EXPECT_EQ(c.search.anomalies[1].kind, SearchAnomalyKind::Unreadable);
    EXPECT_EQ(c.search.anomalies[1].primaryAddress, 6);

    const auto& lines = run.harness.lines;
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[0], "mbus-Param   br:9600   command:PRIMARY_SEARCH   secAdr:   param:0");
    EXPECT_EQ(lines[1], "PRIMARY_SEARCH: started, addresses 3 to 6");
    EXPECT_TRUE(run.harness.logged("PRIMARY_SEARCH: found 12345678-ABC-1-7   1"));
    EXPECT_TRUE(run.harness.logged("PRIMARY_SEARCH: several slaves answered at primary address 5"));
    EXPECT_TRUE(run.harness.logged("PRIMARY_SEARCH: slave at primary address 6 sent no valid data-telegram"));
    EXPECT_EQ(lines.back(), "PRIMARY_SEARCH: finished");
}

// Both ends are limited to 0 to 250, so -3 to 999 sends 251 resets. A range whose start lies above
// its end sends nothing, but the search still reaches Ended.
TEST(PrimaryScan, TheRangeIsCutToTheAddressesThatExist) {
    struct Case {
        PrimaryRange range;
        int firstSent;  // -1: nothing sent
        int lastSent;
        std::size_t count;
    } cases[] = {
        {{-3, 999}, 0, 250, 251},
        {{250, 250}, 250, 250, 1},
        {{7, 3}, -1, -1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.range.first);
        PrimaryRun run;
        run.harness.engine.runPrimaryScan(*run.command, c.range);
        const std::vector<Bytes> frames = run.frames();
        // Stops the test on a wrong count, since front() and back() on an empty vector are
        // undefined.
        ASSERT_EQ(frames.size(), c.count);
        if (c.count > 0) {
            EXPECT_EQ(frames.front(), shortFrame(0x40, static_cast<std::uint8_t>(c.firstSent)));
            EXPECT_EQ(frames.back(), shortFrame(0x40, static_cast<std::uint8_t>(c.lastSent)));
        }
        EXPECT_EQ(run.command->search.searchState, SearchState::Ended);
        EXPECT_EQ(run.command->search.slavesFound, 0);
    }
}

TEST(ReadByPrimary, ResetsAndRequestsTheDevicesOwnAddressWithAlternatingFcb) {
    PrimaryRun run(CommandKind::GetData, 4);
    // The 1F closing the first telegram announces another one, so the engine asks again; the
    // second lacks it and ends the reading.
    run.answers({ack, {rspUd({0x01, 0x13, 0x2A, 0x1F})}, {rspUd({0x01, 0x13, 0x2B})}});
    run.harness.engine.run(*run.command);
    // 7B and 5B differ only in bit 0x20, the FCB. Toggling it asks for the next telegram; leaving
    // it unchanged asks for the same one again.
    EXPECT_EQ(run.frames(), (std::vector<Bytes>{shortFrame(0x40, 4), shortFrame(0x7B, 4), shortFrame(0x5B, 4)}));
    EXPECT_EQ(run.command->store.failedTelegram, 0);
    int secondTelegramRows = 0;
    for (const RecordRow& row : run.command->store.rows) secondTelegramRows += row.telegramNo == 2;
    EXPECT_EQ(secondTelegramRows, 1);
    // The command was given no secondary address; this one comes from the header of the answer.
    EXPECT_STREQ(run.command->store.secondaryAddress, "12345678-ABC-1-7");
    EXPECT_EQ(run.harness.lines.back(), "GET_DATA: got 2 data-telegram(s) from slave at primary address 4");

    // Address 0 is a real address, not "unset". With nothing scripted even the link reset goes
    // unanswered, and the data request is sent all the same.
    PrimaryRun absent(CommandKind::GetData, 0);
    absent.harness.engine.run(*absent.command);
    // No answer: the data request goes twice more, FCB unchanged.
    EXPECT_EQ(absent.frames(),
              (std::vector<Bytes>{shortFrame(0x40, 0), shortFrame(0x7B, 0), shortFrame(0x7B, 0), shortFrame(0x7B, 0)}));
    EXPECT_EQ(absent.command->store.failedTelegram, 1);
    EXPECT_EQ(absent.harness.lines.back(), "GET_DATA: data-telegram 1 from slave at primary address 0 invalid");
}

TEST(SettingsByPrimary, TheFrameGoesToTheAddressWithoutSelection) {
    // In each frame the length byte, sent twice, counts from the control byte to the last data
    // byte, and the checksum covers the same span. For address 7: 53+05+51+01+7A+07 = 12B, so 2B.
    // The baud rate has no data bytes, its CI byte BB stands for 2400; the offset -15, in tenths
    // of a degree, appears as F1.
    struct Case {
        CommandKind kind;
        std::int32_t parameter;
        Bytes frame;
        const char* line;
    } cases[] = {
        {CommandKind::SetPrimaryAddress,
         7,
         {0x68, 0x06, 0x06, 0x68, 0x53, 0x05, 0x51, 0x01, 0x7A, 0x07, 0x2B, 0x16},
         "SET_PRIMARY_ADDRESS: set slave at primary address 5 to address 7"},
        {CommandKind::SetBaudRate,
         2400,
         {0x68, 0x03, 0x03, 0x68, 0x73, 0x05, 0xBB, 0x33, 0x16},
         "SET_BAUDRATE: set slave at primary address 5 to 2400Bd"},
        {CommandKind::SetTemperatureOffset,
         -15,
         {0x68, 0x08, 0x08, 0x68, 0x63, 0x05, 0x51, 0x41, 0xE7, 0xFA, 0x00, 0xF1, 0xCC, 0x16},
         "SND_UD_SET_TEMP: set slave at primary address 5 to temperature offset of -1.5 °C"},
        {CommandKind::SetSensorType,
         3,
         {0x68, 0x0B, 0x0B, 0x68, 0x63, 0x05, 0x51, 0x41, 0xFC, 0x03, 0x70, 0x79, 0x54, 0x00, 0x03, 0x39, 0x16},
         "SND_UD_SET_SENSOR: set slave at primary address 5 to sensor type 3"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(commandName(c.kind));
        PrimaryRun run(c.kind, 5, c.parameter);
        run.answers({ack});
        run.harness.engine.run(*run.command);
        // Comparing the whole list also proves that no link reset or selection went out before the
        // setting.
        EXPECT_EQ(run.frames(), std::vector<Bytes>{c.frame});
        EXPECT_EQ(run.command->response, CommandResponse::Ok);
        EXPECT_TRUE(run.harness.logged(c.line));
    }
    // Silence to the setting itself: one frame, the failure line, No Answer.
    PrimaryRun run(CommandKind::SetPrimaryAddress, 5, 7);
    // Unlike a data request, an unanswered setting is not repeated.
    run.harness.engine.run(*run.command);
    EXPECT_EQ(run.frames().size(), 1u);
    EXPECT_EQ(run.command->response, CommandResponse::NoAnswer);
    EXPECT_TRUE(run.harness.logged("SET_PRIMARY_ADDRESS: could not set slave at primary address 5 to primary address"));
}

// Tests both borders: 0 and 250 are direct, while 251 and negative values fall back to the
// secondary address.
TEST(SettingsByPrimary, OnlyAddressesZeroTo250AreDirect) {
    struct Case {
        std::int32_t primaryAddress;
        bool direct;
    } cases[] = {{bySecondaryAddress, false}, {0, true}, {250, true}, {251, false}, {-7, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.primaryAddress);
        PrimaryRun run(CommandKind::SetBaudRate, c.primaryAddress, 2400);
        // Filled in for the direct cases too, which shows that a valid primary address takes
        // precedence over it.
        copyText(run.command->secondaryAddress, "12345678-ABC-1-7");
        EXPECT_EQ(addressesByPrimary(*run.command), c.direct);
        run.harness.engine.run(*run.command);
        ASSERT_FALSE(run.frames().empty());
        // By secondary address the first frame is the selection (CI 52 at 253).
        const Bytes first = run.frames().front();
        // In a long frame byte 5 is the address and byte 6 the CI: BB when the setting goes out
        // directly, 52 for a selection.
        EXPECT_EQ(first[5], c.direct ? c.primaryAddress : 0xFD);
        EXPECT_EQ(first[6], c.direct ? 0xBB : 0x52);
        // The temporary string behind c_str() lives until the comparison is done; keeping the
        // pointer in a variable would leave it dangling.
        EXPECT_STREQ(
            deviceName(*run.command).text,
            c.direct ? ("at primary address " + std::to_string(c.primaryAddress)).c_str() : "12345678-ABC-1-7");
    }
}

}  // namespace
