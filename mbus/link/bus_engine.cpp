#include "mbus/link/bus_engine.h"

#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <thread>

#include "mbus/core/fixed_text.h"
#include "mbus/link/command_catalogue.h"
#include "mbus/link/fast_timing.h"
#include "mbus/link/transaction.h"

BusEngine::BusEngine(EngineSinks sinks) : sinks_(std::move(sinks)), work_(std::make_unique<Work>()) {}

BusEngine::~BusEngine() = default;

void BusEngine::log(const char* format, ...) const {
    // As debugProtocol: the longest line is the hex dump of a full 512-byte
    // answer; anything longer is cut, never overrun.
    char text[4096];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    if (sinks_.debug)
        sinks_.debug(text);
    else
        debugProtocol("%s", text);
}

void BusEngine::sleep(int milliseconds) const {
    if (milliseconds < 0) milliseconds = 0;
    if (sinks_.sleep) {
        sinks_.sleep(milliseconds);
        return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

void BusEngine::searchStep() const {
    if (sinks_.searchStep) sinks_.searchStep(status_.progress, work_->table);
}

int BusEngine::rawData(const char* prefix, const std::uint8_t* bytes, int count) const {
    if (!sinks_.rawData) return 0;
    return sinks_.rawData(prefix, bytes, count);
}

void BusEngine::telegram(int telegramNo, const std::uint8_t* frame, int length) const {
    if (sinks_.telegram) sinks_.telegram(telegramNo, frame, length);
}

LinkTransaction& BusEngine::beginCommand(BusCommand& command) {
    // The text fields are fixed arrays filled by a launcher; make sure they
    // end inside the record whatever it was given.
    command.secondaryAddress[sizeof command.secondaryAddress - 1] = '\0';
    command.command[sizeof command.command - 1] = '\0';

    log("mbus-Param   br:%d   command:%s   secAdr:%s   param:%d", command.baudRate, command.command,
        command.secondaryAddress, command.parameter);
    if (command.timing == TimingProfile::Fast)
        log("timing: fast (EN 13757-2), allowance %d ms", fastAllowanceMs(command.latencyMs));

    LinkTransaction& t = transaction();
    clearTransaction(t);
    t.port = command.port;
    t.baudRate = command.baudRate;
    t.timing = command.timing;
    t.latencyMs = command.latencyMs;
    return t;
}

void BusEngine::run(BusCommand& command) {
    LinkTransaction& t = beginCommand(command);

    const CommandRow* row = findCommand(command.command);
    if (row) {
        row->run(*this, command, t);
        if (row->judgesResponse) {
            command.response = responseOf(classifyAnswer(t));
            log("%s: response = %s", command.command, responseText(command.response));
        }
    }
    endCommand(command, t);
}

void BusEngine::runPrimaryScan(BusCommand& command, PrimaryRange range) {
    copyText(command.command, primarySearchName);
    LinkTransaction& t = beginCommand(command);
    runPrimarySearch(*this, command, t, range);
    endCommand(command, t);
}

void BusEngine::endCommand(BusCommand& command, LinkTransaction& t) {
    command.portLost = portGone(t);
    command.portError = command.portLost ? t.portLost.systemError : 0;
    if (command.portLost) log("PORT: connection to the port lost (error %d), command ended\n", command.portError);

    // The port copy of the transaction is released with the command.
    t.port = PortHandle{};
}

void BusEngine::runConnectionTest(BusCommand& command) {
    run(command);
    // Nothing to wake on a port that is gone.
    if (!command.portLost) run(command);
}
