/*
 * Holds the single MainWindow and wraps the list-view messages that fill and read report lists.
 * The helpers use SendMessageA, which returns only after the list has handled the message, so the
 * structures on the stack live long enough.
 */
#include "app/main_window.h"

#include <commctrl.h>

#include "mbus/core/fixed_text.h"

MainWindow& mainWindow() {
    // Static storage: outlives the message loop and any worker still running.
    static MainWindow state;
    return state;
}

void listInsertColumn(HWND list, int index, const char* title, int width) {
    LVCOLUMNA column = {};
    column.mask = LVCF_FMT | LVCF_TEXT | LVCF_WIDTH | LVCF_SUBITEM;
    column.fmt = LVCFMT_LEFT;
    column.cx = width;
    column.pszText = const_cast<char*>(title);
    column.iSubItem = index;
    SendMessageA(list, LVM_INSERTCOLUMNA, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&column));
}

void listInsertRow(HWND list, int index) {
    LVITEMA item = {};
    item.mask = LVIF_TEXT | LVIF_PARAM;
    item.iItem = index;
    item.pszText = const_cast<char*>("");
    // onParameterListCustomDraw gets this number back as lItemlParam to recognise fixed value
    // rows, so it has to match the row.
    item.lParam = index;
    SendMessageA(list, LVM_INSERTITEMA, 0, reinterpret_cast<LPARAM>(&item));
}

void listSetCellText(HWND list, int row, int column, const char* text) {
    LVITEMA item = {};
    item.iSubItem = column;
    item.pszText = const_cast<char*>(text ? text : "");
    SendMessageA(list, LVM_SETITEMTEXTA, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&item));
}

void listGetCellText(HWND list, int row, int column, char (&text)[256]) {
    // Emptied first so that a failed read gives an empty string; the zero set at index 255
    // afterwards ends the text in every case.
    text[0] = '\0';
    LVITEMA item = {};
    item.iSubItem = column;
    item.pszText = text;
    item.cchTextMax = sizeof text;
    SendMessageA(list, LVM_GETITEMTEXTA, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&item));
    text[sizeof text - 1] = '\0';
}
