#include "mbus/link/readout.h"

#include <cstdio>
#include <cstring>
#include <memory>

#include "mbus/core/fixed_text.h"
#include "mbus/decode/header_texts.h"
#include "mbus/decode/record_data.h"
#include "mbus/decode/telegram_decode.h"
#include "mbus/decode/telegram_decryption.h"
#include "mbus/link/command_context.h"
#include "mbus/link/exchange.h"
#include "mbus/link/frames.h"

namespace {

// One reading under way: the device, the FCB of the next request, what has
// been stored so far, and the last telegram taken (to tell a repeat of it
// from the next one).
struct Reading {
    TelegramStore& store;
    RecordSpanList& spans;
    bool byPrimary;
    std::uint8_t address;            // the primary address, or 253 after the selection
    DeviceName device;               // as the debug lines name it
    std::uint8_t selection[8] = {};  // by secondary address: the selection's wire bytes
    bool fcb = true;                 // FCB of the next data request
    int telegrams = 0;               // telegrams taken
    int rows = 0;                    // rows stored
    std::uint8_t last[LinkTransaction::capacity] = {};
    int lastLength = 0;  // 0 before the first telegram
    // By secondary address the device selected; selectedKnown when its text
    // is a whole address, which a short header's decryption takes (not
    // known by primary address).
    bool selectedKnown = false;
    SecondaryAddress selected = {};
    std::unique_ptr<PlainTelegram> plain = std::make_unique<PlainTelegram>();
};

// What one data request brought.
enum class TelegramRead : std::uint8_t {
    Next,      // the next telegram of the device, in rx
    Invalid,   // none, or a damaged one, after the repeats
    Foreign,   // another device's telegram (store.answeredBy names it)
    PortLost,  // the port went away
};

// A data request whose answer repeats the last telegram taken is asked
// again this often before the reading counts as failed.
constexpr int repeatedTelegramLimit = 2;

// By secondary address: broadcast link reset (nobody answers), then the
// selection. By primary address: the link reset of that address. The
// answer is not judged either way: a device that did not take it fails at
// the first data request. A port that is gone ends the reading after the
// exchange that found it so.
//
// Under the fast timing the broadcast reset is left out where it changes
// nothing: the device has had no data request since the last reset to
// everyone on this line, so its FCB is still the reset's, and the
// selection deselects every other device (mbus/link/link_resets.h).
void addressDevice(CommandContext& context, LinkTransaction& t, const Reading& reading) {
    if (reading.byPrimary) {
        buildSndNke(t, reading.address);
        transact(context, t);
        return;
    }
    LinkResets& resets = context.linkResets();
    if (t.timing == TimingProfile::Fast && reading.selectedKnown && stillReset(resets, reading.selected)) {
        context.log("GET_DATA: no link reset: slave %s has had no data request since the last one",
                    reading.device.text);
    } else {
        buildSndNke(t, addressBroadcast);
        transact(context, t);
        if (portGone(t)) return;
        noteLinkReset(resets);
    }
    buildSelect(t, reading.selected);
    transact(context, t);
}

// The answer in rx is the last telegram taken once more: the same access
// number and the same bytes. A device sends that when it took a request as
// a repeat (its FCB unchanged), and a slow line hands it in late, in the
// answer window of the next request.
bool repeatsLastTelegram(const Reading& reading, const LinkTransaction& t) {
    return reading.lastLength > 0 && t.rxLength == reading.lastLength &&
           std::memcmp(t.rx, reading.last, static_cast<std::size_t>(t.rxLength)) == 0;
}

// Requests the next telegram and judges it. A repeat of the telegram taken
// before is dropped and the request goes again with the same FCB, which the
// device answers with the telegram it now holds (the next one).
TelegramRead readTelegram(CommandContext& context, LinkTransaction& t, Reading& reading) {
    for (int repeated = 0;; ++repeated) {
        buildReqUd2(t, reading.address, reading.fcb);
        const bool valid = requestData(context, t, Ud2Headers::AnyData).passed();
        if (portGone(t)) return TelegramRead::PortLost;
        if (!valid) return TelegramRead::Invalid;
        // Only a frame with the fixed data header (CI 72) names its device;
        // the shorter headers carry no address to compare. By secondary
        // address the answer must come from a device the selection matches.
        if (!reading.byPrimary && t.rx[6] == 0x72 && !headerMatchesSelection(t.rx, t.rxLength, reading.selection)) {
            char primary[32];
            formatSecondaryAddress(t.rx, t.rxLength, reading.store.answeredBy, primary);
            context.log("GET_DATA: the answer came from slave %s, not from the selected slave %s",
                        reading.store.answeredBy, reading.device.text);
            return TelegramRead::Foreign;
        }
        if (!repeatsLastTelegram(reading, t)) return TelegramRead::Next;
        context.log("GET_DATA: data-telegram %d from slave %s came again, dropped", reading.telegrams,
                    reading.device.text);
        if (repeated + 1 == repeatedTelegramLimit) return TelegramRead::Invalid;
    }
}

// The protocol names the device whose key was taken, never the key.
void logDecryption(const CommandContext& context, int telegramNo, const DecryptionResult& result) {
    if (result.outcome == DecryptionOutcome::NotEncrypted) return;
    char device[48];
    if (result.deviceKnown)
        std::snprintf(device, sizeof device, "slave %s", secondaryAddressText(result.device).text);
    else
        std::snprintf(device, sizeof device, "the slave at primary address %d", result.primaryAddress);
    switch (result.outcome) {
        case DecryptionOutcome::Decrypted:
            context.log("GET_DATA: data-telegram %d (security mode %d) decrypted with the key of %s", telegramNo,
                        result.mode, device);
            break;
        case DecryptionOutcome::NoKey:
            context.log("GET_DATA: data-telegram %d encrypted (security mode %d), no key for %s", telegramNo,
                        result.mode, device);
            break;
        case DecryptionOutcome::Failed:
            context.log("GET_DATA: data-telegram %d (security mode %d): decryption failed with the key of %s: %s",
                        telegramNo, result.mode, device, decryptionFaultText(result.fault));
            break;
        case DecryptionOutcome::NotEncrypted:
            break;
    }
}

// Takes the telegram in rx: its header texts into the store, its records
// as the next rows. Returns whether it announces more records. An encrypted
// telegram is decoded from its plain telegram; the raw data and the hex dump
// of the exchange keep the bytes as they came.
bool storeTelegram(CommandContext& context, const LinkTransaction& t, Reading& reading) {
    TelegramStore& store = reading.store;
    PlainTelegram& plain = *reading.plain;
    decryptTelegram(t.rx, t.rxLength, context.keys(), context.cipher(),
                    reading.selectedKnown ? &reading.selected : nullptr, plain);
    logDecryption(context, reading.telegrams + 1, plain.result);
    const DecryptionOutcome outcome = plain.result.outcome;
    if (outcome == DecryptionOutcome::Decrypted) store.decryptedMode = plain.result.mode;
    if ((outcome == DecryptionOutcome::NoKey || outcome == DecryptionOutcome::Failed) &&
        store.undecryptedTelegram == 0) {
        store.undecryptedTelegram = reading.telegrams + 1;
        store.undecryptedHadKey = outcome == DecryptionOutcome::Failed;
    }
    const std::uint8_t* frame = plain.frame;
    const int frameLength = plain.length;

    HeaderTexts header;
    const int decoded = decodeTelegram(frame, frameLength, header, reading.spans, store.rows + reading.rows,
                                       telegramStoreRows - reading.rows);
    context.log("secAdr = %s   primAdr = %s   access = %s   status = %s\n", header.secondaryAddress,
                header.primaryAddress, header.accessNumber, header.status);
    copyText(store.secondaryAddress, header.secondaryAddress);
    store.primaryAddress = headerPrimaryAddress(frame, frameLength);
    copyText(store.accessNumber, header.accessNumber);
    copyText(store.status, header.status);

    ++reading.telegrams;
    for (int r = 0; r < decoded; ++r) {
        RecordRow& row = store.rows[reading.rows];
        row.telegramNo = reading.telegrams;
        row.recordNo = r + 1;
        recordData(r, reading.spans, frame, frameLength, store.data[reading.rows]);
        context.log("%d/%d\t%s\t%s\t%s \n", row.telegramNo, row.recordNo, row.description, row.unit, row.value);
        context.log("%s\n", row.info);
        ++reading.rows;
    }
    endTelegramRows(store, reading.rows);
    std::memcpy(reading.last, t.rx, static_cast<std::size_t>(t.rxLength));
    reading.lastLength = t.rxLength;
    context.telegram(reading.telegrams, frame, frameLength);

    const int count = recordCount(reading.spans);
    if (decoded < count) {
        context.log("GET_DATA: store full with %d rows, %d record(s) of data-telegram %d dropped\n", telegramStoreRows,
                    count - decoded, reading.telegrams);
        store.droppedRecords = count - decoded;
        store.cut = ReadoutCut::StoreFull;
        store.moreAnnounced = reading.spans.moreRecords;
        return false;
    }
    return reading.spans.moreRecords;
}

// Whether the reading goes on after a telegram that announced more records:
// not beyond the command's own limit, a full store or the reading's cap.
bool goesOn(CommandContext& context, const BusCommand& command, Reading& reading) {
    TelegramStore& store = reading.store;
    if (command.parameter > 0 && reading.telegrams >= command.parameter) return false;
    if (reading.rows == telegramStoreRows) {
        context.log("GET_DATA: store full with %d rows, further records of slave %s dropped\n", telegramStoreRows,
                    reading.device.text);
        store.cut = ReadoutCut::StoreFull;
        store.moreAnnounced = true;
        return false;
    }
    if (reading.telegrams == readoutTelegramLimit) {
        context.log("GET_DATA: slave %s still announces more records after %d data-telegrams, reading stopped\n",
                    reading.device.text, readoutTelegramLimit);
        store.cut = ReadoutCut::TelegramLimit;
        store.moreAnnounced = true;
        return false;
    }
    return true;
}

}  // namespace

