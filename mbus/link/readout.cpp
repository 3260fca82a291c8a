#include "mbus/link/readout.h"

#include <cstring>

#include "mbus/core/debug_protocol.h"
#include "mbus/core/fixed_text.h"
#include "mbus/decode/header_texts.h"
#include "mbus/decode/record_parser.h"
#include "mbus/link/frames.h"
#include "mbus/link/transaction.h"

namespace {

// A device that keeps announcing more records is not read for ever.
constexpr int maxTelegrams = 100;

// Working records of the reading (worker thread; one reading at a time).
// Static: the store alone is about 256 KB.
TelegramStore store;
RecordSpanList spans;

}  // namespace

void readData(BusCommand& command, LinkTransaction& t) {
    std::memset(&store, 0, sizeof store);
    int telegrams = 0;
    int rows = 0;
    bool fcb = true;
    bool valid = true;

    // Broadcast link reset (nobody answers), then the selection; the
    // selection's answer is not judged: a device that did not take it fails
    // at the first data request.
    buildSndNke(t, 255);
    transact(t);
    buildSelect(t, command.secondaryAddress);
    transact(t);

    bool moreRecords = true;
    while (moreRecords) {
        buildReqUd2(t, 253, fcb);
        transact(t);
        if (!checkUd2(t)) {
            valid = false;
            break;
        }

        HeaderTexts header;
        formatHeaderTexts(t.rx, t.rxLength, header);
        debugProtocol("secAdr = %s   primAdr = %s   access = %s   status = %s\n", header.secondaryAddress,
                      header.primaryAddress, header.accessNumber, header.status);
        copyText(store.secondaryAddress, header.secondaryAddress);
        copyText(store.primaryAddress, header.primaryAddress);
        copyText(store.accessNumber, header.accessNumber);
        copyText(store.status, header.status);

        std::memset(&spans, 0, sizeof spans);
        splitRecords(t.rx, t.rxLength, spans);
        moreRecords = spans.moreRecords;
        ++telegrams;
        if (command.parameter > 0 && telegrams >= command.parameter) moreRecords = false;

        int count = spans.count;
        if (count < 0) count = 0;
        if (count > maxRecordSpans) count = maxRecordSpans;
        for (int r = 0; r < count; ++r) {
            if (rows == telegramStoreRows) {
                debugProtocol("GET_DATA: store full with %d rows, %d record(s) of data-telegram %d dropped\n",
                              telegramStoreRows, count - r, telegrams);
                moreRecords = false;
                break;
            }
            RecordRow& row = store.rows[rows];
            decodeRecord(r, spans, t.rx, t.rxLength, row);
            row.telegramNo = telegrams;
            row.recordNo = r + 1;
            debugProtocol("%d/%d\t%s\t%s\t%s \n", row.telegramNo, row.recordNo, row.description, row.unit, row.value);
            debugProtocol("%s\n", row.info);
            ++rows;
        }

        if (moreRecords && rows == telegramStoreRows) {
            debugProtocol("GET_DATA: store full with %d rows, further records of slave %s dropped\n", telegramStoreRows,
                          command.secondaryAddress);
            moreRecords = false;
        }
        if (moreRecords && telegrams == maxTelegrams) {
            debugProtocol("GET_DATA: slave %s still announces more records after %d data-telegrams, reading stopped\n",
                          command.secondaryAddress, maxTelegrams);
            moreRecords = false;
        }
        fcb = !fcb;
    }

    if (valid)
        debugProtocol("GET_DATA: got %d data-telegram(s) from slave %s", telegrams, command.secondaryAddress);
    else
        debugProtocol("GET_DATA: data-telegram %d from slave %s invalid", telegrams + 1, command.secondaryAddress);

    command.store = store;
}
