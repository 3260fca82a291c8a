/*
 * Carries out the menu's save and copy commands and passes the protocol option on. A save command
 * checks that there is something to save, asks for a path and hands it to a writer that tests the
 * same precondition again. Copying builds tab-separated text from the selected rows, reading the
 * search and parameter lists from the values behind them and other lists from the control, then
 * places it on the clipboard in two encodings. Failed saves are reported in a message box; when
 * the path dialog yields no path, the command ends without one.
 */
#include "app/file_menu.h"

#include <cstring>
#include <vector>

#include "app/device_list.h"
#include "app/device_status.h"
#include "app/main_window.h"
#include "app/parameter_values.h"
#include "app/protocol_file.h"
#include "app/raw_data_window.h"
#include "app/save_file.h"
#include "mbus/core/fixed_text.h"
#include "resources/resource.h"

namespace {

constexpr char messageTitle[] = "Quorvel Message";

struct FormatRow {
    SaveFormat format;
    const char* extension;
};

// In the order of the save dialog's file types (its filter index - 1).
constexpr FormatRow formatRows[] = {
    {SaveFormat::csv, "csv"},
    {SaveFormat::json, "json"},
    {SaveFormat::report, "txt"},
};

// Pairs of shown text and pattern, each ended by a zero byte. The written \0 at the end and the
// literal's own terminator together form the double zero that closes the list.
constexpr char readingFilter[] =
    "CSV für Excel (*.csv)\0*.csv\0JSON (*.json)\0*.json\0Bericht als Text (*.txt)\0*.txt\0";
constexpr char rawDataFilter[] = "Rohdaten (*.txt)\0*.txt\0Alle Dateien (*.*)\0*.*\0";

void showError(const char* text) { MessageBoxA(mainWindow().window, text, messageTitle, MB_OK | MB_ICONERROR); }

bool askForPath(const char* title, const char* filter, const char* extension, std::string& name, int& filterIndex) {
    return askForSavePath(mainWindow().window, title, filter, extension, name, filterIndex);
}

void saveReading() {
    if (!haveSavedReading()) {
        showError("Keine Auslesung zum Speichern: bitte zuerst ein Gerät auslesen.");
        return;
    }
    SYSTEMTIME today;
    GetLocalTime(&today);
    std::string path = defaultReadingFileName(SaveFormat::csv, today);
    int filterIndex = 1;
    if (!askForPath("Auslesung speichern", readingFilter, "csv", path, filterIndex)) return;
    // The index counts from 1 and is used as index - 1 below; anything outside 1..3 falls back to
    // CSV, so the table access stays in bounds.
    if (filterIndex < 1 || filterIndex > 3) filterIndex = 1;
    if (!saveReadingFile(path, formatRows[filterIndex - 1].format)) {
        char text[MAX_PATH + 64];
        formatText(text, "Die Datei %s konnte nicht geschrieben werden.", path.c_str());
        showError(text);
    }
}

void saveRawData() {
    HWND window = mainWindow().rawDataWindow;
    if (!window || !IsWindow(window)) {
        showError("Kein Rohdatenfenster geöffnet: bitte zuerst \"M-Bus Rohdaten\" öffnen.");
        return;
    }
    flushRawDataLines();
    SYSTEMTIME today;
    GetLocalTime(&today);
    char name[64];
    formatText(name, "Rohdaten_%04u-%02u-%02u.txt", today.wYear, today.wMonth, today.wDay);
    std::string path = name;
    int filterIndex = 1;
    if (!askForPath("Rohdaten speichern", rawDataFilter, "txt", path, filterIndex)) return;
    // The window was checked before the dialog ran, but messages are handled while a dialog is
    // open, so saveRawDataFile checks it once more.
    if (!saveRawDataFile(window, path)) {
        char text[MAX_PATH + 64];
        formatText(text, "Die Datei %s konnte nicht geschrieben werden.", path.c_str());
        showError(text);
    }
}

// The list the user copies from: the one with the keyboard focus.
void copyFocusedList() {
    HWND focus = GetFocus();
    const MainWindow& ui = mainWindow();
    for (HWND list : {ui.searchList, ui.parameterList, ui.analysisList}) {
        // GetFocus returns null when no window of this thread has the focus; without the null
        // test, that would match a list that does not exist.
        if (list && focus == list) {
            copyToClipboard(ui.window, selectedRowsText(list));
            return;
        }
    }
    showError(
        "Nichts zum Kopieren: bitte Zeilen in der Suchliste, der Parameterliste oder der Datenanalyse markieren.");
}

}  // namespace

void installFileMenu(HWND window) {
    HMENU menu = GetMenu(window);
    HMENU file = GetSubMenu(menu, 0);
    HMENU options = GetSubMenu(menu, 1);
    if (file) {
        // Before "Beenden", in this order.
        InsertMenuA(file, IDM_EXIT, MF_BYCOMMAND | MF_STRING, IDM_SAVE_READING, "&Auslesung speichern…");
        InsertMenuA(file, IDM_EXIT, MF_BYCOMMAND | MF_STRING, IDM_SAVE_RAW_DATA, "&Rohdaten speichern…");
        InsertMenuA(file, IDM_EXIT, MF_BYCOMMAND | MF_SEPARATOR, 0, nullptr);
        InsertMenuA(file, IDM_EXIT, MF_BYCOMMAND | MF_STRING, IDM_COPY, "&Kopieren\tStrg+C");
        InsertMenuA(file, IDM_EXIT, MF_BYCOMMAND | MF_SEPARATOR, 0, nullptr);
    }
    if (options) AppendMenuA(options, MF_STRING, IDM_PROTOCOL_FILE, "&Protokoll in Datei");
    DrawMenuBar(window);
    startProtocolFile();
}

