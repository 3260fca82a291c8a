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

std::int32_t& anomalyCount(SearchProgress& progress, SearchAnomalyKind kind) {
    if (kind == SearchAnomalyKind::SharedPrimaryAddress) return progress.sharedPrimaryAddresses;
    if (kind == SearchAnomalyKind::RepeatedDevice) return progress.repeatedDevices;
    return progress.unreadableDevices;
}

// Notes an address the scan could not list; device names the device of an
// earlier address that answered here again (empty for the other kinds).
void noteAnomaly(SearchProgress& progress, SearchAnomalyKind kind, std::int32_t address, const char* device = "") {
    const int kept = progress.sharedPrimaryAddresses + progress.unreadableDevices + progress.repeatedDevices;
    ++anomalyCount(progress, kind);
    if (kept >= searchAnomalyCapacity) return;
    SearchAnomaly& anomaly = progress.anomalies[kept];
    anomaly.kind = kind;
    anomaly.mask[0] = '\0';
    copyText(anomaly.secondaryAddress, device);
    anomaly.primaryAddress = address;
}

// The device whose telegram is in rx is listed already (at an earlier
// address): its secondary address, else empty.
bool listedBefore(const SearchResultTable& table, const LinkTransaction& t, char (&secondary)[32]) {
    char primary[32];
    formatSecondaryAddress(t.rx, t.rxLength, secondary, primary);
    for (const SearchEntry& entry : table.entries) {
        if (entry.secondaryAddress[0] == '\0') return false;
        if (std::strcmp(entry.secondaryAddress, secondary) == 0) return true;
    }
    return false;
}

}  // namespace

PrimaryStepOutcome primaryScanStep(CommandContext& context, LinkTransaction& t, std::uint8_t address) {
    buildSndNke(t, address);
    const Presence presence = requestPresence(context, t);
    if (portGone(t)) return PrimaryStepOutcome::PortLost;
    if (presence == Presence::None) return PrimaryStepOutcome::Silence;
    if (presence == Presence::Several) {
        context.log("PRIMARY_SEARCH: several slaves answered at primary address %d", address);
        return PrimaryStepOutcome::Shared;
    }
    buildReqUd2(t, address, true);
    if (presence == Presence::Unclear) {
        // A lone byte that is no E5, twice: one data request tells noise
        // (nothing, or one stray byte) from one device (its telegram) from
        // several (their telegrams collide).
        transact(context, t);
        if (portGone(t)) return PrimaryStepOutcome::PortLost;
        if (checkUd2(context, t).passed()) return PrimaryStepOutcome::Found;
        if (t.bytesHeard <= 1) return PrimaryStepOutcome::Silence;
        context.log("PRIMARY_SEARCH: several slaves answered at primary address %d", address);
        return PrimaryStepOutcome::Shared;
    }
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
        char secondary[32] = "";
        if (outcome == PrimaryStepOutcome::Found && listedBefore(table, t, secondary)) {
            // One device at several addresses is no second device: a gateway
            // that answers every address with the one behind it.
            context.log("PRIMARY_SEARCH: slave %s answered at primary address %d too", secondary, address);
            noteAnomaly(progress, SearchAnomalyKind::RepeatedDevice, address, secondary);
        } else if (outcome == PrimaryStepOutcome::Found) {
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

    if (progress.outcome == SearchOutcome::Running)
        progress.outcome = progress.repeatedDevices > 0 ? SearchOutcome::Incomplete : SearchOutcome::Complete;
    endSearchProgress(context, command);
    context.log("PRIMARY_SEARCH: finished");
}
