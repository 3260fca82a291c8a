#pragma once
// The fixture of the in-process quorvel-cli tests: runs one command against
// the simulated bus (--sim) and keeps the bus it used.

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "cli/bus_session.h"
#include "sim/simulated_bus.h"

// The UTF-8 the program prints. Plain literals are compiled to CP1252 (the
// system's texts), so expected output is written as u8 literals.
inline std::string u8s(const char8_t* text) { return reinterpret_cast<const char*>(text); }

struct CliRun {
    int status = -1;
    std::string out;
    std::string err;
};

// Runs one command and keeps the simulated bus it used, so the test can read
// back the frames the master sent and the devices' state.
class CliBus : public ::testing::Test {
protected:
    void SetUp() override {
        setSimulatedBusHook([this](const std::shared_ptr<SimulatedBus>& bus) {
            bus_ = bus;
            if (prepare_) prepare_(*bus);
            if (observer_) bus->setFrameObserver(observer_);
        });
    }
    void TearDown() override { setSimulatedBusHook({}); }

    CliRun run(SubcommandFunction command, const std::vector<std::string>& args, bool terminal = false) {
        bus_.reset();
        CommandIo io;
        io.errIsTerminal = terminal;
        CliRun result;
        result.status = command(args, io);
        result.out = io.out;
        result.err = io.err;
        return result;
    }

    // A bus file in the test's temporary folder.
    static std::string busFile(const std::string& name, const std::string& text) {
        const std::string path = ::testing::TempDir() + name;
        std::ofstream(path) << text;
        return path;
    }

    std::shared_ptr<SimulatedBus> bus_;
    std::function<void(SimulatedBus&)> prepare_;
    std::function<void(const SimFrame&)> observer_;
};

inline std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> result;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        result.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return result;
}
