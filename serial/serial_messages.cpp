#include "serial/serial_messages.h"

#include <cstdio>
#include <mutex>

#ifdef _WIN32
// Declared here rather than through <windows.h>: this file is shared by both
// platforms and needs no more of the window system than this call.
extern "C" __declspec(dllimport) int __stdcall MessageBoxA(void* owner, const char* text, const char* title,
                                                           unsigned type);
#endif

namespace {

std::mutex sinkMutex;
SerialMessageSink installedSink;

void defaultSink(const char* text, const char* title, BoxIcon icon) {
#ifdef _WIN32
    constexpr unsigned okButton = 0x00000000;   // MB_OK
    constexpr unsigned errorIcon = 0x00000010;  // MB_ICONERROR
    MessageBoxA(nullptr, text, title, okButton | (icon == BoxIcon::error ? errorIcon : 0));
#else
    (void)icon;
    std::fprintf(stderr, "%s: %s\n", title, text);
#endif
}

}  // namespace

void setSerialMessageSink(SerialMessageSink sink) {
    std::lock_guard<std::mutex> lock(sinkMutex);
    installedSink = std::move(sink);
}

void showSerialMessage(const char* text, const char* title, BoxIcon icon) {
    SerialMessageSink sink;
    {
        std::lock_guard<std::mutex> lock(sinkMutex);
        sink = installedSink;
    }
    // The box is modal: it must not be shown while the sink lock is held.
    if (sink)
        sink(text, title, icon);
    else
        defaultSink(text, title, icon);
}
