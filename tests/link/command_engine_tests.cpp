// BusEngine::run: dispatch, the connection test and the four setting commands
// with their frames, debug lines and responses.
#include <gtest/gtest.h>

#include <memory>

#include "mbus/core/debug_protocol.h"
#include "mbus/core/fixed_text.h"
#include "mbus/link/bus_engine.h"
#include "mbus/link/command_catalogue.h"
#include "tests/support/scripted_port.h"

namespace {

const char* const device = "12345678-ABC-1-7";
// Selection frame for the device above: the id goes out low byte first (78 56 34 12). ABC packs as
// 1*1024 + 2*32 + 3 = 0443h, sent as 43 04, followed by version 01 and medium 07. Bytes 53 to 07
// add up to 305h, which leaves the checksum 05. L is 0B for those eleven bytes.
const Bytes selection = {0x68, 0x0B, 0x0B, 0x68, 0x53, 0xFD, 0x52, 0x78, 0x56,
                         0x34, 0x12, 0x43, 0x04, 0x01, 0x07, 0x05, 0x16};

// Holds one command ready to run together with the scripted device it talks to. The order of use
// is: construct, queue the answers, run the engine, then read frames, lines and response.
struct CommandRun {
    EngineHarness harness;
    std::unique_ptr<BusCommand> command = std::make_unique<BusCommand>();

    CommandRun(CommandKind kind, const char* secondaryAddress, std::int32_t parameter, std::int32_t baudRate = 9600) {
        // The reset comes before the assignments, so whatever it writes cannot undo them.
        resetBusCommand(*command);
        command->port = harness.port();
        command->baudRate = baudRate;
        copyText(command->secondaryAddress, secondaryAddress);
        command->kind = kind;
        command->parameter = parameter;
    }
    // One script for each frame sent, in sending order. Within a script each chunk is what a read
    // finds, so the first script of a setting command answers the selection and the second the
    // setting frame.
    void answers(std::initializer_list<Chunks> scripts) {
        for (const Chunks& c : scripts) harness.device->answer(c);
    }
    std::vector<Bytes> frames() const {
        std::vector<Bytes> all;
        for (const auto& s : harness.device->sent) all.push_back(s.frame);
        return all;
    }
    // The command's own line and the response line, the last two of the protocol.
    std::vector<std::string> lastTwoLines() const {
        // With fewer than two lines, end() - 2 would point before the start, so everything there
        // is comes back and the comparison fails readably.
        const auto& l = harness.lines;
        return l.size() < 2 ? l : std::vector<std::string>(l.end() - 2, l.end());
    }
};

const Chunks ack = {{0xE5}};
const Chunks silence = {};
// Two E5 in one read, as when two devices acknowledge. An acknowledgement is exactly one byte, so
// this counts as garbled and becomes "Unknown".
const Chunks garbage = {{0xE5, 0xE5}};

}  // namespace

// The response text follows from the answer alone: one E5, nothing at all, or anything else. The
// log has to open with the command line and close with the response.
TEST(RunBusCommand, HalloJudgesTheAnswerToSndNkeEveryone) {
    struct Case {
        Chunks answer;
        const char* response;
    } cases[] = {{ack, "OK"}, {silence, "No Answer"}, {garbage, "Unknown"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.response);
        CommandRun run(CommandKind::Hallo, "", 0);
        run.answers({c.answer});
        run.harness.engine.run(*run.command);
        EXPECT_STREQ(responseText(run.command->response), c.response);
        // Address FE reaches every device without a selection, which is why the secondary address
        // may be empty. The checksum is 40 + FE = 13E, cut to 3E.
        EXPECT_EQ(run.frames(), std::vector<Bytes>{Bytes({0x10, 0x40, 0xFE, 0x3E, 0x16})});
        ASSERT_FALSE(run.harness.lines.empty());
        EXPECT_EQ(run.harness.lines.front(), "mbus-Param   br:9600   command:HALLO   secAdr:   param:0");
        EXPECT_EQ(run.harness.lines.back(), std::string("HALLO: response = ") + c.response);
    }
}

// The record is not reset between the runs, so the second answer has to replace the "Unknown" left
// by the first.
TEST(RunBusCommand, HalloTwiceWithTheSameRecord) {
    CommandRun run(CommandKind::Hallo, "", 0);
    run.answers({garbage, ack});
    run.harness.engine.run(*run.command);
    EXPECT_STREQ(responseText(run.command->response), "Unknown");
    run.harness.engine.run(*run.command);
    EXPECT_STREQ(responseText(run.command->response), "OK");
}

