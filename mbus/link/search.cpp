#include "mbus/link/search.h"

#include <cstring>

#include "mbus/core/debug_protocol.h"
#include "mbus/core/engine_sleep.h"
#include "mbus/core/fixed_text.h"
#include "mbus/decode/header_texts.h"
#include "mbus/link/frames.h"
#include "mbus/link/transaction.h"

namespace {

// The search position: positions 0..7 are the digits of the identification
// number (most significant first, 0..9, wildcard F); 8 and 9 the
// manufacturer code's high and low byte, 10 the version, 11 the medium
// (0..254, wildcard FF). Every position up to `level` is concrete, every one
// above it a wildcard when a selection goes out.
constexpr int positionCount = 12;
constexpr int digitPositions = 8;
constexpr int lastLevel = positionCount - 1;

struct SearchPosition {
    int value[positionCount];
    int level;
};

SearchPosition position;  // the worker's own; one search runs at a time

bool isDigitPosition(int p) { return p < digitPositions; }
int wildcard(int p) { return isDigitPosition(p) ? 0x0F : 0xFF; }
int highestValue(int p) { return isDigitPosition(p) ? 9 : 0xFE; }

void makeMask(std::uint8_t (&mask)[8]) {
    for (int i = 0; i < 4; ++i)
        mask[i] = static_cast<std::uint8_t>(position.value[2 * i] * 16 + position.value[2 * i + 1]);
    for (int i = 0; i < 4; ++i) mask[4 + i] = static_cast<std::uint8_t>(position.value[digitPositions + i]);
}

// Moves to the next mask after a level that is done (silence or a device
// found): raise the deepest position that can still be raised.
bool advance() {
    for (int p = position.level; p >= 0; --p) {
        if (position.value[p] < highestValue(p)) {
            ++position.value[p];
            position.level = p;
            return true;
        }
    }
    position.level = 0;
    debugProtocol("slave search finished\n");
    return false;
}

void clearAnswer(LinkTransaction& t) {
    std::memset(t.rx, 0, sizeof t.rx);
    t.rxLength = 0;
}

// Reads the data telegram of the one device that acknowledged; a second try
// when the first answer is not a valid frame.
bool readFoundDevice(LinkTransaction& t) {
    for (int attempt = 0; attempt < 2; ++attempt) {
        buildReqUd2(t, 253, false);
        transact(t);
        if (checkUd2(t)) return true;
    }
    return false;
}

// The working copy of the table the search publishes (worker thread).
SearchResultTable table;

}  // namespace

bool searchStep(bool& firstCall, LinkTransaction& t, std::uint8_t (&mask)[8]) {
    if (firstCall) {
        firstCall = false;
        position.value[0] = 0;
        position.level = 0;
        debugProtocol("slave search started\n");
    }

    for (int p = position.level + 1; p < positionCount; ++p) position.value[p] = wildcard(p);
    makeMask(mask);
    debugProtocol("%02X %02X %02X %02X %02X %02X %02X %02X ", mask[0], mask[1], mask[2], mask[3], mask[4], mask[5],
                  mask[6], mask[7]);

    buildSelect(t, mask);
    transact(t);
    const int answer = classifyAnswer(t);
    if (answer == 0) return advance();

    bool found = false;
    int status = 2;  // several devices answered at once
    if (answer == 1) {
        status = 1;
        found = readFoundDevice(t);
    }
    debugProtocol("stat = %d     err = %d\n", status, found ? 0 : 1);

    if (found) {
        char secondary[32];
        char primary[32];
        formatSecondaryAddress(t.rx, t.rxLength, secondary, primary);
        debugProtocol("found slave\t%s\t%s\n", secondary, primary);
        return advance();
    }

    // Several devices below this mask, or one whose telegram is unreadable:
    // fix one more position.
    clearAnswer(t);
    engineSleep(1);
    if (position.level == lastLevel) {
        // Nothing deeper to fix: two devices with the same secondary address,
        // or a device that never sends a valid telegram. Skip this address
        // and go on, so the devices after it are still found.
        debugProtocol("2 Slaves mit gleicher Sekundaeradresse gefunden!!\n");
        return advance();
    }
    ++position.level;
    position.value[position.level] = 0;
    return true;
}

void runSearch(BusCommand& command, LinkTransaction& t) {
    debugProtocol("SLAVE_SEARCH: started");
    EngineStatus& status = engineStatus();
    // An abort clicked while no search ran must not end this one.
    status.abortRequested.store(false);

    // The progress fields are the worker's own; the main window sees them
    // only through the published snapshot.
    SearchProgress& progress = status.progress;
    std::memset(&progress, 0, sizeof progress);
    std::memset(&table, 0, sizeof table);
    publishSearchSnapshot(command, progress, table);

    bool firstCall = true;
    bool goOn = true;
    while (goOn) {
        std::uint8_t mask[8];
        goOn = searchStep(firstCall, t, mask);

        if (t.rxLength > 0) {
            const int entry = progress.slavesFound;
            ++progress.slavesFound;
            formatSecondaryAddress(t.rx, t.rxLength, progress.lastSecondaryAddress, progress.lastPrimaryAddress);
            debugProtocol("SLAVE_SEARCH: found %s   %s", progress.lastSecondaryAddress, progress.lastPrimaryAddress);
            if (entry < searchTableSize) {
                copyText(table.entries[entry].secondaryAddress, progress.lastSecondaryAddress);
                copyText(table.entries[entry].primaryAddress, progress.lastPrimaryAddress);
            }
        } else {
            progress.lastSecondaryAddress[0] = '\0';
            progress.lastPrimaryAddress[0] = '\0';
        }
        formatText(progress.searchMask, "%02X %02X %02X %02X %02X %02X %02X %02X", mask[0], mask[1], mask[2], mask[3],
                   mask[4], mask[5], mask[6], mask[7]);

        const bool aborted = status.abortRequested.exchange(false);
        progress.searchState = 1;
        publishSearchSnapshot(command, progress, table);
        if (aborted) break;
    }

    progress.searchState = 2;
    publishSearchSnapshot(command, progress, table);
    debugProtocol("SLAVE_SEARCH: finished");
}
