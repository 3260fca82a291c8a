#include "app/search_list.h"

#include <atomic>
#include <cstring>
#include <string>

#include "app/command_launch.h"
#include "app/device_list.h"
#include "app/list_drawing.h"
#include "app/main_window.h"
#include "app/parameter_list.h"
#include "app/worker_events.h"
#include "mbus/core/fixed_text.h"
#include "mbus/core/secondary_address.h"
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

// Inserts row `row` of the search list with the texts of the device list's
// device of that row.
void showDeviceRow(int row) {
    HWND list = mainWindow().searchList;
    const FoundDevice* device = foundDevices().at(row);
    if (!device) return;
    const DeviceRowTexts texts = deviceRowTexts(*device);
    listInsertRow(list, row);
    listSetCellText(list, row, 0, texts.secondary);
    if (texts.primary[0] != '\0') listSetCellText(list, row, 1, texts.primary);
}

// At most one searchStepped event waits in the queue at a time.
std::atomic<bool> stepEventQueued{false};
// A step arrived since the last refresh (user-interface thread).
bool stepsSinceRefresh = false;

// Sets a control's text only when it changes: every setting redraws the
// control, and most refreshes bring the same status text again.
void setTextIfChanged(HWND control, const char* text) {
    char shown[64];
    const int length = GetWindowTextA(control, shown, sizeof shown);
    if (length >= 0 && length < static_cast<int>(sizeof shown) - 1 && std::strcmp(shown, text) == 0) return;
    SetWindowTextA(control, text);
}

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
    setTextIfChanged(GetDlgItem(ui.window, IDC_SEARCH_MASK), mask);
    setTextIfChanged(GetDlgItem(ui.window, IDC_SEARCH_STATUS), searchStatusText(progress).c_str());

    // Rows already shown are never rewritten: only entries found since the
    // last refresh are appended, to the device list and to the view, and
    // only they are drawn: appended below the rows in view they draw
    // nothing, and the one scroll to the newest row at the end draws the
    // strip it uncovers. The list is never drawn whole (with its drawing
    // switched off and on around the new rows, every refresh drew all rows
    // in view, and the window was slow to answer at each).
    DeviceList& devices = foundDevices();
    int row = devices.foundCount();
    const bool newRows = row < searchTableSize && table.entries[row].secondaryAddress[0] != '\0';
    while (row < searchTableSize && table.entries[row].secondaryAddress[0] != '\0') {
        devices.addFound(table.entries[row]);
        showDeviceRow(row);
        ++row;
    }
    // The newest row is at least partly visible, as after each row before.
    if (newRows) SendMessageA(ui.searchList, LVM_ENSUREVISIBLE, static_cast<WPARAM>(row - 1), TRUE);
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
    DeviceList& devices = foundDevices();
    for (int i = 0; i < listed; ++i) {
        devices.addSilent(progress.silentDevices[i]);
        showDeviceRow(devices.size() - 1);
    }
}

void clearSearchList() {
    foundDevices().clear();
    SendMessageA(mainWindow().searchList, LVM_DELETEALLITEMS, 0, 0);
}

void updateSearchListAddress(const char* secondaryAddress, int newAddress) {
    MainWindow& ui = mainWindow();
    char text[16];
    formatText(text, "%d", newAddress);
    SecondaryAddress address;
    if (parseSecondaryAddress(secondaryAddress, address)) {
        for (int row : foundDevices().rowsOf(address)) {
            foundDevices().setPrimaryAddress(row, newAddress);
            listSetCellText(ui.searchList, row, 1, text);
        }
    }
    if (sameSecondaryAddress(ui.selectedSecondaryAddress, secondaryAddress)) copyText(ui.selectedPrimaryAddress, text);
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
    const FoundDevice* device = foundDevices().answeringAt(change.iItem);
    if (!device) return;

    SetDlgItemTextA(ui.window, IDC_DEVICE_ADDRESS, device->addressText);
    copyText(ui.selectedSecondaryAddress, device->addressText);

    const ModuleType type = classifyModule(device->addressText);
    SetDlgItemTextA(ui.window, IDC_DEVICE_TYPE, moduleTypeText(type));

    copyText(ui.selectedPrimaryAddress, deviceRowTexts(*device).primary);

    setUpParameterRows(type);
    // A right click selects the device for its context menu but reads
    // nothing: a reading would grey the menu's bus items. "Auslesen" reads.
    if (!rightButtonPressed) requestParameters();
}

LRESULT onSearchListCustomDraw(NMLVCUSTOMDRAW& draw) {
    // The search list has no fixed rows: every name is bold.
    return applyListDrawAnswer(draw, listDrawAnswer(draw.nmcd.dwDrawStage, draw.iSubItem, false));
}