// The primary scan needs its range (runPrimaryScan); a value that is no
// kind names nothing. Neither sends a frame.
TEST(RunBusCommand, OnlyKindsWithARunnerRunThroughRun) {
    struct Case {
        CommandKind kind;
        const char* name;
    } cases[] = {
        {CommandKind::PrimarySearch, "PRIMARY_SEARCH"},
        {static_cast<CommandKind>(commandKindCount), ""},
        {static_cast<CommandKind>(-1), ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.kind));
        CommandRun run(c.kind, device, 0);
        // Acknowledgements are waiting although no frame is expected. Had an exchange run after
        // all, the response would not stay empty.
        run.answers({ack, ack});
        run.harness.engine.run(*run.command);
        EXPECT_TRUE(run.frames().empty());
        EXPECT_STREQ(responseText(run.command->response), "");
        // The command line is logged before the kind is found to have no runner, and no response
        // line follows. An unknown kind shows an empty name.
        EXPECT_EQ(run.harness.lines, std::vector<std::string>{"mbus-Param   br:9600   command:" + std::string(c.name) +
                                                              "   secAdr:12345678-ABC-1-7   param:0"});
    }
}

// Each of the four commands is taken through a failed selection, a failed setting and a success.
// The response always comes from the last exchange that ran, so a garbled selection gives
// "Unknown" although an acknowledgement was queued for the setting frame.
TEST(RunBusCommand, SettingCommandsSelectFirstAndJudgeTheLastAnswer) {
    // The new address 5 is the last data byte. 53 + FD + 51 + 01 + 7A + 05 = 221h gives the
    // checksum 21.
    const Bytes setAddress5 = {0x68, 0x06, 0x06, 0x68, 0x53, 0xFD, 0x51, 0x01, 0x7A, 0x05, 0x21, 0x16};
    // The rate travels in the CI field itself, BE for 19200, so no data follows and L is only 3.
    const Bytes set19200 = {0x68, 0x03, 0x03, 0x68, 0x73, 0xFD, 0xBE, 0x2E, 0x16};
    // The offset is counted in tenths of a degree: -15 is -1.5 °C and goes out as one signed byte,
    // 256 - 15 = F1. The C byte differs between the commands (53, 73, 63), and comparing whole
    // frames keeps each one as it is.
    const Bytes setMinus15 = {0x68, 0x08, 0x08, 0x68, 0x63, 0xFD, 0x51, 0x41, 0xE7, 0xFA, 0x00, 0xF1, 0xC4, 0x16};
    // The sensor type is the last data byte, 03 ahead of the checksum 31.
    const Bytes setSensor3 = {0x68, 0x0B, 0x0B, 0x68, 0x63, 0xFD, 0x51, 0x41, 0xFC,
                              0x03, 0x70, 0x79, 0x54, 0x00, 0x03, 0x31, 0x16};
    const std::string sel = device;
    struct Case {
        CommandKind command;
        std::int32_t parameter;
        Chunks selectAnswer;
        Chunks settingAnswer;
        Bytes settingFrame;  // empty: not sent
        const char* line;
        const char* response;
    } cases[] = {
        {CommandKind::SetPrimaryAddress,
         5,
         silence,
         ack,
         {},
         "SET_PRIMARY_ADDRESS: slave 12345678-ABC-1-7 unavailable",
         "No Answer"},
        {CommandKind::SetPrimaryAddress, 5, ack, silence, setAddress5,
         "SET_PRIMARY_ADDRESS: could not set slave 12345678-ABC-1-7 to primary address", "No Answer"},
        {CommandKind::SetPrimaryAddress, 5, ack, ack, setAddress5,
         "SET_PRIMARY_ADDRESS: set slave 12345678-ABC-1-7 to address 5", "OK"},
        {CommandKind::SetBaudRate,
         19200,
         garbage,
         ack,
         {},
         "SET_BAUDRATE: no answer from slave 12345678-ABC-1-7 with 9600Bd",
         "Unknown"},
        {CommandKind::SetBaudRate, 19200, ack, garbage, set19200,
         "SET_BAUDRATE: no answer from slave 12345678-ABC-1-7 with 9600Bd", "Unknown"},
        {CommandKind::SetBaudRate, 19200, ack, ack, set19200, "SET_BAUDRATE: set slave 12345678-ABC-1-7 to 19200Bd",
         "OK"},
        {CommandKind::SetTemperatureOffset,
         -15,
         silence,
         ack,
         {},
         "SND_UD_SET_TEMP: no answer from slave 12345678-ABC-1-7 ",
         "No Answer"},
        // The value is reported as set once the frame went out, whatever the answer.
        {CommandKind::SetTemperatureOffset, -15, ack, silence, setMinus15,
         "SND_UD_SET_TEMP: set slave 12345678-ABC-1-7 to temperature offset of -1.5 °C", "No Answer"},
        {CommandKind::SetTemperatureOffset, -15, ack, ack, setMinus15,
         "SND_UD_SET_TEMP: set slave 12345678-ABC-1-7 to temperature offset of -1.5 °C", "OK"},
        {CommandKind::SetSensorType,
         3,
         garbage,
         ack,
         {},
         "SND_UD_SET_SENSOR: no answer from slave 12345678-ABC-1-7 ",
         "Unknown"},
        {CommandKind::SetSensorType, 3, ack, garbage, setSensor3,
         "SND_UD_SET_SENSOR: set slave 12345678-ABC-1-7 to sensor type 3", "Unknown"},
        {CommandKind::SetSensorType, 3, ack, ack, setSensor3,
         "SND_UD_SET_SENSOR: set slave 12345678-ABC-1-7 to sensor type 3", "OK"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(commandName(c.command)) + " -> " + c.line);
        CommandRun run(c.command, device, c.parameter);
        run.answers({c.selectAnswer, c.settingAnswer});
        run.harness.engine.run(*run.command);

        // The selection goes out in every case. The setting frame may follow only after an
        // acknowledged selection, so a case without one also proves that nothing was written to
        // the device.
        std::vector<Bytes> expected = {selection};
        if (!c.settingFrame.empty()) expected.push_back(c.settingFrame);
        EXPECT_EQ(run.frames(), expected);
        EXPECT_EQ(run.lastTwoLines(), (std::vector<std::string>{
                                          c.line, std::string(commandName(c.command)) + ": response = " + c.response}));
        EXPECT_STREQ(responseText(run.command->response), c.response);
        EXPECT_EQ(run.harness.lines.front(), "mbus-Param   br:9600   command:" + std::string(commandName(c.command)) +
                                                 "   secAdr:12345678-ABC-1-7   param:" + std::to_string(c.parameter));
    }
}

