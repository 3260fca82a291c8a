#include "mbus/link/readout.h"

#include <cstdio>
#include <cstring>
#include <memory>

#include "mbus/core/fixed_text.h"
#include "mbus/link/command_context.h"
#include "mbus/link/frames.h"
#include "mbus/decode/header_texts.h"
#include "mbus/decode/record_data.h"
#include "mbus/decode/telegram_decode.h"
#include "mbus/decode/telegram_decryption.h"
#include "mbus/link/transaction.h"

namespace {

// The protocol names the device whose key was taken, never the key.
void logDecryption(const CommandContext& engine, int telegramNo, const DecryptionResult& result) {
    if (result.outcome == DecryptionOutcome::NotEncrypted) return;
    char device[48];
    if (result.deviceKnown)
        std::snprintf(device, sizeof device, "slave %s", secondaryAddressText(result.device).text);
    else
        std::snprintf(device, sizeof device, "the slave at primary address %d", result.primaryAddress);
    switch (result.outcome) {
        case DecryptionOutcome::Decrypted:
            engine.log("GET_DATA: data-telegram %d (security mode %d) decrypted with the key of %s", telegramNo,
                       result.mode, device);
            break;
        case DecryptionOutcome::NoKey:
            engine.log("GET_DATA: data-telegram %d encrypted (security mode %d), no key for %s", telegramNo,
                       result.mode, device);
            break;
        case DecryptionOutcome::Failed:
            engine.log("GET_DATA: data-telegram %d (security mode %d): decryption failed with the key of %s: %s",
                       telegramNo, result.mode, device, decryptionFaultText(result.fault));
            break;
        case DecryptionOutcome::NotEncrypted:
            break;
    }
}

}  // namespace

