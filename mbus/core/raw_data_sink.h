#pragma once
// The raw-data window's line operation as the engine sees it: a prefix
// ("TX:  " or "RX:  ") and the bytes of one frame. The application installs
// appendRawDataLine here; without a sink (tests, command line) nothing happens.

#include <cstdint>
#include <functional>

using RawDataSink = std::function<int(const char* prefix, const std::uint8_t* bytes, int count)>;

// Returns what the sink returns (1 when a line was added), 0 without a sink.
int emitRawDataLine(const char* prefix, const std::uint8_t* bytes, int count);

// Installs a sink (an empty function removes it). Set it while no command runs.
void setRawDataSink(RawDataSink sink);
