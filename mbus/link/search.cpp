#include "mbus/link/search.h"

#include <cstring>

#include "mbus/core/fixed_text.h"
#include "mbus/core/secondary_address.h"
#include "mbus/decode/header_texts.h"
#include "mbus/link/command_context.h"
#include "mbus/link/frames.h"
#include "mbus/link/exchange.h"
#include "mbus/link/fast_timing.h"

namespace {

// The layout of the position is explained at SearchPosition.
constexpr int positionCount = SearchPosition::positionCount;
constexpr int digitPositions = 8;
constexpr int lastLevel = positionCount - 1;

bool isDigitPosition(int p) { return p < digitPositions; }
int wildcard(int p) { return isDigitPosition(p) ? 0x0F : 0xFF; }
int highestValue(int p) { return isDigitPosition(p) ? 9 : 0xFE; }

void makeMask(const SearchPosition& position, std::uint8_t (&mask)[8]) {
    for (int i = 0; i < 4; ++i)
        mask[i] = static_cast<std::uint8_t>(position.value[2 * i] * 16 + position.value[2 * i + 1]);
    for (int i = 0; i < 4; ++i) mask[4 + i] = static_cast<std::uint8_t>(position.value[digitPositions + i]);
}

// Moves to the next mask after a level that is done (silence or a device
// found): raise the deepest position that can still be raised.
bool advance(const CommandContext& context, SearchPosition& position) {
    for (int p = position.level; p >= 0; --p) {
        if (position.value[p] < highestValue(p)) {
            ++position.value[p];
            position.level = p;
            return true;
        }
    }
    position.level = 0;
    context.log("slave search finished\n");
    return false;
}

void clearAnswer(LinkTransaction& t) {
    std::memset(t.rx, 0, sizeof t.rx);
    t.rxLength = 0;
}

void formatMask(char (&text)[32], const std::uint8_t (&mask)[8]) {
    formatText(text, "%02X %02X %02X %02X %02X %02X %02X %02X", mask[0], mask[1], mask[2], mask[3], mask[4], mask[5],
               mask[6], mask[7]);
}

// The anomalies of the secondary search noted so far.
int anomaliesNoted(const SearchProgress& progress) {
    return progress.duplicateAddresses + progress.unreadableDevices + progress.foreignAnswers + progress.hiddenMasks;
}

std::int32_t& anomalyCount(SearchProgress& progress, SearchAnomalyKind kind) {
    if (kind == SearchAnomalyKind::DuplicateAddress) return progress.duplicateAddresses;
    if (kind == SearchAnomalyKind::AnswersForeignSelections) return progress.foreignAnswers;
    if (kind == SearchAnomalyKind::HiddenDevices) return progress.hiddenMasks;
    return progress.unreadableDevices;
}

// Notes a device already in the table that answered a mask it does not
// match; its address is the one of its telegram in rx.
void noteForeignAnswer(SearchProgress& progress, const LinkTransaction& t, const std::uint8_t (&mask)[8]) {
    const int kept = anomaliesNoted(progress);
    ++progress.foreignAnswers;
    if (kept >= searchAnomalyCapacity) return;
    SearchAnomaly& anomaly = progress.anomalies[kept];
    anomaly.kind = SearchAnomalyKind::AnswersForeignSelections;
    formatMask(anomaly.mask, mask);
    char primary[32];
    formatSecondaryAddress(t.rx, t.rxLength, anomaly.secondaryAddress, primary);
}

// Notes an address the search skipped at full depth.
void noteAnomaly(SearchProgress& progress, SearchAnomalyKind kind, const std::uint8_t (&mask)[8]) {
    const int kept = anomaliesNoted(progress);
    ++anomalyCount(progress, kind);
    if (kept >= searchAnomalyCapacity) return;
    SearchAnomaly& anomaly = progress.anomalies[kept];
    anomaly.kind = kind;
    formatMask(anomaly.mask, mask);
    // Every position is concrete at full depth: the mask is the address, in
    // the form a telegram header gives it.
    const std::uint8_t wire[8] = {mask[3], mask[2], mask[1], mask[0], mask[5], mask[4], mask[6], mask[7]};
    copyText(anomaly.secondaryAddress, secondaryAddressText(secondaryAddressFromWire(wire)).text);
}

// Notes a mask where a device that answers every selection hid the
// devices under it.
void noteHidden(SearchProgress& progress, const std::uint8_t (&mask)[8], const char* byDevice) {
    const int kept = anomaliesNoted(progress);
    ++progress.hiddenMasks;
    if (kept >= searchAnomalyCapacity) return;
    SearchAnomaly& anomaly = progress.anomalies[kept];
    anomaly.kind = SearchAnomalyKind::HiddenDevices;
    formatMask(anomaly.mask, mask);
    copyText(anomaly.secondaryAddress, byDevice);
}

// Notes a device that took its selection and never answered a data request;
// the mask holds its identification number.
void noteSilentDevice(const CommandContext& context, SearchProgress& progress, const std::uint8_t (&mask)[8]) {
    char identification[9];
    formatText(identification, "%02X%02X%02X%02X", mask[0], mask[1], mask[2], mask[3]);
    context.log("SLAVE_SEARCH: slave %s takes its selection but answers no data request", identification);
    const int kept = progress.notAnsweringData++;
    if (kept >= silentDeviceCapacity) return;
    SilentDevice& device = progress.silentDevices[kept];
    copyText(device.identification, identification);
    formatMask(device.mask, mask);
}

}  // namespace

