#include "mbus/link/search.h"

#include <cstring>

#include "mbus/core/fixed_text.h"
#include "mbus/core/secondary_address.h"
#include "mbus/decode/header_texts.h"
#include "mbus/link/command_context.h"
#include "mbus/link/frames.h"
#include "mbus/link/transaction.h"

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
bool advance(const CommandContext& engine, SearchPosition& position) {
    for (int p = position.level; p >= 0; --p) {
        if (position.value[p] < highestValue(p)) {
            ++position.value[p];
            position.level = p;
            return true;
        }
    }
    position.level = 0;
    engine.log("slave search finished\n");
    return false;
}

void clearAnswer(LinkTransaction& t) {
    std::memset(t.rx, 0, sizeof t.rx);
    t.rxLength = 0;
}

// Reads the data telegram of the one device that acknowledged; a second try
// when the first answer is not a valid frame (none when the port is gone).
bool readFoundDevice(const CommandContext& engine, LinkTransaction& t) {
    for (int attempt = 0; attempt < 2; ++attempt) {
        buildReqUd2(t, addressSelected, false);
        transact(engine, t);
        if (portGone(t)) return false;
        if (checkUd2(engine, t).passed()) return true;
    }
    return false;
}

void formatMask(char (&text)[32], const std::uint8_t (&mask)[8]) {
    formatText(text, "%02X %02X %02X %02X %02X %02X %02X %02X", mask[0], mask[1], mask[2], mask[3], mask[4], mask[5],
               mask[6], mask[7]);
}

// Notes an address the search skipped at full depth.
void noteAnomaly(SearchProgress& progress, SearchAnomalyKind kind, const std::uint8_t (&mask)[8]) {
    std::int32_t& count =
        kind == SearchAnomalyKind::DuplicateAddress ? progress.duplicateAddresses : progress.unreadableDevices;
    const int kept = progress.duplicateAddresses + progress.unreadableDevices;
    ++count;
    if (kept >= searchAnomalyCapacity) return;
    SearchAnomaly& anomaly = progress.anomalies[kept];
    anomaly.kind = kind;
    formatMask(anomaly.mask, mask);
    // Every position is concrete at full depth: the mask is the address, in
    // the form a telegram header gives it.
    const std::uint8_t wire[8] = {mask[3], mask[2], mask[1], mask[0], mask[5], mask[4], mask[6], mask[7]};
    copyText(anomaly.secondaryAddress, secondaryAddressText(secondaryAddressFromWire(wire)).text);
}

}  // namespace

SearchStep searchStep(CommandContext& engine, bool& firstCall, LinkTransaction& t, std::uint8_t (&mask)[8]) {
    SearchPosition& position = engine.searchPosition();
    if (firstCall) {
        firstCall = false;
        position.value[0] = 0;
        position.level = 0;
        engine.log("slave search started\n");
    }

    for (int p = position.level + 1; p < positionCount; ++p) position.value[p] = wildcard(p);
    makeMask(position, mask);
    engine.log("%02X %02X %02X %02X %02X %02X %02X %02X ", mask[0], mask[1], mask[2], mask[3], mask[4], mask[5],
               mask[6], mask[7]);

    buildSelect(t, mask);
    transact(engine, t);
    // A port that is gone ends the search after the failed exchange.
    const SearchStep portLost = {false, SearchStepOutcome::PortLost};
    if (portGone(t)) {
        clearAnswer(t);
        return portLost;
    }
    const AnswerClass answer = classifyAnswer(t);
    if (answer == AnswerClass::None) return {advance(engine, position), SearchStepOutcome::Silence};

    bool found = false;
    int status = 2;  // several devices answered at once
    if (answer == AnswerClass::Ack) {
        status = 1;
        found = readFoundDevice(engine, t);
        if (portGone(t)) {
            clearAnswer(t);
            return portLost;
        }
    }
    engine.log("stat = %d     err = %d\n", status, found ? 0 : 1);

    if (found) {
        char secondary[32];
        char primary[32];
        formatSecondaryAddress(t.rx, t.rxLength, secondary, primary);
        engine.log("found slave\t%s\t%s\n", secondary, primary);
        return {advance(engine, position), SearchStepOutcome::Found};
    }

    // Several devices below this mask, or one whose telegram is unreadable:
    // fix one more position.
    clearAnswer(t);
    engine.sleep(1);
    if (position.level == lastLevel) {
        // Nothing deeper to fix: two devices with the same secondary address,
        // or a device that never sends a valid telegram. Skip this address
        // and go on, so the devices after it are still found. The line names
        // both cases as duplicates; the step's outcome tells them apart.
        engine.log("2 Slaves mit gleicher Sekundaeradresse gefunden!!\n");
        const SearchStepOutcome outcome =
            answer == AnswerClass::Ack ? SearchStepOutcome::Unreadable : SearchStepOutcome::DuplicateAddress;
        return {advance(engine, position), outcome};
    }
    ++position.level;
    position.value[position.level] = 0;
    return {true, SearchStepOutcome::Deeper};
}

