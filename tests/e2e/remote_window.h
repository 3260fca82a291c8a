#pragma once
// Reading and driving the windows of another process (Quorvel.exe) from the
// end-to-end driver: texts, report lists (their items live in the other
// process, so the item records go through memory allocated there), combo
// boxes, message boxes, and pictures of the screen.

#include <windows.h>

#include <string>
#include <vector>

// Waits, pumping nothing (the driver owns no windows), until the condition
// holds or the time is up. Returns the last value of the condition.
template <typename Condition>
bool waitFor(Condition condition, int timeoutMs, int pollMs = 50) {
    const ULONGLONG end = GetTickCount64() + static_cast<ULONGLONG>(timeoutMs);
    for (;;) {
        if (condition()) return true;
        if (GetTickCount64() >= end) return condition();
        Sleep(static_cast<DWORD>(pollMs));
    }
}

// The text of a window or control (WM_GETTEXT works across processes).
std::string windowText(HWND window);
std::string controlText(HWND parent, int id);
void setControlText(HWND parent, int id, const char* text);

// A top-level window of the given class (null: any) and caption owned by the
// process, or null.
HWND findProcessWindow(DWORD processId, const char* className, const char* caption);
// Every top-level window of the process with that class and caption.
std::vector<HWND> findProcessWindows(DWORD processId, const char* className, const char* caption);
// The descendant of parent with the control id, searched depth-first
// (findDescendant(main, 1044) finds the baud-rate panel's send button).
HWND findDescendant(HWND parent, int id);

// The texts of all static controls of a dialog, joined by " | " (the text
// of a message box).
std::string staticTexts(HWND dialog);

// A report list of another process.
class RemoteList {
public:
    RemoteList() = default;
    explicit RemoteList(HWND list);
    ~RemoteList();
    RemoteList(const RemoteList&) = delete;
    RemoteList& operator=(const RemoteList&) = delete;

    bool valid() const { return remote_ != nullptr; }
    int rowCount() const;
    std::string cell(int row, int column) const;
    // Gives the row the focus and the selection, as a click does.
    bool select(int row) const;
    // Every row's cells 0..columns-1.
    std::vector<std::vector<std::string>> rows(int columns) const;

private:
    HWND list_ = nullptr;
    HANDLE process_ = nullptr;
    char* remote_ = nullptr;
};

// Selects entry index of a combo box, as choosing it in the drop-down does
// (without the drop-down's closing notification).
void comboSelect(HWND parent, int id, int index);
int comboSelection(HWND parent, int id);
std::vector<std::string> comboEntries(HWND parent, int id);

// Saves a picture of the whole screen (the Wine desktop) as a 24-bit BMP.
bool saveScreenBitmap(const std::string& path);
