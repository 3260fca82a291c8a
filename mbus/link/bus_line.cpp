/*
 * Carries a line's settings between BusLine and the command or transaction record, field by field,
 * so a new field must be added here by hand.
 */
#include "mbus/link/bus_line.h"

#include "mbus/link/bus_command.h"

BusLine lineOf(const BusCommand& command) {
    return BusLine{command.port, command.baudRate, command.timing, command.latencyMs, command.learnAllowance};
}

void putOnLine(BusCommand& command, const BusLine& line) {
    command.port = line.port;
    command.baudRate = line.baudRate;
    command.timing = line.timing;
    command.latencyMs = line.latencyMs;
    command.learnAllowance = line.learnAllowance;
}

// learnAllowance is left out here; beginCommand takes it from the command itself.
void putOnLine(LinkTransaction& transaction, const BusLine& line) {
    transaction.port = line.port;
    transaction.baudRate = line.baudRate;
    transaction.timing = line.timing;
    transaction.latencyMs = line.latencyMs;
}
