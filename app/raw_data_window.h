#pragma once
// The raw data window (template 109): every frame sent and every answer
// received, one hexadecimal line each, while the window is open.
//
// Only the newest window is fed; an older one keeps its text. The window is
// created and destroyed on the user-interface thread. appendRawDataLine may
// be called from any thread: from a worker the line is queued and the queue
// goes into the window in one insertion on the user-interface thread (the
// rawDataLines event), where the reference to the newest window is read, so
// a window closed while a command runs is never written to.

#include <windows.h>

#include <cstdint>
#include <string>

// The edit keeps at most this many characters. When a new line would go
// beyond it, whole lines are dropped from the top until the text is down to
// rawDataTrimTarget characters plus the new line, so a long search cannot
// exhaust the edit control. (About 4500 lines of a selection frame.) The
// caret and a selection keep their place in the text that remains. A single
// line longer than the bound (never a frame) is cut by the edit at it.
constexpr int rawDataTextLimit = 256 * 1024;
constexpr int rawDataTrimTarget = rawDataTextLimit / 4 * 3;

// Creates a further raw data window owned by the main window and makes it the
// one that receives lines. Returns the window (null if it cannot be created).
// User-interface thread only.
HWND openRawDataWindow();

// The line as it is shown: the prefix, then each byte as "%02X ", then CR LF.
// A count of 0 or less gives the prefix alone.
std::string formatRawDataLine(const char* prefix, const std::uint8_t* bytes, int count);

// Inserts the line at the caret of the newest raw data window (replacing a
// selection) and scrolls the caret into view: at once on the user-interface
// thread, after the lines queued before it; from another thread it is queued
// and the first line of a batch posts the rawDataLines event. Returns 1 when
// a line was added or queued, 0 when no raw data window is open. Any thread.
int appendRawDataLine(const char* prefix, const std::uint8_t* bytes, int count);

// Appends the queued lines to the newest raw data window in one insertion
// (drops them when none is open). User-interface thread.
void flushRawDataLines();

// The text of a raw data window's edit (for "Rohdaten speichern…").
std::string rawDataText(HWND window);