bool handleFileMenuCommand(int id) {
    switch (id) {
        case IDM_SAVE_READING:
            saveReading();
            return true;
        case IDM_SAVE_RAW_DATA:
            saveRawData();
            return true;
        case IDM_COPY:
            copyFocusedList();
            return true;
        case IDM_PROTOCOL_FILE:
            toggleProtocolFile();
            return true;
    }
    return false;
}

void copyOnCtrlC(HWND list, const NMLVKEYDOWN& key) {
    // GetKeyState sets the high bit of its short while the key is down, so a value of 0 or more
    // means Ctrl is not pressed.
    if (key.wVKey != 'C' || GetKeyState(VK_CONTROL) >= 0) return;
    copyToClipboard(GetParent(list), selectedRowsText(list));
}

namespace {

// What a cell shows: the search list's and the parameter list's from the
// values they show, any other list's from the list itself.
std::string shownCellText(HWND list, int row, int column) {
    const MainWindow& ui = mainWindow();
    if (list == ui.searchList) {
        const FoundDevice* device = foundDevices().at(row);
        if (!device) return {};
        const DeviceRowTexts texts = deviceRowTexts(*device);
        // The conversion to std::string copies the characters, so the result outlives the local
        // texts.
        return column == 0 ? texts.secondary : column == 1 ? texts.primary : "";
    }
    if (list == ui.parameterList)
        return column == 0 ? shownParameterLabel(row) : column == 1 ? shownParameterValue(row) : "";
    char cell[256];
    listGetCellText(list, row, column, cell);
    return cell;
}

}  // namespace

std::string selectedRowsText(HWND list) {
    HWND header = reinterpret_cast<HWND>(SendMessageA(list, LVM_GETHEADER, 0, 0));
    // A list without a header control is treated as having a single column.
    const int columns = header ? static_cast<int>(SendMessageA(header, HDM_GETITEMCOUNT, 0, 0)) : 1;
    std::string text;
    int row = -1;
    // The search starts after the given row, so -1 begins at the top, and it returns -1 when no
    // selected row is left. With rows 1 and 4 selected, row runs -1, 1, 4, -1.
    while ((row = static_cast<int>(SendMessageA(list, LVM_GETNEXTITEM, static_cast<WPARAM>(row), LVNI_SELECTED))) >=
           0) {
        for (int column = 0; column < columns; ++column) {
            if (column) text += '\t';
            text += shownCellText(list, row, column);
        }
        text += "\r\n";
    }
    return text;
}

bool copyToClipboard(HWND owner, const std::string& cp1252) {
    // Without text the clipboard keeps what it held, because EmptyClipboard is never reached.
    if (cp1252.empty()) return false;
    // The length -1 makes the call count the terminating zero too: "A" gives 2, and the wide block
    // is sized to hold both characters.
    const int wideLength = MultiByteToWideChar(1252, 0, cp1252.c_str(), -1, nullptr, 0);
    if (wideLength <= 0) return false;
    HGLOBAL narrow = GlobalAlloc(GMEM_MOVEABLE, cp1252.size() + 1);
    HGLOBAL wide = GlobalAlloc(GMEM_MOVEABLE, static_cast<SIZE_T>(wideLength) * sizeof(wchar_t));
    // Both blocks are allocated before the clipboard is opened, and OpenClipboard is tried last.
    // On this path the clipboard is therefore never open, and only the memory has to be released.
    if (!narrow || !wide || !OpenClipboard(owner)) {
        if (narrow) GlobalFree(narrow);
        if (wide) GlobalFree(wide);
        return false;
    }
    std::memcpy(GlobalLock(narrow), cp1252.c_str(), cp1252.size() + 1);
    GlobalUnlock(narrow);
    MultiByteToWideChar(1252, 0, cp1252.c_str(), -1, static_cast<wchar_t*>(GlobalLock(wide)), wideLength);
    GlobalUnlock(wide);
    // Must come after opening and before the first SetClipboardData: it frees the old contents and
    // makes the owner window the clipboard's owner.
    EmptyClipboard();
    // The clipboard owns what it took; what it refused is ours to free.
    if (!SetClipboardData(CF_UNICODETEXT, wide)) GlobalFree(wide);
    // The result reports the CP1252 text alone; a refused Unicode block does not make the copy
    // count as failed.
    const bool placed = SetClipboardData(CF_TEXT, narrow) != nullptr;
    if (!placed) GlobalFree(narrow);
    CloseClipboard();
    return placed;
}

std::string defaultReadingFileName(SaveFormat format, const SYSTEMTIME& day) {
    std::string address = savedReadingAddress();
    // A secondary address text holds hex digits, letters and dashes; any
    // other character (a wildcard or a letter code out of range) is no part
    // of a file name.
    for (char& c : address)
        if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '-')) c = '_';
    // Without an address the proposal reads, for example, "Auslesung_2026-12-21.csv".
    if (address.empty()) address = "Auslesung";
    const char* extension = "csv";
    for (const FormatRow& row : formatRows)
        if (row.format == format) extension = row.extension;
    char name[96];
    formatText(name, "%s_%04u-%02u-%02u.%s", address.c_str(), day.wYear, day.wMonth, day.wDay, extension);
    return name;
}

bool saveReadingFile(const std::string& path, SaveFormat format) {
    // Leaves before the file is touched, so an existing file at this path is not overwritten when
    // there is no reading.
    if (!haveSavedReading()) return false;
    SYSTEMTIME now;
    GetLocalTime(&now);
    return writeWholeFile(path, savedReadingText(format, now));
}

bool saveRawDataFile(HWND rawDataWindow, const std::string& path) {
    if (!rawDataWindow || !IsWindow(rawDataWindow)) return false;
    return writeWholeFile(path, rawDataText(rawDataWindow));
}
