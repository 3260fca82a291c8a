#pragma once
// The data telegrams (RSP_UD, CI 72) a simulated device sends: the fixed
// header from its secondary address, the records of its telegram list or of
// its live converter state, and the closing DIF 0F / 1F.

#include <cstdint>
#include <vector>

#include "sim/sim_device.h"

// Number of telegrams the device cycles through (at least 1).
int telegramCount(const SimDevice& device);

// Does telegram `index` tell the master that more records follow (DIF 1F)?
bool telegramAnnouncesMore(const SimDevice& device, int index);

// The whole long frame 68 L L 68 C A 72 ... CS 16 of telegram `index` at bus
// time nowNs, with the device's current access number and the C-field and
// checksum faults applied.
std::vector<std::uint8_t> buildDataTelegram(const SimDevice& device, int index, std::int64_t nowNs);

// The T/M-Converter's reported temperature in 0.1 °C. outOfRange is set when
// the sensor curve puts it outside the converter's range for that sensor (the
// telegram then carries the temporary-error status bit).
std::int32_t reportedTemperatureTenths(const TemperatureConverterState& state, bool& outOfRange);

// The S0/M-Converter's count at bus time nowNs.
std::uint32_t pulseCountAt(const PulseConverterState& state, std::int64_t nowNs);

// EN 13757-3 date codings: type F (date and time, 4 bytes) and type G (date,
// 2 bytes), years counted 0..99 within the century.
void encodeTypeF(std::uint8_t out[4], int year, int month, int day, int hour, int minute);
void encodeTypeG(std::uint8_t out[2], int year, int month, int day);