void readData(CommandContext& engine, BusCommand& command, LinkTransaction& t) {
    TelegramStore& store = engine.readoutStore();
    RecordSpanList& spans = engine.readoutSpans();
    std::memset(&store, 0, sizeof store);
    store.primaryAddress = noPrimaryAddress;
    int telegrams = 0;
    int rows = 0;
    bool fcb = true;
    bool valid = false;

    // By secondary address: broadcast link reset (nobody answers), then the
    // selection. By primary address: the link reset of that address. The
    // answer is not judged either way: a device that did not take it fails
    // at the first data request. A port that is gone ends the reading after
    // the exchange that found it so.
    const bool byPrimary = addressesByPrimary(command);
    const std::uint8_t address = byPrimary ? static_cast<std::uint8_t>(command.primaryAddress) : addressSelected;
    const DeviceName device = deviceName(command);
    if (byPrimary) {
        buildSndNke(t, address);
        transact(engine, t);
    } else {
        buildSndNke(t, addressBroadcast);
        transact(engine, t);
        if (!portGone(t)) {
            buildSelect(t, command.secondaryAddress);
            transact(engine, t);
        }
    }

    // By secondary address the answer must come from a device the
    // selection matches; another device's telegram is no reading of this one.
    std::uint8_t selection[8] = {};
    if (!byPrimary) selectionWire(command.secondaryAddress, selection);
    bool foreign = false;
    // The selected device names the address a short header's decryption takes.
    SecondaryAddress selected;
    const bool selectedKnown = !byPrimary && parseSecondaryAddress(command.secondaryAddress, selected);
    const auto plain = std::make_unique<PlainTelegram>();

    bool moreRecords = !portGone(t);
    valid = moreRecords;
    while (moreRecords) {
        buildReqUd2(t, address, fcb);
        if (!requestData(engine, t, Ud2Headers::AnyData).passed() || portGone(t)) {
            valid = false;
            break;
        }
        // Only a frame with the fixed data header (CI 72) names its device;
        // the shorter headers carry no address to compare.
        if (!byPrimary && t.rx[6] == 0x72 && !headerMatchesSelection(t.rx, t.rxLength, selection)) {
            char primary[32];
            formatSecondaryAddress(t.rx, t.rxLength, store.answeredBy, primary);
            engine.log("GET_DATA: the answer came from slave %s, not from the selected slave %s", store.answeredBy,
                       device.text);
            foreign = true;
            valid = false;
            break;
        }

        // An encrypted telegram is decoded from its plain telegram; the raw
        // data and the hex dump above keep the bytes as they came.
        decryptTelegram(t.rx, t.rxLength, engine.keys(), engine.cipher(), selectedKnown ? &selected : nullptr, *plain);
        logDecryption(engine, telegrams + 1, plain->result);
        const DecryptionOutcome outcome = plain->result.outcome;
        if (outcome == DecryptionOutcome::Decrypted) store.decryptedMode = plain->result.mode;
        if ((outcome == DecryptionOutcome::NoKey || outcome == DecryptionOutcome::Failed) &&
            store.undecryptedTelegram == 0) {
            store.undecryptedTelegram = telegrams + 1;
            store.undecryptedHadKey = outcome == DecryptionOutcome::Failed;
        }
        const std::uint8_t* frame = plain->frame;
        const int frameLength = plain->length;

        HeaderTexts header;
        const int decoded =
            decodeTelegram(frame, frameLength, header, spans, store.rows + rows, telegramStoreRows - rows);
        engine.log("secAdr = %s   primAdr = %s   access = %s   status = %s\n", header.secondaryAddress,
                   header.primaryAddress, header.accessNumber, header.status);
        copyText(store.secondaryAddress, header.secondaryAddress);
        store.primaryAddress = headerPrimaryAddress(frame, frameLength);
        copyText(store.accessNumber, header.accessNumber);
        copyText(store.status, header.status);

        moreRecords = spans.moreRecords;
        ++telegrams;
        if (command.parameter > 0 && telegrams >= command.parameter) moreRecords = false;

        const int count = recordCount(spans);
        for (int r = 0; r < decoded; ++r) {
            RecordRow& row = store.rows[rows];
            row.telegramNo = telegrams;
            row.recordNo = r + 1;
            recordData(r, spans, frame, frameLength, store.data[rows]);
            engine.log("%d/%d\t%s\t%s\t%s \n", row.telegramNo, row.recordNo, row.description, row.unit, row.value);
            engine.log("%s\n", row.info);
            ++rows;
        }
        engine.telegram(telegrams, frame, frameLength);
        if (decoded < count) {
            engine.log("GET_DATA: store full with %d rows, %d record(s) of data-telegram %d dropped\n",
                       telegramStoreRows, count - decoded, telegrams);
            store.droppedRecords = count - decoded;
            store.cut = ReadoutCut::StoreFull;
            store.moreAnnounced = moreRecords;
            moreRecords = false;
        }

        if (moreRecords && rows == telegramStoreRows) {
            engine.log("GET_DATA: store full with %d rows, further records of slave %s dropped\n", telegramStoreRows,
                       device.text);
            store.cut = ReadoutCut::StoreFull;
            store.moreAnnounced = true;
            moreRecords = false;
        }
        if (moreRecords && telegrams == readoutTelegramLimit) {
            engine.log("GET_DATA: slave %s still announces more records after %d data-telegrams, reading stopped\n",
                       device.text, readoutTelegramLimit);
            store.cut = ReadoutCut::TelegramLimit;
            store.moreAnnounced = true;
            moreRecords = false;
        }
        fcb = !fcb;
    }

    // A lost port is named by the engine once the command ends.
    if (valid)
        engine.log("GET_DATA: got %d data-telegram(s) from slave %s", telegrams, device.text);
    else if (!portGone(t) && !foreign)
        engine.log("GET_DATA: data-telegram %d from slave %s invalid", telegrams + 1, device.text);
    store.failedTelegram = valid ? 0 : telegrams + 1;

    command.store = store;
}
