#include "cli/system_error.h"

#include <cstring>

#ifdef _WIN32
#include <windows.h>
#endif

std::string errnoText(int error) { return error != 0 ? std::strerror(error) : "unknown error"; }

std::string portErrorText(int error) {
#ifdef _WIN32
    if (error == 0) return "unknown error";
    char text[512] = "";
    // In English where the system has it, else in the system's language.
    DWORD length = 0;
    for (const DWORD language : {DWORD{MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US)}, DWORD{0}}) {
        length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                                static_cast<DWORD>(error), language, text, sizeof text, nullptr);
        if (length != 0) break;
    }
    std::string message(text, length);
    // The system's text ends in a line break (and mostly a full stop).
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r' || message.back() == ' '))
        message.pop_back();
    if (message.empty()) message = "system error " + std::to_string(error);
    return message;
#else
    return errnoText(error);
#endif
}
