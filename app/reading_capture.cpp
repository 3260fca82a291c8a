/*
 * Keeps a copy of the latest reading and turns it into text for saving as CSV, JSON or a report.
 * finishReadingCapture overwrites the one shared record with a command's results and also passes
 * them on for the protocol. The savedReading functions work from that record, so they reflect the
 * last capture until the next one replaces it. Both paths build their document through exportOf.
 */
#include "app/reading_capture.h"

#include <memory>

#include "app/commissioning.h"
#include "app/main_window.h"
#include "export/machine_labels.h"
#include "export/reading_report.h"
#include "mbus/core/fixed_text.h"
#include "converters/module_model.h"
#include "settings/port_settings.h"

namespace {

// The UTF-8 mark, put before the CSV and the report; the JSON text goes without it.
constexpr char byteOrderMark[] = "\xEF\xBB\xBF";

struct SavedReading {
    std::unique_ptr<TelegramStore> store = std::make_unique<TelegramStore>();
    int statusByte = -1;
    int portNumber = 0;
    int baudRate = 0;
    std::string type;
    std::vector<ParameterText> parameters;
    bool complete = false;
    bool answered = false;
};

// User-interface thread only. On the heap and never freed, like the
// command records.
SavedReading& saved() {
    static SavedReading* const reading = new SavedReading();
    return *reading;
}

// The result borrows the store by pointer and its rows point into it, so use it before the next
// capture overwrites them. Type and parameters are copies.
ReadingExport exportOf(const SavedReading& reading) {
    ReadingExport out;
    out.store = reading.store.get();
    out.type = reading.type;
    out.parameters = reading.parameters;
    out.rows = storedRows(*reading.store);
    // Each stored row carries the values of its record.
    for (const RecordRow* row : out.rows) out.data.push_back(reading.store->data[row - reading.store->rows]);
    out.complete = reading.complete;
    return out;
}

}  // namespace

void finishReadingCapture(const BusCommand& command, int statusByte) {
    SavedReading& reading = saved();
    *reading.store = command.store;
    reading.statusByte = statusByte;
    // Taken now, so a later change of the port setting does not alter the report of this reading.
    reading.portNumber = portSettings().portNumber;
    reading.baudRate = command.baudRate;
    reading.answered = command.store.primaryAddress != noPrimaryAddress;
    // An answer alone is not enough: a failed telegram or a cut readout leaves the reading
    // incomplete.
    reading.complete = reading.answered && command.store.failedTelegram == 0 && command.store.cut == ReadoutCut::None;

    char secondary[sizeof command.secondaryAddress + 1];
    copyField(secondary, command.secondaryAddress);
    const ModuleType type = classifyModule(secondary);
    reading.type = moduleTypeText(type);
    // The record is reused; without this, a converter's parameters would remain with the next
    // device.
    reading.parameters.clear();
    if (reading.answered && isConverterType(type)) {
        static ModuleModel model;
        fillParameterValues(model, command, portSettings().baudRate);
        for (int i = 0; i < model.rowCount; ++i)
            reading.parameters.push_back({model.rows[i].label, model.rows[i].value});
    }
    noteReadingForProtocol(secondary, reading.answered, exportOf(reading), reading.statusByte);
}

// A capture without an answer also replaces the record, so an earlier good reading is then no
// longer offered.
bool haveSavedReading() { return saved().answered; }

std::string savedReadingAddress() { return haveSavedReading() ? saved().store->secondaryAddress : ""; }

std::string savedReadingText(SaveFormat format, const SYSTEMTIME& now) {
    const SavedReading& reading = saved();
    const ReadingExport document = exportOf(reading);
    switch (format) {
        case SaveFormat::csv:
            return byteOrderMark + readingCsv(document, spreadsheetCsv);
        case SaveFormat::json: {
            // The machine document is the one quorvel-cli read --json writes,
            // with its English labels; CSV and report keep the window's German.
            ReadingExport machine = document;
            machine.type = englishTypeText(machine.type.c_str());
            for (ParameterText& parameter : machine.parameters)
                parameter.label = englishParameterLabel(parameter.label.c_str());
            return readingJson(machine);
        }
        case SaveFormat::report: {
            ReportContext context;
            // The date and time take 19 characters plus the terminator.
            char dateTime[32];
            formatText(dateTime, "%02u.%02u.%04u %02u:%02u:%02u", now.wDay, now.wMonth, now.wYear, now.wHour,
                       now.wMinute, now.wSecond);
            context.dateTime = dateTime;
            context.version = QUORVEL_VERSION;
            context.portNumber = reading.portNumber;
            context.baudRate = reading.baudRate;
            context.statusByte = reading.statusByte;
            return byteOrderMark + readingReport(document, context);
        }
    }
    return {};
}
