#pragma once
// The last finished reading, kept for "Auslesung speichern…": a copy of its
// telegram store (texts and values to compute with of every record), the status
// byte, the line it ran on, the device type and the parameter rows shown.

#include <windows.h>

#include <cstdint>
#include <string>

#include "export/reading_document.h"
#include "mbus/link/bus_command.h"

// The reading has finished (readingFinished event, user-interface thread):
// the command's store (texts and values of every record) becomes the saved reading.
void finishReadingCapture(const BusCommand& command, int statusByte);

enum class SaveFormat { csv, json, report };

// True when a reading that got an answer is kept.
bool haveSavedReading();

// The secondary address of the saved reading ("" when none).
std::string savedReadingAddress();

// The document of the saved reading in the format: CSV for a German
// spreadsheet (';', decimal comma, UTF-8 with byte order mark), the JSON of
// `quorvel-cli read --json`, or the German text report. `now` is the time
// the report names.
std::string savedReadingText(SaveFormat format, const SYSTEMTIME& now);
