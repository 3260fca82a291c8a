// quorvel-cli by primary address on the in-process simulated bus: the
// primary scan (devices, a shared address, an unreadable device, a range,
// Ctrl+C), read and the settings with --primary, and the errors of the new
// options (--primary, --timing, --latency, --tcp).

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <string>
#include <thread>
#include <vector>

#include "cli/read_command.h"
#include "cli/scan_command.h"
#include "cli/set_command.h"
#include "cli/hello_command.h"
#include "tests/cli/cli_bus_fixture.h"

namespace {

// Two meters share address 7; the one at 9 acknowledges but its telegrams
// are damaged; the 2400 Bd meter at 12 is not heard at 9600 Bd.
const std::string primaryBus =
    "device temperature-converter id=26120005 address=3 baud=9600\n"
    "device meter id=12345678 manufacturer=ABC version=1 medium=7 address=5 baud=9600\n"
    "telegram 0C 13 78 56 34 12\n"
    "device meter id=11111111 manufacturer=ABC version=1 medium=7 address=7 baud=9600\n"
    "telegram 0C 13 78 56 34 12\n"
    "device meter id=22222222 manufacturer=ABC version=1 medium=7 address=7 baud=9600\n"
    "telegram 0C 13 78 56 34 12\n"
    "device meter id=33333333 manufacturer=ABC version=1 medium=7 address=9 baud=9600 bad-checksum\n"
    "telegram 0C 13 78 56 34 12\n"
    "device meter id=44444444 manufacturer=ABC version=1 medium=7 address=12 baud=2400\n"
    "telegram 0C 13 78 56 34 12\n";

std::vector<int> sndNkeAddresses(const SimulatedBus& bus) {
    std::vector<int> addresses;
    for (const SimFrame& f : bus.masterFrames())
        if (isSndNke(f)) addresses.push_back(frameAddress(f));
    return addresses;
}

TEST_F(CliBus, PrimaryScanFindsDevicesAndReportsASharedAddress) {
    CliRun r = run(runScanCommand, {"--primary", "--sim=" + busFile("primary.bus", primaryBus)});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, u8s(u8"found 26120005-QLM-63-0  primary 3  T/M-Converter\n"
                         "found 12345678-ABC-1-7  primary 5  other device\n"
                         "secondary address  primary  type\n"
                         "26120005-QLM-63-0  3        T/M-Converter\n"
                         "12345678-ABC-1-7   5        other device\n"
                         "2 devices found\n"));
    EXPECT_EQ(r.err,
              "quorvel-cli scan: several devices answer at primary address 7 (a collision); none of them was read\n"
              "quorvel-cli scan: the device at primary address 9 acknowledged but sent no valid telegram (or several "
              "devices share the address)\n");
    ASSERT_TRUE(bus_);
    // One link reset to every address 0..250 and no selection, two at the
    // shared address 7 (several answers are asked again: one of them may be
    // a late answer to an earlier address); a data request only where
    // exactly one device acknowledged.
    std::vector<int> everyAddress;
    for (int a = 0; a <= 250; ++a) {
        everyAddress.push_back(a);
        if (a == 7) everyAddress.push_back(a);
    }
    EXPECT_EQ(sndNkeAddresses(*bus_), everyAddress);
    EXPECT_EQ(bus_->selectionCount(), 0);
    std::vector<int> requested;
    for (const SimFrame& f : bus_->masterFrames())
        if (isReqUd2(f)) requested.push_back(frameAddress(f));
    // At 9 no valid telegram: the request goes twice more.
    EXPECT_EQ(requested, (std::vector<int>{3, 5, 9, 9, 9}));
}