namespace {

constexpr int lastDigitLevel = digitPositions - 1;

// Leaves the walk below a device that sends no data once the search moves
// out of the mask it was found under.
bool advanceFrom(const CommandContext& context, SearchPosition& position) {
    const bool goOn = advance(context, position);
    if (position.silentFrom >= 0 && position.level <= position.silentFrom) position.silentFrom = -1;
    return goOn;
}

// Fixes one more position below the mask just sent.
SearchStep descend(SearchPosition& position, bool fullDepth, bool collision) {
    ++position.level;
    position.value[position.level] = 0;
    return {true, SearchStepOutcome::Deeper, fullDepth, collision};
}

}  // namespace

SearchStep searchStep(CommandContext& context, bool& firstCall, LinkTransaction& t, std::uint8_t (&mask)[8]) {
    SearchPosition& position = context.searchPosition();
    if (firstCall) {
        firstCall = false;
        position.value[0] = 0;
        position.level = 0;
        position.foreignKnown = false;
        position.silentFrom = -1;
        context.log("slave search started\n");
    }

    for (int p = position.level + 1; p < positionCount; ++p) position.value[p] = wildcard(p);
    makeMask(position, mask);
    context.log("%02X %02X %02X %02X %02X %02X %02X %02X ", mask[0], mask[1], mask[2], mask[3], mask[4], mask[5],
                mask[6], mask[7]);

    buildSelect(t, mask);
    Presence presence = requestPresence(context, t);
    // A port that is gone ends the search after the failed exchange.
    const SearchStep portLost = {false, SearchStepOutcome::PortLost};
    if (portGone(t)) {
        clearAnswer(t);
        return portLost;
    }
    const bool fullDepth = position.level == lastLevel;
    if (presence == Presence::None) return {advanceFrom(context, position), SearchStepOutcome::Silence, fullDepth};

    // The fast profile's waits end at bounds: several answers may be late
    // ones to an earlier selection landing in this one's window. The
    // selection goes once more; devices that are there answer again.
    // Bytes that no device repeats and that were no E5 or telegram were
    // noise on the line; raising the allowance for them would only let
    // more noise into every window.
    if (presence == Presence::Several && t.timing == TimingProfile::Fast) {
        const AnswerMarks first = answerMarks(t);
        const int acknowledgesFirst = first.acknowledges;
        buildSelect(t, mask);
        presence = requestPresence(context, t);
        if (portGone(t)) {
            clearAnswer(t);
            return portLost;
        }
        const bool lost = lostInRepeat(first, answerMarks(t));
        if (presence == Presence::None) {
            if (lost) {
                context.log("answers not repeated: late answers to an earlier selection\n");
                raiseAllowance(context, t);
            } else {
                context.log("answers not repeated: noise on the line, nobody answered\n");
            }
            return {advanceFrom(context, position), SearchStepOutcome::Silence, fullDepth};
        }
        // One answer of the two was a late one to an earlier selection,
        // which was then taken for silence.
        if (presence == Presence::One && lost) {
            context.log("one answer not repeated: a late answer to an earlier selection\n");
            raiseAllowance(context, t);
        }
        // The devices under the mask answer again as they did; a clean E5
        // one answer had beyond the other was a late answer to an earlier
        // selection that was taken for silence (far past the window, it
        // lands among the answers of a later one). Noise and stray bytes
        // are not counted: they are seldom an E5.
        if (presence == Presence::Several && cleanAcknowledges(t) != acknowledgesFirst) {
            context.log("answers not repeated in full: a late answer to an earlier selection\n");
            raiseAllowance(context, t);
        }
    }

    // Below a device that sends no data nobody else answers: the walk goes
    // by selections alone down to its identification number.
    if (position.silentFrom >= 0 && presence == Presence::One) {
        if (position.level < lastDigitLevel) return descend(position, fullDepth, false);
        clearAnswer(t);
        return {advanceFrom(context, position), SearchStepOutcome::NoData, fullDepth};
    }
    // A device answers every selection: with others it hides them (they
    // cannot be selected apart from it), so several answers are not
    // followed down.
    if (position.foreignKnown && presence == Presence::Several) {
        clearAnswer(t);
        return {advanceFrom(context, position), SearchStepOutcome::Hidden, fullDepth};
    }

    bool found = false;
    bool noData = false;
    int status = 2;  // several devices answered at once
    if (presence != Presence::Several) {
        // A lone byte that is no acknowledge, twice: the data request tells
        // noise (nothing comes) from one device (its telegram) from several
        // (their telegrams collide).
        buildReqUd2(t, addressSelected, false);
        Ud2Checks checks;
        if (presence == Presence::One) {
            checks = requestData(context, t);
        } else {
            transact(context, t);
            checks = checkUd2(context, t);
        }
        if (portGone(t)) {
            clearAnswer(t);
            return portLost;
        }
        found = checks.passed();
        // Nobody sent: not a byte came, or one stray byte (a garbled pair of
        // telegrams is many bytes without a frame start, which rx does not
        // keep).
        noData = checks.has(Ud2Check::NoTelegram) && t.bytesHeard <= 1;
        if (presence == Presence::Unclear && noData) {
            context.log("stray byte on the line, nobody answered\n");
            return {advanceFrom(context, position), SearchStepOutcome::Silence, fullDepth};
        }
        if (presence == Presence::One) status = 1;
    }
    context.log("stat = %d     err = %d\n", status, found ? 0 : 1);

    if (found) {
        char secondary[32];
        char primary[32];
        formatSecondaryAddress(t.rx, t.rxLength, secondary, primary);
        // A device that takes selections it does not match is not entered
        // under this mask: nothing that matches it answered.
        std::uint8_t wire[8];
        maskWire(mask, wire);
        if (!headerMatchesSelection(t.rx, t.rxLength, wire)) {
            context.log("slave %s answered a selection that does not match its address\n", secondary);
            position.foreignKnown = true;
            return {advanceFrom(context, position), SearchStepOutcome::ForeignAnswer, fullDepth};
        }
        context.log("found slave\t%s\t%s\n", secondary, primary);
        return {advanceFrom(context, position), SearchStepOutcome::Found, fullDepth};
    }

    // Beside a device that answers every selection a damaged telegram is
    // its own colliding with another device's: that one is hidden too.
    clearAnswer(t);
    if (position.foreignKnown) return {advanceFrom(context, position), SearchStepOutcome::Hidden, fullDepth};

    // One device that acknowledged and left every data request unanswered
    // (no byte at all): it is alone under this mask. Its identification
    // number is found by selections alone; the rest of its address would
    // cost hundreds of selections and is never needed to list it. The
    // selection goes once more first: an acknowledge nobody repeats was a
    // late answer to an earlier selection, and the allowance too short.
    if (presence == Presence::One && noData) {
        buildSelect(t, mask);
        const Presence again = requestPresence(context, t);
        if (portGone(t)) {
            clearAnswer(t);
            return portLost;
        }
        if (again == Presence::None) {
            context.log("acknowledge not repeated: a late answer to an earlier selection\n");
            if (t.timing == TimingProfile::Fast) raiseAllowance(context, t);
            return {advanceFrom(context, position), SearchStepOutcome::Silence, fullDepth};
        }
        if (position.level >= lastDigitLevel)
            return {advanceFrom(context, position), SearchStepOutcome::NoData, fullDepth};
        position.silentFrom = position.level;
        return descend(position, fullDepth, false);
    }

    // Several devices below this mask, or one whose telegram is unreadable:
    // fix one more position.
    const bool collision = presence != Presence::One;
    context.sleep(1);
    if (position.level == lastLevel) {
        // Nothing deeper to fix: two devices with the same secondary address,
        // or a device that never sends a valid telegram. Skip this address
        // and go on, so the devices after it are still found. The line names
        // both cases as duplicates; the step's outcome tells them apart.
        context.log("2 Slaves mit gleicher Sekundaeradresse gefunden!!\n");
        const SearchStepOutcome outcome =
            collision ? SearchStepOutcome::DuplicateAddress : SearchStepOutcome::Unreadable;
        return {advanceFrom(context, position), outcome, fullDepth, collision};
    }
    return descend(position, fullDepth, collision);
}

