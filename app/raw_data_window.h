#pragma once
// The raw data window (template 109): every frame sent and every answer
// received, one hexadecimal line each, while the window is open.
//
// Only the newest window is fed; an older one keeps its text. Each window
// runs on a thread of its own, opened from the user-interface thread, so
// that its edit's redraws never hold up the main window. appendRawDataLine
// may be called from any thread: from a worker the line is queued and the
// newest window's thread inserts the queue in one step, at a bounded rate;
// it reads the reference to the newest window itself, so a window closed
// while a command runs is never written to.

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

// Creates a further raw data window owned by the main window, on a thread of
// its own, and makes it the one that receives lines. Returns the window (null
// if it cannot be created). User-interface thread only.
HWND openRawDataWindow();

// The line as it is shown: the prefix, then each byte as "%02X ", then CR LF.
// A count of 0 or less gives the prefix alone.
std::string formatRawDataLine(const char* prefix, const std::uint8_t* bytes, int count);

// Inserts the line at the caret of the newest raw data window (replacing a
// selection) and scrolls the caret into view: at once from the
// user-interface thread, after the lines queued before it; from another
// thread it is queued and the first line of a batch tells the window's
// thread. Returns 1 when a line was added or queued, 0 when no raw data
// window is open. Any thread.
int appendRawDataLine(const char* prefix, const std::uint8_t* bytes, int count);

// Appends the queued lines to the newest raw data window in one insertion,
// now, and returns when they are in (drops them when none is open).
// User-interface thread.
void flushRawDataLines();

// Each insertion costs the edit a redraw of its text and scroll bars (tens
// of milliseconds under Wine, whatever the batch holds). The window's own
// thread takes the engine's lines at most once per this interval; a command's
// end and every other worker event insert what is queued at once
// (flushRawDataLines), so lines and results keep their order.
constexpr UINT rawDataFlushIntervalMs = 200;

// Closes every raw data window (with the main window: they run on threads of
// their own, which the main window's destruction does not reach).
// User-interface thread.
void closeRawDataWindows();

// The text of a raw data window's edit (for "Rohdaten speichern…").
std::string rawDataText(HWND window);