TEST_F(CliBus, PrimaryScanOnANoisyLineOrBehindAGatewayAnsweringEveryAddress) {
    const std::string fourMeters =
        "device water-meter id=11111111 address=2\n"
        "device water-meter id=22222222 address=4\n"
        "device water-meter id=33333333 address=6\n"
        "device water-meter id=44444444 address=8\n";
    // A stray byte with every frame, or noise bytes between all answers: a
    // lone byte is asked again and settled by a data request, never taken
    // for two devices.
    for (const char* line : {"line stray-every=1\n", "line noise-between=3C\n", "line stray-every=2\n"}) {
        SCOPED_TRACE(line);
        CliRun r =
            run(runScanCommand, {"--primary", "0-10", "--csv", "--sim=" + busFile("noisy.bus", line + fourMeters)});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, u8s(u8"secondary_address,primary_address,type\n11111111-WMX-2-7,2,other device\n"
                             "22222222-WMX-2-7,4,other device\n33333333-WMX-2-7,6,other device\n"
                             "44444444-WMX-2-7,8,other device\n"));
        EXPECT_EQ(r.err.find("several devices"), std::string::npos) << r.err;
    }

    // One device at every address: listed once, each further address named.
    CliRun r =
        run(runScanCommand,
            {"--primary", "0-20", "--csv",
             "--sim=" + busFile("gateway.bus", "device water-meter id=12345678 address=3 answers-every-address\n")});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, u8s(u8"secondary_address,primary_address,type\n12345678-WMX-2-7,3,other device\n"));
    EXPECT_NE(r.err.find("quorvel-cli scan: the list may be incomplete\n"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("quorvel-cli scan: the device 12345678-WMX-2-7 answered at 20 further primary address(es) (a "
                         "gateway answering every address?); it is listed once\n"),
              std::string::npos)
        << r.err;

    // Two devices with one secondary address, each at its own primary
    // address (their telegrams say so): both listed, the shared secondary
    // address named; the gateway's device beside them is still listed once.
    r = run(runScanCommand, {"--primary", "0-8", "--csv",
                             "--sim=" + busFile("twins.bus",
                                                "device water-meter id=33330001 address=4\n"
                                                "device water-meter id=33330001 address=5 delay-ms=60\n"
                                                "device heat-meter id=22220001 address=7\n")});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, u8s(u8"secondary_address,primary_address,type\n33330001-WMX-2-7,4,other device\n"
                         "33330001-WMX-2-7,5,other device\n22220001-HMX-20-4,7,other device\n"));
    EXPECT_NE(r.err.find("quorvel-cli scan: the devices at primary addresses 4, 5 share the secondary address "
                         "33330001-WMX-2-7; read them by primary address\n"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(r.err.find("further primary address"), std::string::npos) << r.err;
}

TEST_F(CliBus, PrimaryScanOnALineThatAcknowledgesEverythingIsALineFault) {
    // A stuck converter acknowledges every frame, E5 or noise: no address
    // holds an unreadable device or several, whatever the single devices
    // on it do. The scan stops as a line fault, naming none of them.
    for (const char* stuck : {"line stuck\n", "line stuck=noise\n"}) {
        SCOPED_TRACE(stuck);
        CliRun r =
            run(runScanCommand,
                {"--primary", "0-40", "--csv",
                 "--sim=" + busFile("stuck.bus", std::string(stuck) + "device water-meter id=11111111 address=2\n"
                                                                      "device heat-meter id=22220001 address=30\n")});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "secondary_address,primary_address,type\n");
        EXPECT_EQ(r.err,
                  "quorvel-cli scan: the line answers every address: check the converter and the wiring; only devices "
                  "that sent valid telegrams are shown\n")
            << r.err;
        ASSERT_TRUE(bus_);
        EXPECT_LT(sndNkeAddresses(*bus_).size(), 41u);
    }
}

TEST_F(CliBus, ASearchThatStartsOverListsOnlyWhatItFindsFromThere) {
    // A gateway handing the answers on every 300 ms: late answers make the
    // scan and the search start over after a device had been found. The
    // list is the last pass's, each device once.
    const std::string bus = busFile("packets.bus",
                                    "line packets=300\n"
                                    "device water-meter id=11111111 address=1\n"
                                    "device water-meter id=11111112 address=2\n"
                                    "device heat-meter id=22220001 address=3\n"
                                    "device water-meter id=33330001 address=4\n"
                                    "device temperature-converter id=26120001 address=5\n");
    const std::string list =
        u8s(u8"secondary_address,primary_address,type\n11111111-WMX-2-7,1,other device\n11111112-WMX-2-7,2,other "
            u8"device\n22220001-HMX-20-4,3,other device\n33330001-WMX-2-7,4,other "
            u8"device\n26120001-QLM-63-0,5,T/M-Converter\n");
    CliRun r = run(runScanCommand, {"--primary", "0-8", "--csv", "--sim=" + bus});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, list);
    EXPECT_NE(r.err.find("quorvel-cli scan: answers came late; the search starts over with a longer wait\n"),
              std::string::npos)
        << r.err;

    r = run(runScanCommand, {"--csv", "--sim=" + bus});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, u8s(u8"secondary_address,primary_address,type\n11111111-WMX-2-7,1,other device\n"
                         "11111112-WMX-2-7,2,other device\n22220001-HMX-20-4,3,other device\n"
                         "26120001-QLM-63-0,5,T/M-Converter\n33330001-WMX-2-7,4,other device\n"));
}

