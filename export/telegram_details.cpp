/*
 * Reads a telegram's fixed header from its byte positions and its records through the splitting
 * and decoding functions. The outputs are reset first, so a frame that is turned down leaves
 * nothing from an earlier call. Names are pointers to string literals, which the caller must not
 * free.
 */
#include "export/telegram_details.h"

#include <memory>

#include "mbus/decode/record_data.h"
#include "mbus/decode/record_parser.h"

namespace {

struct MediumName {
    std::uint8_t code;
    const char* name;
};

// EN 13757-3 medium codes; every code not listed is reserved.
constexpr MediumName mediumNames[] = {
    {0x00, "Sonstiges"},
    {0x01, "Öl"},
    {0x02, "Elektrizität"},
    {0x03, "Gas"},
    {0x04, "Wärme (Rücklauf)"},
    {0x05, "Dampf"},
    {0x06, "Warmwasser"},
    {0x07, "Wasser"},
    {0x08, "Heizkostenverteiler"},
    {0x09, "Druckluft"},
    {0x0A, "Kälte (Rücklauf)"},
    {0x0B, "Kälte (Vorlauf)"},
    {0x0C, "Wärme (Vorlauf)"},
    {0x0D, "Wärme/Kälte"},
    {0x0E, "Bus/System"},
    {0x0F, "Unbekanntes Medium"},
    {0x15, "Heißwasser"},
    {0x16, "Kaltwasser"},
    {0x17, "Warm-/Kaltwasser"},
    {0x18, "Druck"},
    {0x19, "A/D-Wandler"},
    {0x1A, "Rauchwarnmelder"},
    {0x1B, "Raumsensor"},
    {0x1C, "Gaswarnmelder"},
    {0x20, "Schalter (Elektrizität)"},
    {0x21, "Ventil (Gas oder Wasser)"},
    {0x25, "Anzeigegerät"},
    {0x28, "Abwasser"},
    {0x29, "Abfall"},
    {0x2A, "Kohlendioxid"},
    {0x31, "Kommunikationssteuerung"},
    {0x32, "Repeater (unidirektional)"},
    {0x33, "Repeater (bidirektional)"},
    {0x36, "Funkumsetzer (Systemseite)"},
    {0x37, "Funkumsetzer (Zählerseite)"},
};

// Indexed by the numeric value of the record's function, so the order must match that enumeration.
constexpr const char* functionNames[] = {"Momentanwert", "Maximum", "Minimum", "Fehlerwert"};

constexpr int headerLength = 19;  // 68 L L 68 C A CI, id, manufacturer, version, medium, access, status, signature

}  // namespace

const char* mediumNameGerman(std::uint8_t medium) {
    for (const MediumName& row : mediumNames)
        if (row.code == medium) return row.name;
    return "reserviert";
}

bool readTelegramDetails(const std::uint8_t* frame, int length, TelegramHeaderDetails& header,
                         std::vector<RecordDetails>& records) {
    records.clear();
    header = TelegramHeaderDetails{};
    // Keeps the pointer from being null when false is returned.
    header.medium = "";
    if (!frame || length < headerLength) return false;
    // The low byte comes first, and each letter takes 5 bits with 1 for 'A'. Bytes 43 04 give
    // 0x0443, whose groups 1, 2 and 3 become "ABC"; a group of 0 gives '@'.
    const unsigned code = frame[11] | (frame[12] << 8);
    for (int i = 0; i < 3; ++i) header.manufacturer[i] = static_cast<char>(((code >> (10 - 5 * i)) & 0x1F) + 64);
    header.manufacturer[3] = '\0';
    header.version = frame[13];
    header.medium = mediumNameGerman(frame[14]);
    header.accessNumber = frame[15];
    header.status = frame[16];

    // The span list is large (256 spans): on the heap, not on a worker's stack.
    auto spans = std::make_unique<RecordSpanList>();
    splitRecords(frame, length, *spans);
    auto data = std::make_unique<RecordData>();
    for (int i = 0; i < spans->count; ++i) {
        recordData(i, *spans, frame, length, *data);
        RecordDetails details{};
        details.isRecord = data->isRecord;
        details.storage = data->storage;
        details.tariff = data->tariff;
        // The mask keeps the index within the four names.
        details.function = functionNames[static_cast<int>(data->function) & 3];
        // Special functions are added too, so entry i stays record i of the frame.
        records.push_back(details);
    }
    return true;
}