void runSearch(CommandContext& engine, BusCommand& command, LinkTransaction& t) {
    engine.log("SLAVE_SEARCH: started");
    SearchProgress& progress = beginSearchProgress(engine, command);
    SearchResultTable& table = engine.searchTable();

    bool firstCall = true;
    bool goOn = true;
    while (goOn) {
        std::uint8_t mask[8];
        const SearchStep step = searchStep(engine, firstCall, t, mask);
        goOn = step.goOn;

        if (step.outcome == SearchStepOutcome::Found) {
            noteFoundDevice(engine, "SLAVE_SEARCH", t, progress, table);
        } else {
            progress.lastSecondaryAddress[0] = '\0';
            progress.lastPrimaryAddress = noPrimaryAddress;
            if (step.outcome == SearchStepOutcome::DuplicateAddress)
                noteAnomaly(progress, SearchAnomalyKind::DuplicateAddress, mask);
            else if (step.outcome == SearchStepOutcome::Unreadable)
                noteAnomaly(progress, SearchAnomalyKind::Unreadable, mask);
        }
        formatMask(progress.searchMask, mask);

        if (publishSearchStep(engine, command)) break;
    }

    endSearchProgress(engine, command);
    engine.log("SLAVE_SEARCH: finished");
}

SearchProgress& beginSearchProgress(CommandContext& engine, BusCommand& command) {
    EngineStatus& status = engine.status();
    // An abort clicked while no search ran must not end this one.
    status.abortRequested.store(false);

    // The progress fields are the worker's own; the main window sees them
    // only through the published snapshot.
    SearchProgress& progress = status.progress;
    SearchResultTable& table = engine.searchTable();
    std::memset(&progress, 0, sizeof progress);
    progress.lastPrimaryAddress = noPrimaryAddress;
    std::memset(&table, 0, sizeof table);
    publishSearchSnapshot(command, progress, table);
    return progress;
}

void noteFoundDevice(const CommandContext& engine, const char* commandName, const LinkTransaction& t,
                     SearchProgress& progress, SearchResultTable& table) {
    const int entry = progress.slavesFound;
    ++progress.slavesFound;
    char primary[32];
    formatSecondaryAddress(t.rx, t.rxLength, progress.lastSecondaryAddress, primary);
    progress.lastPrimaryAddress = headerPrimaryAddress(t.rx, t.rxLength);
    engine.log("%s: found %s   %s", commandName, progress.lastSecondaryAddress, primary);
    if (entry < searchTableSize) {
        copyText(table.entries[entry].secondaryAddress, progress.lastSecondaryAddress);
        table.entries[entry].primaryAddress = progress.lastPrimaryAddress;
    } else {
        ++progress.entriesBeyondTable;
    }
}

bool publishSearchStep(CommandContext& engine, BusCommand& command) {
    EngineStatus& status = engine.status();
    const bool aborted = status.abortRequested.exchange(false);
    status.progress.searchState = SearchState::Searching;
    publishSearchSnapshot(command, status.progress, engine.searchTable());
    return aborted;
}

void endSearchProgress(CommandContext& engine, BusCommand& command) {
    EngineStatus& status = engine.status();
    status.progress.searchState = SearchState::Ended;
    publishSearchSnapshot(command, status.progress, engine.searchTable());
}