TEST_F(CliBus, PrimaryScanOverARangeInEveryOutputForm) {
    const std::string bus = "--sim=" + busFile("primary.bus", primaryBus);
    CliRun r = run(runScanCommand, {"--primary", "4-7", bus, "--json"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, u8s(u8"{\"slavesFound\": 1, \"aborted\": false, \"sharedPrimaryAddresses\": [7],\n"
                         " \"devices\": [\n"
                         "  {\"secondaryAddress\": \"12345678-ABC-1-7\", \"primaryAddress\": \"5\", \"type\": "
                         "\"other device\"}\n"
                         " ]}\n"));
    EXPECT_EQ(sndNkeAddresses(*bus_), (std::vector<int>{4, 5, 6, 7, 7}));

    r = run(runScanCommand, {bus, "--csv", "--primary", "3"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "secondary_address,primary_address,type\n26120005-QLM-63-0,3,T/M-Converter\n");
    EXPECT_EQ(sndNkeAddresses(*bus_), std::vector<int>{3});

    // Nothing at the 2400 Bd meter's address while the line runs at 9600 Bd;
    // at its rate it is found.
    r = run(runScanCommand, {"--primary", "10-12", bus});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "secondary address  primary  type\n0 devices found\n");
    r = run(runScanCommand, {"--primary", "10-12", bus, "--baud", "2400", "--csv"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, u8s(u8"secondary_address,primary_address,type\n44444444-ABC-1-7,12,other device\n"));
}

TEST_F(CliBus, PrimaryScanOnATerminalShowsTheAddressItIsAt) {
    // Real time passes while the master talks, so the 100 ms refresh sees the
    // scan running.
    observer_ = [](const SimFrame& frame) {
        if (frame.fromMaster) std::this_thread::sleep_for(std::chrono::milliseconds(40));
    };
    CliRun r = run(runScanCommand, {"--sim=" + busFile("empty.bus", ""), "--primary", "0-9", "--csv"}, true);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("\rscanning  primary address "), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("  found 0  elapsed 0:0"), std::string::npos) << r.err;
    const std::string cleared = "\r" + std::string(78, ' ') + "\r";
    ASSERT_GE(r.err.size(), cleared.size());
    EXPECT_EQ(r.err.substr(r.err.size() - cleared.size()), cleared);
}

TEST_F(CliBus, CtrlCStopsThePrimaryScanAfterTheCurrentAddress) {
    // Ctrl+C during the data request to the demo bus's first device (address 1).
    observer_ = [](const SimFrame& frame) {
        if (frame.fromMaster && isReqUd2(frame)) std::raise(SIGINT);
    };
    CliRun r = run(runScanCommand, {"--sim", "--primary", "--csv"});
    EXPECT_EQ(r.status, 1) << "an interrupted scan is no complete result";
    EXPECT_EQ(r.out, "secondary_address,primary_address,type\n26120001-QLM-63-0,1,T/M-Converter\n");
    EXPECT_EQ(r.err, "found 26120001-QLM-63-0  primary 1  T/M-Converter\nquorvel-cli scan: search aborted\n");
    EXPECT_EQ(sndNkeAddresses(*bus_), (std::vector<int>{0, 1}));
}

TEST_F(CliBus, ReadByPrimaryAddressIsTheSameReadingWithoutSelection) {
    // The T/M-Converter: header, parameter rows and records as when it is
    // selected by its secondary address.
    const CliRun bySecondary = run(runReadCommand, {"26120001-QLM-63-0", "--sim"});
    ASSERT_EQ(bySecondary.status, 0) << bySecondary.err;
    CliRun r = run(runReadCommand, {"--primary", "1", "--sim"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, bySecondary.out);
    EXPECT_EQ(bus_->selectionCount(), 0);

    // The heat meter's two telegrams: a link reset to 10, then REQ_UD2 to 10
    // with the FCB alternating, first set.
    r = run(runReadCommand, {"--sim", "--primary", "10", "--csv"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("\n2,1,"), std::string::npos) << r.out;
    std::vector<std::pair<int, int>> frames;  // C field, address
    for (const SimFrame& f : bus_->masterFrames()) frames.push_back({frameCField(f), frameAddress(f)});
    EXPECT_EQ(frames, (std::vector<std::pair<int, int>>{{0x40, 10}, {0x7B, 10}, {0x5B, 10}}));

    r = run(runReadCommand, {"--sim", "--primary", "99"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "quorvel-cli read: no valid data telegram from the device at primary address 99\n");
}

TEST_F(CliBus, SettingCommandsByPrimaryAddressSendToThatAddress) {
    struct Case {
        SubcommandFunction command;
        std::vector<std::string> args;
        int deviceIndex;  // in the demo bus
        std::function<std::int32_t(const SimDevice&)> state;
        std::int32_t expected;
        int ci;  // of the setting frame
    };
    const Case cases[] = {
        {runSetAddressCommand,
         {"--primary", "10", "17"},
         2,
         [](const SimDevice& d) { return d.primaryAddress; },
         17,
         0x51},
        {runSetBaudCommand, {"--primary", "2", "2400"}, 1, [](const SimDevice& d) { return d.baudRate; }, 2400, 0xBB},
        {runSetOffsetCommand,
         {"--primary", "1", "-1,5"},
         0,
         [](const SimDevice& d) { return d.temperature.temperatureOffsetTenths; },
         -15,
         0x51},
        {runSetSensorCommand,
         {"--primary", "1", "11"},
         0,
         [](const SimDevice& d) { return d.temperature.sensorType; },
         11,
         0x51},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = c.args;
        args.push_back("--sim");
        CliRun r = run(c.command, args);
        SCOPED_TRACE(c.args[2]);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, "OK\n");
        ASSERT_TRUE(bus_);
        EXPECT_EQ(c.state(bus_->device(c.deviceIndex)), c.expected);
        EXPECT_EQ(bus_->selectionCount(), 0);
        const std::vector<SimFrame> frames = bus_->masterFrames();
        ASSERT_FALSE(frames.empty());
        EXPECT_EQ(frameCi(frames.back()), c.ci);
        EXPECT_EQ(frameAddress(frames.back()), std::stoi(c.args[1]));
    }
}

TEST_F(CliBus, ConverterSettingsByPrimaryAddressReadTheTypeFirst) {
    struct Case {
        SubcommandFunction command;
        std::vector<std::string> args;
        int status;
        std::string err;
    };
    const Case cases[] = {
        {runSetOffsetCommand,
         {"--primary", "10", "1,0"},
         2,
         "quorvel-cli set-offset: the device at primary address 10 is 71543210-HMX-20-4, no T/M-Converter "
         "(QLM-63); only it takes this setting\n"},
        {runSetSensorCommand,
         {"--primary", "99", "3"},
         1,
         "quorvel-cli set-sensor: no valid data telegram from the device at primary address 99, so its type is "
         "unknown; nothing was set\n"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = c.args;
        args.push_back("--sim");
        CliRun r = run(c.command, args);
        EXPECT_EQ(r.status, c.status) << r.err;
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, c.err);
        ASSERT_TRUE(bus_);
        // The reading of the type only: a link reset and one data request
        // (repeated twice where nobody answers).
        EXPECT_EQ(bus_->countMasterFrames([](const SimFrame& f) { return frameCi(f) == 0x51; }), 0) << c.err;
        EXPECT_EQ(bus_->reqUd2Count(), c.status == 1 ? 3 : 1) << c.err;
    }
    // A device at a primary address that does not answer the setting.
    CliRun r = run(runSetAddressCommand, {"--primary", "99", "7", "--sim"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "No Answer\n");
    EXPECT_EQ(r.err, "quorvel-cli set-address: the primary address could not be set\n");
}

TEST_F(CliBus, ErrorsOfTheNewOptionsSendNothing) {
    struct Case {
        SubcommandFunction command;
        std::vector<std::string> args;
        std::string message;  // the start of the first line on standard error
    };
    const std::string range =
        "quorvel-cli scan: --primary takes a range FROM-TO of addresses 0..250 (FROM not above TO), not '";
    const Case cases[] = {
        {runScanCommand, {"--sim", "--primary", "251"}, range + "251'"},
        {runScanCommand, {"--sim", "--primary", "10-5"}, range + "10-5'"},
        {runScanCommand, {"--sim", "--primary", "0-251"}, range + "0-251'"},
        {runScanCommand, {"--sim", "--primary", "1-2-3"}, range + "1-2-3'"},
        {runScanCommand, {"--sim", "--primary", "5-"}, range + "5-'"},
        {runScanCommand, {"--sim", "--primary", "-5"}, "quorvel-cli scan: unexpected argument '-5'"},
        {runReadCommand, {"--sim", "--primary", "251"}, "quorvel-cli read: --primary takes a primary address 0..250"},
        {runReadCommand, {"--sim", "--primary", "1a"}, "quorvel-cli read: --primary takes a primary address 0..250"},
        {runReadCommand, {"--sim", "--primary"}, "quorvel-cli read: --primary needs a value"},
        {runReadCommand,
         {"--sim", "--primary", "5", "26120001-QLM-63-0"},
         "quorvel-cli read: unexpected argument '26120001-QLM-63-0'"},
        {runSetAddressCommand, {"--sim", "--primary", "5"}, "quorvel-cli set-address: missing argument: N"},
        {runSetAddressCommand,
         {"--sim", "--primary", "5", "0"},
         "quorvel-cli set-address: primary addresses are valid only from 1 to 250"},
        {runHelloCommand, {"--sim", "--primary", "5"}, "quorvel-cli hello: unknown option '--primary'"},
        {runHelloCommand,
         {"--sim", "--timing", "slow"},
         "quorvel-cli hello: --timing takes fast or classic, not 'slow'"},
        {runHelloCommand, {"--sim", "--timing"}, "quorvel-cli hello: --timing needs a value"},
        {runHelloCommand, {"--sim", "--latency", "-5"}, "quorvel-cli hello: --latency takes milliseconds 0..10000"},
        {runHelloCommand, {"--sim", "--latency", "10001"}, "quorvel-cli hello: --latency takes milliseconds 0..10000"},
        {runHelloCommand, {"--tcp", "gateway"}, "quorvel-cli hello: --tcp takes HOST:PORT, not 'gateway': "},
        {runHelloCommand, {"--tcp", "gw:0"}, "quorvel-cli hello: --tcp takes HOST:PORT, not 'gw:0': "},
        {runHelloCommand, {"--tcp", "a b:10001"}, "quorvel-cli hello: --tcp takes HOST:PORT, not 'a b:10001': "},
        {runHelloCommand,
         {"--sim", "--tcp", "127.0.0.1:10001"},
         "quorvel-cli hello: --tcp excludes --device, --port and --sim"},
        {runScanCommand,
         {"--tcp", "127.0.0.1:10001", "--port", "2"},
         "quorvel-cli scan: --tcp excludes --device, --port and --sim"},
        {runReadCommand,
         {"--device", "/dev/null", "--tcp", "127.0.0.1:10001", "--primary", "1"},
         "quorvel-cli read: --tcp excludes --device, --port and --sim"},
    };
    for (const Case& c : cases) {
        CliRun r = run(c.command, c.args);
        SCOPED_TRACE(c.message);
        EXPECT_EQ(r.status, 2) << r.err;
        EXPECT_EQ(r.out, "");
        ASSERT_FALSE(r.err.empty());
        EXPECT_EQ(lines(r.err)[0].substr(0, c.message.size()), c.message);
        EXPECT_FALSE(bus_) << r.err;
    }
}

TEST_F(CliBus, HelpNamesTheNewOptions) {
    CliRun r = run(runReadCommand, {"--help"});
    EXPECT_NE(r.out.find("   or: quorvel-cli read --primary ADDRESS [port options]"), std::string::npos) << r.out;
    r = run(runSetOffsetCommand, {"--help"});
    EXPECT_NE(r.out.find("   or: quorvel-cli set-offset --primary ADDRESS TEXT [port options]"), std::string::npos)
        << r.out;
    r = run(runScanCommand, {"--help"});
    EXPECT_EQ(r.out.rfind("usage: quorvel-cli scan [--primary [FROM-TO]] [port options]", 0), 0u) << r.out;
    for (const char* option : {"--tcp HOST:PORT", "--timing fast|classic", "--latency MS"})
        EXPECT_NE(r.out.find(option), std::string::npos) << option;
}

}  // namespace
