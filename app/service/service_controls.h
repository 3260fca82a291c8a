#pragma once
// What the service work adds to the main window: the search-kind choice
// beside "Suche starten" ("Sekundär" / "Primär 0–250"), the menu item
// "Optionen > Primäradressen vergeben…", and the main window procedure's
// hooks for them. User-interface thread only.

#include <windows.h>

// Creates the choice and the menu item (start-up, after the texts are set).
void createServiceControls(HWND mainWindow);

// The choice: true for "Primär 0–250". "Suche starten" launches the search
// of this kind (the launcher's lock disables the choice while a command
// runs).
bool primaryScanChosen();

// A command of the main window that belongs to the service work: true when
// it was handled.
bool handleServiceCommand(int id, int code);

// A notification of the main window's lists that belongs to the service
// work (the search list's right-click): true when handled.
bool handleServiceNotify(const NMHDR& header);
