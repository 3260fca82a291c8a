#pragma once
// The text report of one reading for the customer, in German: when and with
// what it was read, the device's header data, its parameter rows, the values
// as a customer reads them ("Messwerte": German names, scaled values with
// their units) and every record with value, unit, storage, tariff and
// function. UTF-8, CR LF line ends (the file gets a byte order mark from its
// writer).

#include <string>

#include "export/reading_document.h"

struct ReportContext {
    std::string dateTime;  // "21.12.2026 14:05:33"
    std::string version;   // "1.0.0"
    int portNumber = 0;    // COM port
    int baudRate = 0;      // the rate the reading ran at
    int statusByte = -1;   // status byte of the last telegram, -1 when none was read
};

std::string readingReport(const ReadingExport& reading, const ReportContext& context);
