#pragma once
// Service on any device of the search list: its context menu ("Auslesen",
// "Primäradresse ändern…", "Baudrate ändern…", "Sekundäradresse kopieren")
// and the two dialogs that change the primary address and the baud rate.
// User-interface thread only.

#include <windows.h>
#include <commctrl.h>

// Right-click on the search list (NM_RCLICK): the context menu of the row
// under the mouse; nothing outside a row.
void showSearchContextMenu(const NMITEMACTIVATE& click);

// One item of the menu (IDM_DEVICE_...) on row `row`; 0 does nothing.
void runSearchContextCommand(int command, int row);

// The menu's actions on row `row` of the search list.
void readDeviceOfRow(int row);
void changePrimaryAddressOfRow(int row);
void changeBaudRateOfRow(int row);
void copySecondaryAddressOfRow(int row);
