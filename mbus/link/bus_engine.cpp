#include "mbus/link/bus_engine.h"

#include "mbus/link/bus_line.h"
#include "mbus/link/command_catalogue.h"
#include "mbus/link/fast_timing.h"
#include "mbus/link/exchange.h"

LinkTransaction& BusEngine::beginCommand(BusCommand& command) {
    // The text fields are fixed arrays filled by a launcher; make sure they
    // end inside the record whatever it was given.
    command.secondaryAddress[sizeof command.secondaryAddress - 1] = '\0';

    log("mbus-Param   br:%d   command:%s   secAdr:%s   param:%d", command.baudRate, commandName(command.kind),
        command.secondaryAddress, command.parameter);
    if (command.timing == TimingProfile::Fast)
        log("timing: fast (EN 13757-2), allowance %d ms", fastAllowanceMs(command.latencyMs));

    LinkTransaction& t = transaction();
    clearTransaction(t);
    putOnLine(t, lineOf(command));
    // Only a reading by secondary address follows what its frames do to the
    // devices' FCB; after any other command nothing is known of them.
    followLine(linkResets(), command.port.device.get(), command.baudRate);
    if (command.kind != CommandKind::GetData || addressesByPrimary(command)) forgetLinkResets(linkResets());
    // A search and a primary scan start over when an answer comes late.
    t.watchesLateAnswers = command.kind == CommandKind::SlaveSearch || command.kind == CommandKind::PrimarySearch;
    // The allowance learned on this line by the commands before.
    t.learned.learning = command.timing == TimingProfile::Fast && command.learnAllowance;
    if (t.learned.learning && line_.device == command.port.device.get() && line_.baudRate == command.baudRate &&
        line_.device) {
        t.learned = line_.learned;
        t.latencyMs = line_.allowanceMs;
    }
    return t;
}

void BusEngine::run(BusCommand& command) {
    LinkTransaction& t = beginCommand(command);

    const CommandRow* row = findCommand(command.kind);
    if (row && row->run) {
        row->run(*this, command, t);
        if (row->judgesResponse) {
            command.response = responseOf(classifyAnswer(t));
            log("%s: response = %s", row->name, responseText(command.response));
        }
    }
    endCommand(command, t);
}

void BusEngine::runPrimaryScan(BusCommand& command, PrimaryRange range) {
    command.kind = CommandKind::PrimarySearch;
    LinkTransaction& t = beginCommand(command);
    runPrimarySearch(*this, command, t, range);
    endCommand(command, t);
}

void BusEngine::endCommand(BusCommand& command, LinkTransaction& t) {
    command.portLost = portGone(t);
    command.portError = command.portLost ? t.portLost.systemError : 0;
    if (command.portLost) log("PORT: connection to the port lost (error %d), command ended\n", command.portError);
    // A line that went away may have had another master meanwhile.
    if (command.portLost) forgetLinkResets(linkResets());

    if (t.learned.learning) line_ = {t.port.device.get(), t.baudRate, t.latencyMs, t.learned};
    // The port copy of the transaction is released with the command.
    t.port = PortHandle{};
}

void BusEngine::runConnectionTest(BusCommand& command) {
    run(command);
    // Nothing to wake on a port that is gone.
    if (!command.portLost) run(command);
}
