#pragma once
// The secondary address text of a simulated device, as the search list and
// the "M-Bus-Gerät:" field show it: identification number, manufacturer
// letters, version and medium.

#include <string>

#include "mbus/core/fixed_text.h"
#include "sim/simulated_bus.h"

inline std::string secondaryAddressOf(const SimDevice& device) {
    char letters[4] = {static_cast<char>(((device.manufacturer >> 10) & 31) + 64),
                       static_cast<char>(((device.manufacturer >> 5) & 31) + 64),
                       static_cast<char>((device.manufacturer & 31) + 64), 0};
    char text[32];
    formatText(text, "%08X-%s-%d-%d", static_cast<unsigned>(device.id), letters, device.version, device.medium);
    return text;
}
