/*
 * Works out what a bus search and the parameter view should show for a set of simulated devices,
 * without using the decoder. Devices that cannot answer at the given line rate are dropped, and
 * the others get their secondary address text and a type name and are sorted into search order.
 * The type name then selects the parameter labels, so the strings in both places have to stay
 * identical.
 */
#include "tests/e2e/expected_bus.h"

#include <algorithm>
#include <cstdio>
#include <tuple>

std::string manufacturerText(unsigned code) {
    // Three letters of five bits each, the first in the highest bits, with 1 standing for A:
    // 0x0443 splits into 1, 2, 3 and gives "ABC".
    std::string letters(3, ' ');
    letters[0] = static_cast<char>(((code >> 10) & 0x1F) + 64);
    letters[1] = static_cast<char>(((code >> 5) & 0x1F) + 64);
    letters[2] = static_cast<char>((code & 0x1F) + 64);
    return letters;
}

namespace {

// Checks the eight hex digits of the id one by one: 0x12345678 passes, 0x1234567A does not.
bool hasOnlyDecimalDigits(std::uint32_t id) {
    for (int shift = 0; shift < 32; shift += 4) {
        if (((id >> shift) & 0xF) > 9) return false;
    }
    return true;
}

std::string typeOf(SimModel model) {
    switch (model) {
        case SimModel::TemperatureConverter:
            return "T/M-Converter";
        case SimModel::PulseConverter:
            return "S0/M-Converter";
        case SimModel::Meter:
            break;
    }
    return "Fremdgerät";
}

}  // namespace

std::vector<ExpectedDevice> expectedSearchResult(const std::vector<SimDevice>& devices, int lineRate) {
    std::vector<ExpectedDevice> expected;
    for (const SimDevice& device : devices) {
        if (device.baudRate != lineRate || device.faults.silent || !hasOnlyDecimalDigits(device.id)) continue;
        char secondary[40];
        // The id holds one decimal digit per four bits, so hex output shows it as it is read:
        // 0x00001234 becomes "00001234".
        std::snprintf(secondary, sizeof secondary, "%08x-%s-%u-%u", static_cast<unsigned>(device.id),
                      manufacturerText(device.manufacturer).c_str(), static_cast<unsigned>(device.version),
                      static_cast<unsigned>(device.medium));
        expected.push_back({secondary, std::to_string(device.primaryAddress), typeOf(device.model), device});
    }
    // On the wire the manufacturer code goes high byte first in the mask,
    // so ordering by the 16-bit code is the search's order too.
    std::stable_sort(expected.begin(), expected.end(), [](const ExpectedDevice& a, const ExpectedDevice& b) {
        // Compares the id first and uses each later field only to break a tie. Devices equal in
        // all four keep their input order because the sort is stable.
        return std::tie(a.device.id, a.device.manufacturer, a.device.version, a.device.medium) <
               std::tie(b.device.id, b.device.manufacturer, b.device.version, b.device.medium);
    });
    return expected;
}

std::vector<std::string> expectedParameterLabels(const std::string& type) {
    if (type == "T/M-Converter") {
        return {"Baudrate",   "Primäradresse", "Widerstand",       "Widerstands-Offset",
                "Temperatur", "Sensortyp",     "Temperatur-Offset"};
    }
    if (type == "S0/M-Converter") {
        return {"Baudrate", "Primäradresse", "Zählerstand aktuell", "Zeitstempel", "Zählerstand freeze"};
    }
    return {"Baudrate", "Primäradresse"};
}

const std::vector<std::string>& sensorTypeLabels() {
    static const std::vector<std::string> labels = {
        "Widerstandswert",       "PT100 (-30...+130°C)",  "PT500 (-30...+130°C)",  "PT1000 (-30...+130°C)",
        "NI100 (-30...+130°C)",  "NI1000 (-30...+130°C)", "NTC1k8 (-30...+130°C)", "NTC10k (-30...+130°C)",
        "NTC20k (-30...+130°C)", "KTY10 (-30...+130°C)",  "PT100 (0...+400°C)",    "PT1000 (0...+400°C)",
    };
    return labels;
}
