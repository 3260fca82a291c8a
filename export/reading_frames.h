#pragma once
// The data telegrams of one reading as frames, kept while the engine reads
// them, and the record data (mbus/decode/record_data.h) of the rows the
// readout stored: `read --json/--csv` prints the same values to compute with
// as `decode`, made from the frame bytes and not from the texts.

#include <cstdint>
#include <string>
#include <vector>

#include "mbus/decode/record_data.h"
#include "mbus/decode/record_row.h"

class BusEngine;
struct TelegramStore;

class ReadingFrames {
public:
    // Keeps every data telegram the engine reads from now on; the destructor
    // removes the engine's telegram sink again.
    explicit ReadingFrames(BusEngine& engine);
    // Bound to no engine: the frames are handed to keep() by the owner.
    ReadingFrames() = default;
    ~ReadingFrames();
    ReadingFrames(const ReadingFrames&) = delete;
    ReadingFrames& operator=(const ReadingFrames&) = delete;

    // A frame of the reading; a later frame with the same number replaces it.
    void keep(int telegramNo, const std::uint8_t* frame, int length);

    // The data of each row: record `recordNo` of the frame of telegram
    // `telegramNo`. A row whose frame or record is not known gets no data
    // (isRecord false), never the data of another row.
    std::vector<RecordData> rowData(const std::vector<const RecordRow*>& rows) const;

    // What the first telegram of the reading that carries no records says
    // instead: an application error, an alarm status or data encrypted
    // without a key (see dataHeaderResult). telegramNo 0: none did.
    struct HeaderResult {
        int telegramNo = 0;
        std::string text;
        bool refused = false;  // an application error or encrypted data: the reading got no records
    };
    // With the store of the reading an encrypted telegram that was not
    // decrypted says "decryption failed" (a key did not open it) or
    // "encrypted, no key" (its plain telegram, kept here, no longer tells).
    HeaderResult headerResult(const TelegramStore* store = nullptr) const;

private:
    BusEngine* engine_ = nullptr;
    std::vector<std::vector<std::uint8_t>> frames_;  // index telegramNo - 1
};