namespace {

// A line that answers every selection (a stuck gateway, a shorted converter,
// noise) would make the search descend to full depth everywhere for hours
// and name devices that do not exist. It is caught two ways: a run of leaf
// selections answered with no valid telegram, and an unbroken descent of
// collisions or telegram-less acknowledges from a silence or a found device
// down to full depth (a device that acknowledges and never answers a data
// request is followed down to its identification number, where the next
// digit is silent; on such a line it never is). Neither happens on a real bus: a device that answers
// sends a telegram, a real collision resolves into silences and single
// devices before full depth, and two devices with one address fail one leaf.
// Noise now and then makes a collision where nobody is; under a byte
// position each one opens 255 more masks, so a noisy line makes the search
// branch without end. A real collision always has devices below it, found
// a few levels down (two devices with one address cost one descent), so
// hundreds of collisions with no device found are a noisy line too.
constexpr int leafFailureLimit = 16;
constexpr int collisionLimit = 256;

class LineWatch {
public:
    // Takes one step; true when the line answers every selection.
    // idComplete: the mask had every digit of the identification number
    // concrete (where a device that sends no data is taken).
    bool faulty(const SearchStep& step, bool idComplete) {
        if (step.collision && ++collisions_ >= collisionLimit) return true;
        switch (step.outcome) {
            case SearchStepOutcome::Found:
                leafFailures_ = 0;
                run_ = 0;
                collisions_ = 0;
                break;
            case SearchStepOutcome::Silence:
            case SearchStepOutcome::ForeignAnswer:
            case SearchStepOutcome::Hidden:
                run_ = 0;
                if (step.fullDepth || idComplete) leafFailures_ = 0;
                break;
            case SearchStepOutcome::NoData:
                // A device that sends no data leaves the next digit silent; a
                // line that acknowledges everything never does.
                run_ = 0;
                return ++leafFailures_ >= leafFailureLimit;
            case SearchStepOutcome::Deeper:
                ++run_;
                break;
            case SearchStepOutcome::DuplicateAddress:
            case SearchStepOutcome::Unreadable:
                ++run_;
                ++leafFailures_;
                return leafFailures_ >= leafFailureLimit || run_ >= positionCount;
            case SearchStepOutcome::PortLost:
                break;
        }
        return false;
    }

