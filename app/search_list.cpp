#include "app/search_list.h"

#include <atomic>
#include <cstring>
#include <string>

#include "app/command_launch.h"
#include "app/list_drawing.h"
#include "app/main_window.h"
#include "app/parameter_list.h"
#include "app/worker_events.h"
#include "mbus/core/fixed_text.h"
#include "converters/module_model.h"
#include "export/german_count.h"
#include "resources/resource.h"

namespace {

// The status text of a search that has ended, by how it ended: only a search
// that ran through every mask is "beendet", and then it says how many devices
// it found.
struct EndedStatusRow {
    SearchOutcome outcome;
    const char* text;
    bool withCount;
};
constexpr EndedStatusRow endedStatusRows[] = {
    {SearchOutcome::Complete, "Suche beendet", true},        {SearchOutcome::Incomplete, "Suche beendet", true},
    {SearchOutcome::Aborted, "Suche abgebrochen.", false},   {SearchOutcome::PortLost, "Suche abgebrochen.", false},
    {SearchOutcome::LineFault, "Suche abgebrochen.", false},
};

}  // namespace

std::string searchStatusText(const SearchProgress& progress) {
    if (progress.searchState != SearchState::Ended) return "Suche läuft ... ";
    for (const EndedStatusRow& row : endedStatusRows) {
        if (row.outcome != progress.outcome) continue;
        if (!row.withCount) return row.text;
        return std::string(row.text) + ": " + devicesText(progress.slavesFound);
    }
    // An ended search that names no outcome did not run to its end either.
    return "Suche abgebrochen.";
}

namespace {

// At most one searchStepped event waits in the queue at a time.
std::atomic<bool> stepEventQueued{false};
// A step arrived since the last refresh (user-interface thread).
bool stepsSinceRefresh = false;

// The rows of the list that are devices of the search table; the rows
// after them name devices that answer no data request (user-interface
// thread).
int deviceRowCount = 0;

// One refresh on the user-interface thread. The snapshot copies are static:
// only this thread runs it, and a table of 250 entries is too big to copy
// onto the stack at every tick.
void refreshOnUiThread() {
    MainWindow& ui = mainWindow();
    BusCommand* command = currentCommand();
    if (!command || !ui.window || ui.closing) return;

    static SearchProgress progress;
    static SearchResultTable table;
    readSearchSnapshot(*command, progress, table);

    char mask[sizeof progress.searchMask + 1];
    copyField(mask, progress.searchMask);
    // A primary-address scan has no mask: the field shows the address polled.
    if (command->kind == CommandKind::PrimarySearch && progress.searchState != SearchState::NotStarted)
        formatText(mask, "Adresse %d", static_cast<int>(progress.scannedAddress));
    SetDlgItemTextA(ui.window, IDC_SEARCH_MASK, mask);
    SetDlgItemTextA(ui.window, IDC_SEARCH_STATUS, searchStatusText(progress).c_str());

    // Rows already shown are never rewritten: only entries found since the
    // last refresh are appended.
    int row = static_cast<int>(SendMessageA(ui.searchList, LVM_GETITEMCOUNT, 0, 0));
    if (row < 0) row = 0;
    // The new rows go in with the list's drawing off and it is drawn once
    // after them: a fast search brings many rows a refresh, and drawing and
    // scrolling after each one kept the window from answering.
    const bool newRows = row < searchTableSize && table.entries[row].secondaryAddress[0] != '\0';
    if (newRows) SendMessageA(ui.searchList, WM_SETREDRAW, FALSE, 0);
    while (row < searchTableSize && table.entries[row].secondaryAddress[0] != '\0') {
        char secondary[sizeof table.entries[row].secondaryAddress + 1];
        char primary[16];
        copyField(secondary, table.entries[row].secondaryAddress);
        formatText(primary, "%d", static_cast<int>(table.entries[row].primaryAddress));
        listInsertRow(ui.searchList, row);
        listSetCellText(ui.searchList, row, 0, secondary);
        listSetCellText(ui.searchList, row, 1, primary);
        ++row;
    }
    deviceRowCount = row;
    if (newRows) {
        // The newest row is at least partly visible, as after each row
        // before; scrolled there while the drawing is still off.
        SendMessageA(ui.searchList, LVM_ENSUREVISIBLE, static_cast<WPARAM>(row - 1), TRUE);
        SendMessageA(ui.searchList, WM_SETREDRAW, TRUE, 0);
        InvalidateRect(ui.searchList, nullptr, FALSE);
    }
}

}  // namespace

