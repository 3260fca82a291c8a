#include "mbus/link/primary_scan.h"

#include <algorithm>
#include <cstring>

#include "mbus/core/fixed_text.h"
#include "mbus/decode/header_texts.h"
#include "mbus/link/command_context.h"
#include "mbus/link/frames.h"
#include "mbus/link/search.h"
#include "mbus/link/exchange.h"

namespace {

void noteAnomaly(SearchProgress& progress, SearchAnomalyKind kind, std::int32_t address) {
    const int kept = progress.sharedPrimaryAddresses + progress.unreadableDevices;
    ++(kind == SearchAnomalyKind::SharedPrimaryAddress ? progress.sharedPrimaryAddresses : progress.unreadableDevices);
    if (kept >= searchAnomalyCapacity) return;
    SearchAnomaly& anomaly = progress.anomalies[kept];
    anomaly.kind = kind;
    anomaly.mask[0] = '\0';
    anomaly.primaryAddress = address;
}

}  // namespace

PrimaryStepOutcome primaryScanStep(CommandContext& context, LinkTransaction& t, std::uint8_t address) {
    buildSndNke(t, address);
    transact(context, t);
    if (portGone(t)) return PrimaryStepOutcome::PortLost;
    const AnswerClass answer = classifyAnswer(t);
    if (answer == AnswerClass::None) return PrimaryStepOutcome::Silence;
    if (answer == AnswerClass::Garbled) {
        context.log("PRIMARY_SEARCH: several slaves answered at primary address %d", address);
        return PrimaryStepOutcome::Shared;
    }
    buildReqUd2(t, address, true);
    const bool valid = requestData(context, t).passed();
    if (portGone(t)) return PrimaryStepOutcome::PortLost;
    if (valid) return PrimaryStepOutcome::Found;
    context.log("PRIMARY_SEARCH: slave at primary address %d sent no valid data-telegram", address);
    return PrimaryStepOutcome::Unreadable;
}

void runPrimarySearch(CommandContext& context, BusCommand& command, LinkTransaction& t, PrimaryRange range) {
    const std::int32_t first = std::max<std::int32_t>(range.first, 0);
    const std::int32_t last = std::min<std::int32_t>(range.last, maxPrimaryAddress);
    context.log("PRIMARY_SEARCH: started, addresses %d to %d", first, last);
    SearchProgress& progress = beginSearchProgress(context, command);
    SearchResultTable& table = context.searchTable();
    progress.scannedAddress = first;
    publishSearchSnapshot(command, progress, table);

    for (std::int32_t address = first; address <= last; ++address) {
        const PrimaryStepOutcome outcome = primaryScanStep(context, t, static_cast<std::uint8_t>(address));
        // The devices found so far stay in the table.
        if (outcome == PrimaryStepOutcome::PortLost) {
            progress.outcome = SearchOutcome::PortLost;
            break;
        }
        progress.lastSecondaryAddress[0] = '\0';
        progress.lastPrimaryAddress = noPrimaryAddress;
        if (outcome == PrimaryStepOutcome::Found) {
            noteFoundDevice(context, primarySearchName, t, progress, table);
        } else if (outcome == PrimaryStepOutcome::Shared) {
            noteAnomaly(progress, SearchAnomalyKind::SharedPrimaryAddress, address);
        } else if (outcome == PrimaryStepOutcome::Unreadable) {
            noteAnomaly(progress, SearchAnomalyKind::Unreadable, address);
        }
        progress.scannedAddress = address;
        // An abort that meets the last address leaves nothing undone.
        if (publishSearchStep(context, command) && address < last) {
            progress.outcome = SearchOutcome::Aborted;
            break;
        }
    }

    if (progress.outcome == SearchOutcome::Running) progress.outcome = SearchOutcome::Complete;
    endSearchProgress(context, command);
    context.log("PRIMARY_SEARCH: finished");
}
