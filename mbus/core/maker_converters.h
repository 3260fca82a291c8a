#pragma once
// The maker's own two converter modules, known by their secondary address:
// manufacturer QLM with version 63 is the T/M-Converter (temperature and
// resistance), version 61 the S0/M-Converter (pulses). The window's
// parameter list and the decoder's device rule both ask here.

#include <cstdint>

#include "mbus/core/secondary_address.h"

enum class MakerConverter : std::uint8_t { none, s0, temperature };

inline constexpr std::uint16_t makerManufacturerCode = ('Q' - 64) << 10 | ('L' - 64) << 5 | ('M' - 64);
inline constexpr std::uint8_t temperatureConverterVersion = 63;
inline constexpr std::uint8_t s0ConverterVersion = 61;

inline MakerConverter makerConverterOf(const SecondaryAddress& address) {
    if (address.manufacturer != makerManufacturerCode) return MakerConverter::none;
    if (address.version == temperatureConverterVersion) return MakerConverter::temperature;
    if (address.version == s0ConverterVersion) return MakerConverter::s0;
    return MakerConverter::none;
}