// The device is told to use 2400, but the command's own rate must stay 9600; moving the line to
// the new rate is up to the caller.
TEST(RunBusCommand, SetBaudRateLeavesThePortRateAlone) {
    CommandRun run(CommandKind::SetBaudRate, device, 2400, 9600);
    run.answers({ack, ack});
    run.harness.engine.run(*run.command);
    EXPECT_EQ(run.command->baudRate, 9600);
    // Both exchanges ran at 9600 Bd: two settle delays of 500 ms and one 8 ms pause each.
    EXPECT_EQ(run.harness.device->now, 2 * (500 + 8));
}

TEST(EngineSinks, SleepReceivesEveryWaitAndAbsentRawSinkAddsNothing) {
    int total = 0;
    // The sinks are given by position: debug lines, raw data, sleep. Empty braces leave a sink
    // out.
    BusEngine engine({{}, {}, [&](int ms) { total += ms; }});
    engine.sleep(500);
    engine.sleep(8);
    engine.sleep(-3);  // a negative wait is no wait
    // 500 + 8. Had the negative wait reached the sink, the total would be 505.
    EXPECT_EQ(total, 508);

    const std::uint8_t frame[] = {0x10, 0x40, 0xFE, 0x3E, 0x16};
    EXPECT_EQ(engine.rawData("TX:  ", frame, 5), 0);
    int seen = 0;
    engine.setSinks({{},
                     [&](const char*, const std::uint8_t*, int count) {
                         seen = count;
                         return 1;
                     },
                     {}});
    // The result is the 1 returned by the sink, not the 5 bytes handed over; without a sink it was
    // 0.
    EXPECT_EQ(engine.rawData("TX:  ", frame, 5), 1);
    EXPECT_EQ(seen, 5);
}

// An engine with a debug sink of its own must not write to the program's protocol as well: the
// long line below may reach only the second list.
TEST(EngineSinks, WithoutADebugSinkTheProgramsProtocolGetsTheLines) {
    std::vector<std::string> global;
    setDebugProtocolSink([&](const char* text) { global.emplace_back(text); });
    BusEngine quiet;
    quiet.log("timeout = %d ms\n", 398);
    std::vector<std::string> own;
    BusEngine capturing({[&](const char* text) { own.emplace_back(text); }, {}, {}});
    capturing.log("%s", std::string(10000, 'x').c_str());
    // The program's sink outlives this test but refers to a local list. It is taken out before the
    // checks, because a failed assertion returns early and would leave later log calls writing to
    // a list that is gone.
    setDebugProtocolSink({});
    EXPECT_EQ(global, std::vector<std::string>{"timeout = 398 ms\n"});
    ASSERT_EQ(own.size(), 1u);
    // 4095 characters plus the terminating null fill 4096 bytes; the rest of the 10000 is dropped.
    EXPECT_EQ(own[0].size(), 4095u);  // cut, never overrun
}

// The flag belongs to the engine object. If it were shared, aborting work on one bus would stop
// the other as well.
TEST(EngineSinks, TwoEnginesKeepTheirOwnAbortFlags) {
    BusEngine first;
    BusEngine second;
    first.requestAbort();
    EXPECT_TRUE(first.status().abortRequested.load());
    EXPECT_FALSE(second.status().abortRequested.load());
}