void readData(CommandContext& context, BusCommand& command, LinkTransaction& t) {
    TelegramStore& store = context.readoutStore();
    clearTelegramStore(store);

    const bool byPrimary = addressesByPrimary(command);
    Reading reading{store, context.readoutSpans(), byPrimary,
                    byPrimary ? static_cast<std::uint8_t>(command.primaryAddress) : addressSelected,
                    deviceName(command)};
    if (!byPrimary) {
        reading.selectedKnown = addressedDevice(command, reading.selected);
        secondaryAddressToWire(reading.selected, reading.selection);
    }

    // The device is addressed on its own: a lone clean E5 is its answer.
    t.singleDevice = reading.byPrimary || reading.selectedKnown;
    addressDevice(context, t, reading);
    TelegramRead read = portGone(t) ? TelegramRead::PortLost : TelegramRead::Next;
    bool more = read == TelegramRead::Next;
    while (more) {
        read = readTelegram(context, t, reading);
        if (read != TelegramRead::Next) break;
        more = storeTelegram(context, t, reading) && goesOn(context, command, reading);
        reading.fcb = !reading.fcb;
    }

    // A lost port is named by the engine once the command ends.
    const bool valid = read == TelegramRead::Next;
    if (valid)
        context.log("GET_DATA: got %d data-telegram(s) from slave %s", reading.telegrams, reading.device.text);
    else if (read == TelegramRead::Invalid)
        context.log("GET_DATA: data-telegram %d from slave %s invalid", reading.telegrams + 1, reading.device.text);
    store.failedTelegram = valid ? 0 : reading.telegrams + 1;

    // Its FCB has moved on. A reading that went wrong may have met other
    // devices too (a foreign answer, a collision): nothing is known then.
    if (byPrimary) {
        forgetLinkResets(context.linkResets());
    } else if (valid && reading.selectedKnown) {
        noteDataRequests(context.linkResets(), reading.selected);
    } else {
        forgetLinkResets(context.linkResets());
    }

    copyTelegramStore(command.store, store);
}
