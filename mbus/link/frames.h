#pragma once
// The seven request frames the master puts on the line and the frame
// checksum.

#include <cstdint>

#include "mbus/link/bus_command.h"

// The link addresses with a meaning of their own.
inline constexpr std::uint8_t addressSelected = 0xFD;   // 253: the device selected by secondary address
inline constexpr std::uint8_t addressEveryone = 0xFE;   // 254: every device answers
inline constexpr std::uint8_t addressBroadcast = 0xFF;  // 255: every device listens, none answers

// Sum modulo 256 of `count` bytes.
std::uint8_t frameChecksum(const std::uint8_t* bytes, int count);

// CI of the baud-rate switch for a rate in Bd (BD for 9600 and any other value).
std::uint8_t baudRateSwitchCi(std::int32_t baudRate);

// The 8 wire bytes of a search mask m0..m7 (m3 m2 m1 m0 m5 m4 m6 m7).
void maskWire(const std::uint8_t (&mask)[8], std::uint8_t (&wire)[8]);

// Does the header of a valid RSP_UD in rx (id, manufacturer, version,
// medium) match a selection's wire bytes, with its wildcards (a nibble F of
// the id, a byte FF of the others)? False when rx is too short for a header.
bool headerMatchesSelection(const std::uint8_t* rx, int rxLength, const std::uint8_t (&wire)[8]);

void buildSndNke(LinkTransaction& t, std::uint8_t address);
void buildReqUd2(LinkTransaction& t, std::uint8_t address, bool fcb);
// The device of a secondary address.
void buildSelect(LinkTransaction& t, const SecondaryAddress& address);
// Mask m0..m7 as the search keeps it (most significant first); sent as
// m3 m2 m1 m0 m5 m4 m6 m7 without conversion.
void buildSelect(LinkTransaction& t, const std::uint8_t (&mask)[8]);
void buildSetPrimaryAddress(LinkTransaction& t, std::int32_t newAddress);
// The same record to another address (a device addressed by its primary address).
void buildSetPrimaryAddress(LinkTransaction& t, std::uint8_t address, std::int32_t newAddress);
void buildSetBaudRate(LinkTransaction& t, std::uint8_t address, std::int32_t newBaudRate);
void buildSetTemperatureOffset(LinkTransaction& t, std::uint8_t address, std::int32_t tenthsOfDegree);
void buildSetSensorType(LinkTransaction& t, std::uint8_t address, std::int32_t sensorType);
