#include "app/search_list.h"

#include <cstring>

#include "app/command_launch.h"
#include "app/list_drawing.h"
#include "app/main_window.h"
#include "app/parameter_list.h"
#include "mbus/core/fixed_text.h"
#include "modules/module_model.h"
#include "resources/resource.h"

namespace {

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
    SetDlgItemTextA(ui.window, IDC_SEARCH_MASK, mask);
    SetDlgItemTextA(ui.window, IDC_SEARCH_STATUS,
                    progress.searchState == SearchState::Ended ? "Suche beendet." : "Suche läuft ... ");

    // Rows already shown are never rewritten: only entries found since the
    // last refresh are appended.
    int row = static_cast<int>(SendMessageA(ui.searchList, LVM_GETITEMCOUNT, 0, 0));
    if (row < 0) row = 0;
    while (row < searchTableSize && table.entries[row].secondaryAddress[0] != '\0') {
        char secondary[sizeof table.entries[row].secondaryAddress + 1];
        char primary[16];
        copyField(secondary, table.entries[row].secondaryAddress);
        formatText(primary, "%d", static_cast<int>(table.entries[row].primaryAddress));
        listInsertRow(ui.searchList, row);
        listSetCellText(ui.searchList, row, 0, secondary);
        listSetCellText(ui.searchList, row, 1, primary);
        SendMessageA(ui.searchList, LVM_ENSUREVISIBLE, static_cast<WPARAM>(row), TRUE);
        ++row;
    }
}

}  // namespace

void refreshSearchList() { refreshOnUiThread(); }

void onSearchListItemChanged(const NMLISTVIEW& change) {
    MainWindow& ui = mainWindow();
    // A click while a command runs moves the focus but selects nothing.
    if (ui.commandRunning) return;
    if (!gainsFocus(change)) return;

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
    requestParameters();
}

LRESULT onSearchListCustomDraw(NMLVCUSTOMDRAW& draw) {
    // The search list has no fixed rows: every name is bold.
    return applyListDrawAnswer(draw, listDrawAnswer(draw.nmcd.dwDrawStage, draw.iSubItem, false));
}
