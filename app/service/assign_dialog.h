#pragma once
// "Optionen > Primäradressen vergeben…": every device of the last search
// with its current and its new primary address (proposed 1, 2, 3 … in list
// order, skipping the addresses of devices that keep theirs; editable),
// the conflicts named before anything is sent, and "Vergeben", which sets
// and verifies each device and shows its result. Modal; user-interface
// thread only.

#include <windows.h>

void openAssignDialog();

// The open dialog, or null (tests find it here).
HWND assignDialogWindow();
