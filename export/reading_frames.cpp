/*
 * Collects the frames of a reading as they arrive and decodes them again for the rows that were
 * stored. The engine's sink feeds keep(), which files each frame under its telegram number;
 * rowData() and headerResult() read that list. They pass over a missing frame without an error, so
 * call them after the telegrams are in.
 */
#include "export/reading_frames.h"

#include <memory>

#include "export/data_header_text.h"
#include "mbus/decode/data_header.h"
#include "mbus/decode/record_parser.h"
#include "mbus/link/bus_engine.h"

// The sink holds `this`, and the destructor calls the engine once more, so the engine must outlive
// this object.
ReadingFrames::ReadingFrames(BusEngine& engine) : engine_(&engine) {
    engine_->setTelegramSink(
        [this](int telegramNo, const std::uint8_t* frame, int length) { keep(telegramNo, frame, length); });
}

ReadingFrames::~ReadingFrames() {
    if (engine_) engine_->setTelegramSink({});
}

void ReadingFrames::keep(int telegramNo, const std::uint8_t* frame, int length) {
    if (telegramNo < 1 || length < 0 || (length > 0 && !frame)) return;
    const auto index = static_cast<std::size_t>(telegramNo - 1);
    // If telegram 3 arrives first, three entries are made and the first two stay empty.
    if (frames_.size() <= index) frames_.resize(index + 1);
    frames_[index].assign(frame, frame + length);
}

std::vector<RecordData> ReadingFrames::rowData(const std::vector<const RecordRow*>& rows) const {
    std::vector<RecordData> data(rows.size(), RecordData{});
    const auto spans = std::make_unique<RecordSpanList>();
    int splitTelegram = 0;  // the telegram whose records `spans` holds
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const int telegramNo = rows[i]->telegramNo;
        const int recordNo = rows[i]->recordNo;
        if (telegramNo < 1 || static_cast<std::size_t>(telegramNo) > frames_.size()) continue;
        const std::vector<std::uint8_t>& frame = frames_[static_cast<std::size_t>(telegramNo - 1)];
        if (frame.empty()) continue;
        const int length = static_cast<int>(frame.size());
        // Rows grouped by telegram cost one split for each frame; the start value 0 matches no row
        // that gets here.
        if (telegramNo != splitTelegram) {
            splitRecords(frame.data(), length, *spans);
            splitTelegram = telegramNo;
        }
        if (recordNo < 1 || recordNo > spans->count || recordNo > maxRecordSpans) continue;
        recordData(recordNo - 1, *spans, frame.data(), length, data[i]);
    }
    return data;
}

ReadingFrames::HeaderResult ReadingFrames::headerResult(const TelegramStore* store) const {
    HeaderResult result;
    // The store is asked first and decides even when a kept frame has a header text of its own.
    if (store && store->undecryptedTelegram > 0) {
        result.telegramNo = store->undecryptedTelegram;
        result.text = store->undecryptedHadKey ? "decryption failed" : "encrypted, no key";
        result.refused = true;
        return result;
    }
    for (std::size_t i = 0; i < frames_.size(); ++i) {
        const std::vector<std::uint8_t>& frame = frames_[i];
        if (frame.empty()) continue;
        const DataHeader header = readDataHeader(frame.data(), static_cast<int>(frame.size()));
        const std::string text = dataHeaderResult(header);
        if (text.empty()) continue;
        result.telegramNo = static_cast<int>(i) + 1;
        result.text = text;
        // An alarm status is reported but does not count as refused; other kinds with a text do.
        result.refused = header.kind != DataHeaderKind::AlarmStatus;
        break;
    }
    return result;
}
