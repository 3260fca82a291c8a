#pragma once
// What the service work adds to the main window: the search-kind choice
// beside "Suche starten" ("Sekundär" / "Primär 0–250"), the menu item
// "Optionen > Primäradressen vergeben…", and the main window procedure's
// hooks for them. User-interface thread, except primaryScanChosen.

#include <windows.h>

// Creates the choice and the menu item (start-up, after the texts are set).
void createServiceControls(HWND mainWindow);

// The choice as it stood when the controls were last unlocked or changed;
// the worker reads it (the choice is disabled while a command runs).
bool primaryScanChosen();

// Enables or disables the choice with the other command controls.
void setServiceControlsEnabled(bool enabled);

// A command of the main window that belongs to the service work: true when
// it was handled.
bool handleServiceCommand(int id, int code);

// A notification of the main window's lists that belongs to the service
// work (the search list's right-click): true when handled.
bool handleServiceNotify(const NMHDR& header);
