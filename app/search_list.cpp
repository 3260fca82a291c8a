#include "app/search_list.h"

#include <algorithm>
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

// The search list holds no rows of its own (LVS_OWNERDATA): it is told how
// many devices the device list holds and asks for the texts of the rows it
// draws. Rows appended below the rows in view invalidate nothing.
void showDeviceCount() {
    SendMessageA(mainWindow().searchList, LVM_SETITEMCOUNT, static_cast<WPARAM>(foundDevices().size()),
                 LVSICF_NOINVALIDATEALL | LVSICF_NOSCROLL);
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
    // last refresh are appended to the device list, and the view is told
    // its new length once. The list's own work for each row it took in
    // (updating its scroll bars, and with its drawing switched off and on,
    // drawing every row in view) kept the window from answering at each
    // refresh; told the count, it does it once, and draws only the strip the
    // scroll to the newest row uncovers.
    DeviceList& devices = foundDevices();
    // A search or scan that starts over after late answers begins its table
    // again: the rows of the pass it threw away go, and the list is filled
    // from the new table (every row redrawn).
    const bool startedOver = !devices.foundAreFirstOf(table);
    if (startedOver) devices.clear();
    int row = devices.foundCount();
    const bool newRows = row < searchTableSize && table.entries[row].secondaryAddress[0] != '\0';
    while (row < searchTableSize && table.entries[row].secondaryAddress[0] != '\0') {
        devices.addFound(table.entries[row]);
        ++row;
    }
    if (startedOver) {
        SendMessageA(ui.searchList, LVM_SETITEMCOUNT, static_cast<WPARAM>(devices.size()), 0);
        InvalidateRect(ui.searchList, nullptr, TRUE);
    }
    if (!newRows) return;
    showDeviceCount();
    // The newest row is at least partly visible, as after each row before.
    SendMessageA(ui.searchList, LVM_ENSUREVISIBLE, static_cast<WPARAM>(row - 1), TRUE);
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
    for (int i = 0; i < listed; ++i) devices.addSilent(progress.silentDevices[i]);
    if (listed > 0) showDeviceCount();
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
            SendMessageA(ui.searchList, LVM_REDRAWITEMS, static_cast<WPARAM>(row), static_cast<LPARAM>(row));
        }
    }
    if (sameSecondaryAddress(ui.selectedSecondaryAddress, secondaryAddress)) copyText(ui.selectedPrimaryAddress, text);
}

void onSearchListDisplayInfo(NMLVDISPINFOA& info) {
    LVITEMA& item = info.item;
    if (!(item.mask & LVIF_TEXT) || !item.pszText || item.cchTextMax <= 0) return;
    item.pszText[0] = '\0';
    const FoundDevice* device = foundDevices().at(item.iItem);
    if (!device) return;
    const DeviceRowTexts texts = deviceRowTexts(*device);
    const char* text = item.iSubItem == 0 ? texts.secondary : item.iSubItem == 1 ? texts.primary : "";
    const std::size_t length = std::min(std::strlen(text), static_cast<std::size_t>(item.cchTextMax - 1));
    std::memcpy(item.pszText, text, length);
    item.pszText[length] = '\0';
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
