#include "mbus/link/primary_scan.h"

#include <algorithm>
#include <cstring>

#include "mbus/core/fixed_text.h"
#include "mbus/decode/header_texts.h"
#include "mbus/link/command_context.h"
#include "mbus/link/frames.h"
#include "mbus/link/search.h"
#include "mbus/link/exchange.h"
#include "mbus/link/fast_timing.h"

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

// The device whose telegram is in rx, answering at `address`, is one listed
// already (at an earlier address): its secondary address, else empty. A
// telegram that names the address asked as its own, where the listed one
// named another, comes from a second device with the same secondary
// address; a device answering for every address names its own address
// wherever it is asked.
bool listedBefore(const SearchResultTable& table, const LinkTransaction& t, std::int32_t address,
                  char (&secondary)[32]) {
    char primary[32];
    formatSecondaryAddress(t.rx, t.rxLength, secondary, primary);
    const std::int32_t own = headerPrimaryAddress(t.rx, t.rxLength);
    for (const SearchEntry& entry : table.entries) {
        if (entry.secondaryAddress[0] == '\0') return false;
        if (std::strcmp(entry.secondaryAddress, secondary) != 0) continue;
        if (own == address && entry.primaryAddress != address) continue;
        return true;
    }
    return false;
}

// A line that acknowledges every frame (a stuck gateway or converter, a
// shorted line) makes every address look like a device that sends no valid
// telegram, or like several devices where one is. A run of that many
// addresses in a row does not happen on a real bus.
constexpr int faultyRunLimit = 16;

}  // namespace

PrimaryStepOutcome primaryScanStep(CommandContext& context, LinkTransaction& t, std::uint8_t address) {
    buildSndNke(t, address);
    Presence presence = requestPresence(context, t);
    if (portGone(t)) return PrimaryStepOutcome::PortLost;
    if (presence == Presence::None) return PrimaryStepOutcome::Silence;
    // The fast profile's waits end at bounds: several answers may hold a
    // late one to an earlier address, taken there for silence. The link
    // reset goes once more; the devices at this address answer again as
    // they did.
    // Bytes nobody repeats that were no E5 or telegram were noise.
    if (presence == Presence::Several && t.timing == TimingProfile::Fast) {
        const AnswerMarks first = answerMarks(t);
        buildSndNke(t, address);
        presence = requestPresence(context, t);
        if (portGone(t)) return PrimaryStepOutcome::PortLost;
        const AnswerMarks repeat = answerMarks(t);
        const bool late =
            presence == Presence::Several ? repeat.acknowledges != first.acknowledges : lostInRepeat(first, repeat);
        if (!late && presence != Presence::Several)
            context.log("PRIMARY_SEARCH: answers at primary address %d not repeated: noise on the line", address);
        if (late) {
            context.log(
                "PRIMARY_SEARCH: answers at primary address %d not repeated alike: a late answer to an "
                "earlier address",
                address);
            raiseAllowance(context, t);
        }
        if (presence == Presence::None) return PrimaryStepOutcome::Silence;
    }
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
    const Ud2Checks checks = requestData(context, t);
    if (portGone(t)) return PrimaryStepOutcome::PortLost;
    if (checks.passed()) return PrimaryStepOutcome::Found;
    // An acknowledge and then not a byte for any data request: the link
    // reset goes once more; an acknowledge nobody repeats was a late answer
    // to an earlier address.
    if (t.timing == TimingProfile::Fast && checks.has(Ud2Check::NoTelegram) && t.bytesHeard == 0) {
        buildSndNke(t, address);
        const Presence again = requestPresence(context, t);
        if (portGone(t)) return PrimaryStepOutcome::PortLost;
        if (again == Presence::None) {
            context.log(
                "PRIMARY_SEARCH: acknowledge at primary address %d not repeated: a late answer to an "
                "earlier address",
                address);
            raiseAllowance(context, t);
            return PrimaryStepOutcome::Silence;
        }
    }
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

    int restarts = 0;
    std::int32_t lateAtLastStart = t.lateAnswers;
    // Addresses in a row that acknowledged with no valid telegram, and the
    // anomalies noted before that run began: a line fault takes back those
    // noted during the run.
    int faultyRun = 0;
    std::int32_t realShared = 0;
    std::int32_t realUnreadable = 0;
    for (std::int32_t address = first; address <= last; ++address) {
        const std::int32_t lateBefore = t.lateAnswers;
        const PrimaryStepOutcome outcome = primaryScanStep(context, t, static_cast<std::uint8_t>(address));
        // The last address's window held the allowance: a slave that slow
        // has no next address to land in, so its answer is waited for here.
        if (address == last && outcome != PrimaryStepOutcome::PortLost) listenAfterLastExchange(context, t);
        // An answer that came after its exchange had ended was taken for
        // silence at an earlier address: with the allowance raised the scan
        // starts over, a few times at most; then it is taken as it stands.
        if (t.lateAnswers > lateBefore && restarts < lateRestartLimit && outcome != PrimaryStepOutcome::PortLost) {
            ++restarts;
            context.log("PRIMARY_SEARCH: a late answer came in; the scan starts over with an allowance of %d ms",
                        static_cast<int>(t.latencyMs));
            quietBeforeRestart(context, t);
            restartSearchProgress(progress, table);
            lateAtLastStart = t.lateAnswers;
            faultyRun = 0;
            realShared = realUnreadable = 0;
            address = first - 1;
            continue;
        }
        // The devices found so far stay in the table.
        if (outcome == PrimaryStepOutcome::PortLost) {
            progress.outcome = SearchOutcome::PortLost;
            break;
        }
        progress.lastSecondaryAddress[0] = '\0';
        progress.lastPrimaryAddress = noPrimaryAddress;
        char secondary[32] = "";
        if (outcome == PrimaryStepOutcome::Found && listedBefore(table, t, address, secondary)) {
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
        if (outcome == PrimaryStepOutcome::Shared || outcome == PrimaryStepOutcome::Unreadable) {
            if (++faultyRun >= faultyRunLimit) {
                context.log("PRIMARY_SEARCH: the line answers every address: check the converter and the wiring");
                progress.sharedPrimaryAddresses = realShared;
                progress.unreadableDevices = realUnreadable;
                progress.outcome = SearchOutcome::LineFault;
                break;
            }
        } else {
            faultyRun = 0;
            realShared = progress.sharedPrimaryAddresses;
            realUnreadable = progress.unreadableDevices;
        }
        // An abort that meets the last address leaves nothing undone.
        if (publishSearchStep(context, command) && address < last) {
            progress.outcome = SearchOutcome::Aborted;
            break;
        }
    }

    if (progress.outcome == SearchOutcome::Running) {
        const bool lateUnresolved = t.lateAnswers > lateAtLastStart;
        if (lateUnresolved) context.log("PRIMARY_SEARCH: answers still came late; the list may be incomplete");
        progress.outcome =
            progress.repeatedDevices > 0 || lateUnresolved ? SearchOutcome::Incomplete : SearchOutcome::Complete;
    }
    endSearchProgress(context, command);
    context.log("PRIMARY_SEARCH: finished");
}
