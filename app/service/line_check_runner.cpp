#include "app/service/line_check_runner.h"

#include <memory>

#include "mbus/link/bus_engine.h"
#include "mbus/link/line_check.h"
#include "export/line_check_picture.h"
#include "export/line_check_text.h"

LineCheckEnd lineCheckEnd(const LineCheck& check) {
    if (check.portLost) return check.devices.empty() ? LineCheckEnd::Failed : LineCheckEnd::Aborted;
    if (check.searchOutcome == SearchOutcome::Aborted) return LineCheckEnd::Aborted;
    if (check.searchOutcome == SearchOutcome::PortLost) return LineCheckEnd::Failed;
    if (check.devices.empty() && check.searchOutcome != SearchOutcome::LineFault) return LineCheckEnd::Failed;
    return LineCheckEnd::Complete;
}

LineCheckOutcome checkTheLine(BusEngine& engine, const BusLine& line) {
    // The check writes its search into the record: a record of its own (on
    // the heap, it holds a search table), on the line's port and rate.
    auto command = std::make_unique<BusCommand>();
    resetBusCommand(*command);
    putOnLine(*command, line);
    const LineCheck check = runLineCheck(engine, *command, lineCheckRounds);
    LineCheckText text = lineCheckText(check, line.baudRate, lineCheckRounds);
    LineCheckOutcome outcome;
    outcome.end = lineCheckEnd(check);
    outcome.portLost = check.portLost || command->portLost;
    outcome.report = std::move(text.report);
    outcome.verdicts = std::move(text.verdicts);
    outcome.picture = linePicture(check);
    return outcome;
}