    // The line fault was found as garbled answers without end (noise), not
    // as acknowledges without telegrams.
    bool byNoise() const { return collisions_ >= collisionLimit; }

    // No suspicious step since the last silence or device: anomalies noted
    // so far are real ones.
    bool clear() const { return leafFailures_ == 0 && run_ == 0; }

private:
    int leafFailures_ = 0;  // leaf selections in a row with no valid telegram
    int run_ = 0;           // steps since the last silence or device found
    int collisions_ = 0;    // garbled answers since the last device found
};

bool inTable(const SearchResultTable& table, const char* secondaryAddress) {
    for (const SearchEntry& entry : table.entries) {
        if (entry.secondaryAddress[0] == '\0') return false;
        if (sameSecondaryAddress(entry.secondaryAddress, secondaryAddress)) return true;
    }
    return false;
}

bool foreignNoted(const SearchProgress& progress, const char* secondaryAddress) {
    const int kept =
        anomaliesNoted(progress) < searchAnomalyCapacity ? anomaliesNoted(progress) : searchAnomalyCapacity;
    for (int i = 0; i < kept; ++i) {
        const SearchAnomaly& anomaly = progress.anomalies[i];
        if (anomaly.kind == SearchAnomalyKind::AnswersForeignSelections &&
            sameSecondaryAddress(anomaly.secondaryAddress, secondaryAddress))
            return true;
    }
    return false;
}

}  // namespace

