#pragma once
// The debug protocol: the running log of everything the program sends,
// receives and decides. Each call formats one printf-style text and hands it
// to the sink as it stands (line ends are part of the formats).
//
// Windows: the default sink is OutputDebugStringA. Elsewhere the default sink
// drops the text; tests and the command line tool install their own.

#include <functional>

using DebugProtocolSink = std::function<void(const char* text)>;

void debugProtocol(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Installs a sink (an empty function restores the default). Set it before any
// command runs; the sink itself is called from whichever thread logs.
void setDebugProtocolSink(DebugProtocolSink sink);
