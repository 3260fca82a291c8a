#pragma once
// Message boxes of the serial line and the port settings.
//
// The driver reports an unusable port to the user in a box without owner
// window. The box goes through a settable sink: on Windows the default is
// MessageBoxA (no owner, one OK button), elsewhere standard error. Tests
// install their own sink and compare the texts.

#include <functional>

enum class BoxIcon { none, error };

using SerialMessageSink = std::function<void(const char* text, const char* title, BoxIcon icon)>;

// Title of the driver's boxes: "COM - Modul" followed by 17 blanks.
inline constexpr char serialBoxTitle[] = "COM - Modul                 ";

// Title of the box shown when the port selection window cannot be created:
// "error" followed by 18 blanks.
inline constexpr char portSelectionErrorTitle[] = "error                  ";

// Shows one box through the installed sink (or the platform default).
void showSerialMessage(const char* text, const char* title, BoxIcon icon);

// Installs a sink; an empty function restores the platform default.
void setSerialMessageSink(SerialMessageSink sink);