void restartSearchProgress(SearchProgress& progress, SearchResultTable& table) {
    std::memset(&progress, 0, sizeof progress);
    progress.lastPrimaryAddress = noPrimaryAddress;
    progress.searchState = SearchState::Searching;
    std::memset(&table, 0, sizeof table);
}

void runSearch(CommandContext& context, BusCommand& command, LinkTransaction& t) {
    context.log("SLAVE_SEARCH: started");
    SearchProgress& progress = beginSearchProgress(context, command);
    SearchResultTable& table = context.searchTable();

    LineWatch watch;
    // The skipped addresses before the line turned suspicious: a line fault
    // takes back those noted during the faulty stretch.
    std::int32_t realDuplicates = 0;
    std::int32_t realUnreadable = 0;
    std::int32_t realSilent = 0;
    // The device that answers selections it does not match, once one did.
    char foreignDevice[32] = "";
    bool firstCall = true;
    bool goOn = true;
    int restarts = 0;
    std::int32_t lateAtLastStart = t.lateAnswers;
    while (goOn) {
        std::uint8_t mask[8];
        const std::int32_t lateBefore = t.lateAnswers;
        const SearchStep step = searchStep(context, firstCall, t, mask);
        goOn = step.goOn;
        // The last mask's window held the allowance: a slave that slow has
        // no next selection to land in, so its answer is waited for here.
        if (!goOn && step.outcome != SearchStepOutcome::PortLost) listenAfterLastExchange(context, t);
        // An answer that came after its exchange had ended was taken for
        // silence (or for the answer to the next mask): the steps so far
        // cannot be trusted. With the allowance raised the search starts
        // over, a few times at most; then the list is taken as it stands.
        if (t.lateAnswers > lateBefore && restarts < lateRestartLimit && step.outcome != SearchStepOutcome::PortLost) {
            ++restarts;
            context.log("SLAVE_SEARCH: a late answer came in; the search starts over with an allowance of %d ms",
                        static_cast<int>(t.latencyMs));
            quietBeforeRestart(context, t);
            restartSearchProgress(progress, table);
            watch = LineWatch{};
            realDuplicates = realUnreadable = realSilent = 0;
            foreignDevice[0] = '\0';
            firstCall = true;
            goOn = true;
            lateAtLastStart = t.lateAnswers;
            continue;
        }

        char secondary[32] = "";
        if (step.outcome == SearchStepOutcome::Found || step.outcome == SearchStepOutcome::ForeignAnswer) {
            char primary[32];
            formatSecondaryAddress(t.rx, t.rxLength, secondary, primary);
        }
        const bool listed = secondary[0] != '\0' && inTable(table, secondary);
        if (step.outcome == SearchStepOutcome::Found && !listed) {
            noteFoundDevice(context, "SLAVE_SEARCH", t, progress, table);
        } else {
            progress.lastSecondaryAddress[0] = '\0';
            progress.lastPrimaryAddress = noPrimaryAddress;
            if (listed && !foreignNoted(progress, secondary)) {
                // Listed once; a device that answers masks it does not match
                // is named once.
                context.log("SLAVE_SEARCH: slave %s answers selections that do not match its address", secondary);
                noteForeignAnswer(progress, t, mask);
            } else if (step.outcome == SearchStepOutcome::DuplicateAddress) {
                noteAnomaly(progress, SearchAnomalyKind::DuplicateAddress, mask);
            } else if (step.outcome == SearchStepOutcome::Unreadable) {
                noteAnomaly(progress, SearchAnomalyKind::Unreadable, mask);
            } else if (step.outcome == SearchStepOutcome::Hidden) {
                noteHidden(progress, mask, foreignDevice);
            } else if (step.outcome == SearchStepOutcome::NoData) {
                noteSilentDevice(context, progress, mask);
            }
            if (step.outcome == SearchStepOutcome::ForeignAnswer && foreignDevice[0] == '\0')
                copyText(foreignDevice, secondary);
        }
        formatMask(progress.searchMask, mask);

        if (step.outcome == SearchStepOutcome::PortLost) progress.outcome = SearchOutcome::PortLost;
        const bool idComplete = (mask[0] & 0x0F) != 0x0F && (mask[3] & 0x0F) != 0x0F;
        if (goOn && watch.faulty(step, idComplete)) {
            context.log("SLAVE_SEARCH: the line answers every selection: check the converter and the wiring");
            progress.duplicateAddresses = realDuplicates;
            progress.unreadableDevices = realUnreadable;
            progress.notAnsweringData = realSilent;
            progress.outcome = SearchOutcome::LineFault;
            progress.lineFaultIsNoise = watch.byNoise();
            goOn = false;
        } else if (watch.clear()) {
            realDuplicates = progress.duplicateAddresses;
            realUnreadable = progress.unreadableDevices;
            realSilent = progress.notAnsweringData;
        }

        // An abort that meets the last step leaves nothing undone.
        if (publishSearchStep(context, command) && goOn) {
            progress.outcome = SearchOutcome::Aborted;
            break;
        }
    }

    // Running until here: the published steps say the search goes on.
    if (progress.outcome == SearchOutcome::Running) {
        const bool lateUnresolved = t.lateAnswers > lateAtLastStart;
        if (lateUnresolved) context.log("SLAVE_SEARCH: answers still came late; the list may be incomplete");
        progress.outcome =
            progress.hiddenMasks > 0 || lateUnresolved ? SearchOutcome::Incomplete : SearchOutcome::Complete;
        if (progress.hiddenMasks > 0)
            context.log("SLAVE_SEARCH: slave %s answers every selection; devices under %d mask(s) are hidden by it",
                        foreignDevice, static_cast<int>(progress.hiddenMasks));
    }
    endSearchProgress(context, command);
    context.log("SLAVE_SEARCH: finished");
}