void refreshSearchList() {
    stepsSinceRefresh = false;
    refreshOnUiThread();
}

void showSilentDevices() {
    MainWindow& ui = mainWindow();
    BusCommand* command = currentCommand();
    if (!command || !ui.window || ui.closing) return;
    static SearchProgress progress;
    static SearchResultTable table;
    readSearchSnapshot(*command, progress, table);
    const int listed =
        progress.notAnsweringData < silentDeviceCapacity ? progress.notAnsweringData : silentDeviceCapacity;
    int row = static_cast<int>(SendMessageA(ui.searchList, LVM_GETITEMCOUNT, 0, 0));
    for (int i = 0; i < listed; ++i, ++row) {
        char identification[sizeof progress.silentDevices[i].identification + 1];
        copyField(identification, progress.silentDevices[i].identification);
        char text[64];
        formatText(text, "%s (keine Daten)", identification);
        listInsertRow(ui.searchList, row);
        listSetCellText(ui.searchList, row, 0, text);
    }
}

bool isSearchListDeviceRow(int row) {
    const int rows = static_cast<int>(SendMessageA(mainWindow().searchList, LVM_GETITEMCOUNT, 0, 0));
    return row >= 0 && row < rows && row < deviceRowCount;
}

void refreshSearchListIfStepped() {
    if (stepsSinceRefresh) refreshSearchList();
}

void reportSearchStep(const SearchProgress&, const SearchResultTable&) {
    if (!stepEventQueued.exchange(true)) postWorkerEvent(searchStepped);
}

void takeSearchStepEvent() {
    stepEventQueued = false;
    stepsSinceRefresh = true;
}

namespace {

// True while the search list handles a right button press (user-interface
// thread): the press moves the focus to the row under it before the list
// asks for the context menu.
bool rightButtonPressed = false;

LRESULT CALLBACK searchListProcedure(HWND list, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR id, DWORD_PTR) {
    if (message == WM_RBUTTONDOWN) {
        rightButtonPressed = true;
        const LRESULT result = DefSubclassProc(list, message, wParam, lParam);
        rightButtonPressed = false;
        return result;
    }
    if (message == WM_NCDESTROY) RemoveWindowSubclass(list, searchListProcedure, id);
    return DefSubclassProc(list, message, wParam, lParam);
}

}  // namespace

void watchSearchListRightClicks() { SetWindowSubclass(mainWindow().searchList, searchListProcedure, 1, 0); }

void onSearchListItemChanged(const NMLISTVIEW& change) {
    MainWindow& ui = mainWindow();
    // A click while a command runs moves the focus but selects nothing.
    if (ui.commandRunning) return;
    if (!gainsFocus(change)) return;
    // A device that answers no data request has no address to read.
    if (!isSearchListDeviceRow(change.iItem)) return;

    char secondary[256];
    listGetCellText(ui.searchList, change.iItem, 0, secondary);
    SetDlgItemTextA(ui.window, IDC_DEVICE_ADDRESS, secondary);
    copyText(ui.selectedSecondaryAddress, secondary);

    const ModuleType type = classifyModule(secondary);
    SetDlgItemTextA(ui.window, IDC_DEVICE_TYPE, moduleTypeText(type));

    char primary[256];
    listGetCellText(ui.searchList, change.iItem, 1, primary);
    copyText(ui.selectedPrimaryAddress, primary);

    setUpParameterRows(type);
    // A right click selects the device for its context menu but reads
    // nothing: a reading would grey the menu's bus items. "Auslesen" reads.
    if (!rightButtonPressed) requestParameters();
}

LRESULT onSearchListCustomDraw(NMLVCUSTOMDRAW& draw) {
    // The search list has no fixed rows: every name is bold.
    return applyListDrawAnswer(draw, listDrawAnswer(draw.nmcd.dwDrawStage, draw.iSubItem, false));
}
