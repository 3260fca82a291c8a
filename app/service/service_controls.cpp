/*
 * Adds the search-kind choice and the service menu items to a main window that already exists, and
 * answers their messages. A selection change in the combo box is stored in one flag, which
 * primaryScanChosen hands out without asking the control. The two handlers return true for what
 * belongs here and false for the rest.
 */
#include "app/service/service_controls.h"

#include <commctrl.h>

#include "app/main_window.h"
#include "app/service/analysis_details.h"
#include "app/service/assign_dialog.h"
#include "app/service/device_service.h"
#include "app/service/line_check_window.h"
#include "resources/resource.h"
#include "resources/service_ids.h"

namespace {

// The choice as it stood when it was last changed (user-interface thread).
bool primaryScan = false;

// Dialog units to pixels of the main window.
RECT dialogRect(HWND window, int x, int y, int width, int height) {
    RECT r{x, y, x + width, y + height};
    MapDialogRect(window, &r);
    return r;
}

// The parent must already hold IDC_SEARCH_START, whose font the new control takes over. For a
// child window the menu argument of CreateWindowExA carries the control id.
HWND createChild(HWND parent, const char* className, const char* text, DWORD style, int id, const RECT& r) {
    HWND child = CreateWindowExA(0, className, text, WS_CHILD | WS_VISIBLE | style, r.left, r.top, r.right - r.left,
                                 r.bottom - r.top, parent, reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)),
                                 mainWindow().instance, nullptr);
    // The template's font, as its own controls have it.
    SendMessageA(child, WM_SETFONT, SendDlgItemMessageA(parent, IDC_SEARCH_START, WM_GETFONT, 0, 0), FALSE);
    return child;
}

}  // namespace

// The combo box's height of 60 units includes its dropped list.
void createServiceControls(HWND window) {
    // Under "Suche abbrechen", right of the search status, as "Status" and
    // "Suchmaske" label their fields.
    HWND combo = createChild(window, WC_COMBOBOXA, "", CBS_DROPDOWNLIST | WS_TABSTOP | WS_VSCROLL, IDC_SEARCH_KIND,
                             dialogRect(window, 378, 120, 64, 60));
    // The order fixes the indexes: 0 is secondary, 1 primary. handleServiceCommand compares with
    // 1, so both must change together.
    SendMessageA(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>("Sekundär"));
    SendMessageA(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>("Primär 0–250"));
    SendMessageA(combo, CB_SETCURSEL, 0, 0);
    // CB_SETCURSEL sends no CBN_SELCHANGE, so the flag is set by hand to match.
    primaryScan = false;
    createChild(window, WC_STATICA, "Suchart", 0, IDC_SEARCH_KIND_LABEL, dialogRect(window, 378, 134, 60, 8));

    // Found by position, counted from 0: the second drop-down of the menu bar.
    HMENU options = GetSubMenu(GetMenu(window), 1);
    AppendMenuA(options, MF_SEPARATOR, 0, nullptr);
    AppendMenuA(options, MF_STRING, IDM_ASSIGN_ADDRESSES, "Primäradressen &vergeben…");
    addLineCheckMenuItem(window);
    DrawMenuBar(window);
}

bool primaryScanChosen() { return primaryScan; }

bool handleServiceCommand(int id, int code) {
    switch (id) {
        case IDC_SEARCH_KIND:
            // Other notifications of the combo box change nothing but still count as handled. With
            // no selection CB_GETCURSEL gives -1, which leaves the flag false.
            if (code == CBN_SELCHANGE)
                primaryScan = SendDlgItemMessageA(mainWindow().window, IDC_SEARCH_KIND, CB_GETCURSEL, 0, 0) == 1;
            return true;
        case IDM_ASSIGN_ADDRESSES:
            openAssignDialog();
            return true;
        case IDM_LINE_CHECK:
            openLineCheckWindow();
            return true;
    }
    return false;
}

bool handleServiceNotify(const NMHDR& header) {
    // Both tests come before the cast: a list view sends NM_RCLICK with an NMITEMACTIVATE, whose
    // first member is this header.
    if (header.idFrom == IDC_SEARCH_LIST && header.code == NM_RCLICK) {
        showSearchContextMenu(reinterpret_cast<const NMITEMACTIVATE&>(header));
        return true;
    }
    return false;
}
