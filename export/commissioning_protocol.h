#pragma once
// The commissioning protocol ("Inbetriebnahmeprotokoll") of a service visit,
// for the customer: the site and when, the line (port or gateway), the
// devices on the bus with their addresses and types, each device's last
// reading of the session with its main values, and the line check's
// verdict. One document, saved as a text file and printed page by page.
// Texts are CP1252 as the window shows them.

#include <string>
#include <vector>

#include "export/reading_document.h"

// One value of a reading as the protocol lists it.
struct ProtocolValue {
    std::string name;   // "Volumen", "Temperatur"
    std::string value;  // "12,345"; a converter's row as the window shows it
    std::string unit;   // may be empty
};

// A device's last reading of the session.
struct ProtocolReading {
    std::string readAt;     // "21.12.2026 14:03:10"
    bool answered = false;  // false: the device did not answer the reading
    std::string status;     // the status byte in German words ("kein Fehler"); empty when none was read
    bool complete = false;  // every telegram read
    std::vector<ProtocolValue> values;
};

struct ProtocolDevice {
    std::string secondaryAddress;  // "26120001-QLM-63-0"
    std::string primaryAddress;    // "1"; empty when not known
    std::string type;              // "T/M-Converter", "Fremdgerät"
    std::string medium;            // German medium name, from the address's medium field
    bool inSearchList = true;      // false: read this session, but not in the search list now
    bool read = false;             // `reading` holds its last reading
    ProtocolReading reading;
};

// The line check that ran last in the session.
struct ProtocolLineCheck {
    std::string checkedAt;              // "21.12.2026 14:04:00"
    std::string line;                   // "COM 1, 9600 Baud"
    std::string end;                    // "Prüfung vollständig." ...
    std::vector<std::string> verdicts;  // the verdict lines
};

struct CommissioningProtocol {
    std::string site;                        // the site's name as the engineer typed it
    std::string dateTime;                    // "21.12.2026 14:05:33"
    std::string version;                     // "1.0.0"
    std::string line;                        // "COM 1, 9600 Baud" or "Gateway 192.168.1.50:10001, 2400 Baud"
    bool searched = false;                   // a search ran this session (else the bus list is empty for that reason)
    std::vector<ProtocolDevice> devices;     // the search list's devices, then devices read beside it
    std::vector<std::string> silentDevices;  // ids that take a selection but answer no data request
    bool lineChecked = false;
    ProtocolLineCheck lineCheck;
};

// The document as lines (CP1252, no line ends), at most lineWidth
// characters where the texts allow it; a printer lays them out page by page.
inline constexpr int protocolLineWidth = 78;
std::vector<std::string> commissioningProtocolLines(const CommissioningProtocol& protocol);

// The saved file: the lines in UTF-8 with a byte order mark, CR LF.
std::string commissioningProtocolFile(const CommissioningProtocol& protocol);

// The main values of a reading: a converter module's parameter rows as the
// window shows them; for any other device the records of its first telegram
// that hold a present value (function "actual", storage 0, tariff 0, no
// sub-unit), without fillers and manufacturer data, named and scaled as the
// customer's report shows them ("Volumen", "12,345", "m³").
std::vector<ProtocolValue> protocolValues(const ReadingExport& reading);
