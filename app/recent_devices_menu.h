#pragma once
// "Datei > Zuletzt verwendet": the last ten devices read (address, type and
// time of the reading), newest first, kept in Quorvel.ini. Choosing one
// reads that device again by its secondary address on the current port,
// without a new search.
//
// Owner: the user-interface thread. The list is changed only there (at the
// worker's readingFinished event), and every change is written to the
// settings file at once.

#include <windows.h>

#include <string>

#include "mbus/link/bus_command.h"

// Start-up, after the file menu: loads the list and adds the submenu to
// "Datei" above "Beenden".
void installRecentDevicesMenu(HWND window);

// A reading ended (event readingFinished): a device that answered goes to
// the top of the list. A reading without an answer, one that another device
// answered or one cut short by a lost port changes nothing.
void noteDeviceRead(const BusCommand& command);

// WM_INITMENUPOPUP: the entries can be chosen only while no command runs.
void prepareRecentDevicesMenu(HMENU popup);

// The menu commands IDM_RECENT_FIRST..IDM_RECENT_LAST; false for any other
// id. An entry chosen while a command runs reads nothing.
bool handleRecentDevicesCommand(int id);

// The entry's menu text, "&1  26120001-QLM-63-0  T/M-Converter\t21.12.2026
// 12:30" (position from 0); "" past the end of the list.
std::string recentDeviceMenuText(int position);