TEST(CommandCatalogue, OneRowPerKindWithItsName) {
    // Kinds are walked as plain numbers, so they have to run from 0 to commandKindCount - 1
    // without gaps.
    for (int k = 0; k < commandKindCount; ++k) {
        const CommandKind kind = static_cast<CommandKind>(k);
        const CommandRow& row = commandRow(kind);
        SCOPED_TRACE(row.name);
        EXPECT_EQ(row.kind, kind);
        // Compares addresses, not contents: both lookups must lead to the same row. They are told
        // apart by an unknown kind, for which findCommand gives null, as checked at the end.
        EXPECT_EQ(findCommand(kind), &row);
        EXPECT_STREQ(commandName(kind), row.name);
        EXPECT_EQ(row.run == nullptr, kind == CommandKind::PrimarySearch);
        // A parameter check marks a setting command. For the other kinds the pointer is null, so a
        // caller has to test it before calling.
        const bool setting = row.parameterAccepted != nullptr;
        // Every setting command has its failure box and reads again after
        // success; the others neither.
        EXPECT_EQ(row.failsUnlessOk, setting);
        EXPECT_EQ(row.readsAfterSuccess, setting);
        EXPECT_EQ(row.needsDevice,
                  kind != CommandKind::Hallo && kind != CommandKind::SlaveSearch && kind != CommandKind::PrimarySearch);
    }
    // Names are distinct: the debug protocol tells the commands apart.
    for (int a = 0; a < commandKindCount; ++a)
        for (int b = a + 1; b < commandKindCount; ++b)
            EXPECT_STRNE(commandName(static_cast<CommandKind>(a)), commandName(static_cast<CommandKind>(b)));
    EXPECT_EQ(findCommand(static_cast<CommandKind>(commandKindCount)), nullptr);
    // An unknown kind has an empty name rather than a null one, so it can still go into a log
    // line.
    EXPECT_STREQ(commandName(static_cast<CommandKind>(commandKindCount)), "");
}

// Each limit is tried on both sides. Accepted are addresses 1 to 250, offsets from -64 to 64
// tenths (6.4 °C either way) and sensor types 0 to 11. For rates both ends of the list are
// accepted, while 0 and 57600 are refused.
TEST(CommandCatalogue, ParameterChecksAtTheirEdges) {
    struct Case {
        CommandKind kind;
        std::int32_t value;
        bool accepted;
    } cases[] = {
        {CommandKind::SetPrimaryAddress, 0, false},      {CommandKind::SetPrimaryAddress, 1, true},
        {CommandKind::SetPrimaryAddress, 250, true},     {CommandKind::SetPrimaryAddress, 251, false},
        {CommandKind::SetBaudRate, 300, true},           {CommandKind::SetBaudRate, 38400, true},
        {CommandKind::SetBaudRate, 57600, false},        {CommandKind::SetBaudRate, 0, false},
        {CommandKind::SetTemperatureOffset, -65, false}, {CommandKind::SetTemperatureOffset, -64, true},
        {CommandKind::SetTemperatureOffset, 64, true},   {CommandKind::SetTemperatureOffset, 65, false},
        {CommandKind::SetSensorType, -1, false},         {CommandKind::SetSensorType, 0, true},
        {CommandKind::SetSensorType, 11, true},          {CommandKind::SetSensorType, 12, false},
    };
    for (const Case& c : cases) {
        const CommandRow& row = commandRow(c.kind);
        // The pointer can be called unchecked here because the table holds setting commands only.
        EXPECT_EQ(row.parameterAccepted(c.value), c.accepted) << row.name << " " << c.value;
    }
}

TEST(CommandResponse, TextsAndTheAnswerClassesTheyComeFrom) {
    EXPECT_STREQ(responseText(responseOf(AnswerClass::Ack)), "OK");
    EXPECT_STREQ(responseText(responseOf(AnswerClass::None)), "No Answer");
    EXPECT_STREQ(responseText(responseOf(AnswerClass::Garbled)), "Unknown");
    // Not the same as AnswerClass::None: a response of None is the state with no result and has no
    // text, while an exchange that stayed unanswered reads "No Answer".
    EXPECT_STREQ(responseText(CommandResponse::None), "");
}

// The first answer does not count: silence followed by an acknowledgement is a working connection.
// Both frames go out in any case.
TEST(RunBusCommand, ConnectionTestRunsHalloTwiceAndKeepsTheSecondAnswer) {
    CommandRun run(CommandKind::Hallo, "", 0);
    run.answers({silence, ack});
    run.harness.engine.runConnectionTest(*run.command);
    EXPECT_EQ(run.harness.device->sent.size(), 2u);
    EXPECT_EQ(run.command->response, CommandResponse::Ok);
}