SearchProgress& beginSearchProgress(CommandContext& context, BusCommand& command) {
    EngineStatus& status = context.status();
    // An abort clicked while no search ran must not end this one.
    status.abortRequested.store(false);

    // The progress fields are the worker's own; the main window sees them
    // only through the published snapshot.
    SearchProgress& progress = status.progress;
    SearchResultTable& table = context.searchTable();
    std::memset(&progress, 0, sizeof progress);
    progress.lastPrimaryAddress = noPrimaryAddress;
    std::memset(&table, 0, sizeof table);
    publishSearchSnapshot(command, progress, table);
    return progress;
}

void noteFoundDevice(const CommandContext& context, const char* commandName, const LinkTransaction& t,
                     SearchProgress& progress, SearchResultTable& table) {
    const int entry = progress.slavesFound;
    ++progress.slavesFound;
    char primary[32];
    formatSecondaryAddress(t.rx, t.rxLength, progress.lastSecondaryAddress, primary);
    progress.lastPrimaryAddress = headerPrimaryAddress(t.rx, t.rxLength);
    context.log("%s: found %s   %s", commandName, progress.lastSecondaryAddress, primary);
    if (entry < searchTableSize) {
        copyText(table.entries[entry].secondaryAddress, progress.lastSecondaryAddress);
        table.entries[entry].primaryAddress = progress.lastPrimaryAddress;
    } else {
        ++progress.entriesBeyondTable;
    }
}

bool publishSearchStep(CommandContext& context, BusCommand& command) {
    EngineStatus& status = context.status();
    const bool aborted = status.abortRequested.exchange(false);
    status.progress.searchState = SearchState::Searching;
    publishSearchSnapshot(command, status.progress, context.searchTable());
    context.searchStep();
    return aborted;
}

void endSearchProgress(CommandContext& context, BusCommand& command) {
    EngineStatus& status = context.status();
    status.progress.searchState = SearchState::Ended;
    publishSearchSnapshot(command, status.progress, context.searchTable());
    context.searchStep();
}
