#include "mbus/core/debug_protocol.h"

#include <cstdarg>
#include <cstdio>
#include <mutex>

#ifdef _WIN32
// Declared here rather than through <windows.h>: the portable core stays free
// of the window system, and this is the only Win32 call it makes.
extern "C" __declspec(dllimport) void __stdcall OutputDebugStringA(const char* text);
#endif

namespace {

std::mutex sinkMutex;
DebugProtocolSink installedSink;

void defaultSink(const char* text) {
#ifdef _WIN32
    OutputDebugStringA(text);
#else
    (void)text;
#endif
}

}  // namespace

void setDebugProtocolSink(DebugProtocolSink sink) {
    std::lock_guard<std::mutex> lock(sinkMutex);
    installedSink = std::move(sink);
}

void debugProtocol(const char* format, ...) {
    // The longest line is the hex dump of a full 512-byte answer (3 characters
    // a byte); anything longer is cut, never overrun.
    char text[4096];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);

    std::lock_guard<std::mutex> lock(sinkMutex);
    if (installedSink)
        installedSink(text);
    else
        defaultSink(text);
}
