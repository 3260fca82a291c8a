#pragma once
// One reading ("GET_DATA") as a document: the JSON of `quorvel-cli read
// --json` and the CSV of `read --csv`, shared by the command line tool and
// the window's "Auslesung speichern…". Texts come in CP1252 and go out as
// UTF-8.

#include <string>
#include <vector>

#include "mbus/decode/record_data.h"
#include "mbus/link/bus_command.h"

// A parameter row of the converter modules as the window shows it.
struct ParameterText {
    std::string label;
    std::string value;
};

struct ReadingExport {
    const TelegramStore* store = nullptr;
    std::string type;                       // the device type text ("T/M-Converter", ...)
    std::vector<ParameterText> parameters;  // empty for a device without parameter rows
    std::vector<const RecordRow*> rows;     // the stored rows (storedRows)
    std::vector<RecordData> data;           // the data of each row, same order
    bool complete = false;                  // every telegram read, nothing cut
    // The first telegram that carries no records says why instead (an
    // application error, an alarm status, data encrypted without a key);
    // resultTelegram 0: none did.
    int resultTelegram = 0;
    std::string resultText;
};

// How a CSV is written: the command line's (',' and a decimal point) or a
// German spreadsheet's (';' and a decimal comma in the "number" column). The
// spreadsheet's has three columns more at the end, after those of the
// command line's: "Bezeichnung", "Messwert" and "Messeinheit", the record
// as a customer reads it ("Vorlauftemperatur", "70,5", "°C"). A spreadsheet
// takes a cell that starts with "=", "+", "-", "@", a tab or a carriage
// return as a formula: there such a cell that is no plain number (a text a
// meter sent) gets a leading apostrophe, which keeps it a text.
struct CsvDialect {
    char separator;
    char decimalSeparator;
    bool customerColumns;
    bool guardFormulas;
};
inline constexpr CsvDialect commandLineCsv{',', '.', false, false};
inline constexpr CsvDialect spreadsheetCsv{';', ',', true, true};

// The rows of the store up to the first one with telegram number 0.
std::vector<const RecordRow*> storedRows(const TelegramStore& store);

std::string readingJson(const ReadingExport& reading);
std::string readingCsv(const ReadingExport& reading, CsvDialect dialect = commandLineCsv);
