#pragma once
// The search list (control 1023): it shows the device list
// (app/device_list.h), the devices found by the running search, and selects
// a device by a click or the arrow keys.

#include <windows.h>
#include <commctrl.h>

#include <string>

#include "mbus/link/bus_command.h"

// The status text (edit 1026) for a published search step: "Suche läuft ... "
// while it runs; at the end "Suche beendet: 5 Geräte" (the devices found,
// "1 Gerät", "kein Gerät") only when it ran through, else "Suche
// abgebrochen." (the user, a lost port or a line fault ended it).
std::string searchStatusText(const SearchProgress& progress);

// Shows the last published search mask and state and appends the devices
// found since the last refresh. User-interface thread: the worker's
// searchFinished event calls it once more at the end, so a refresh never
// interleaves with another.
void refreshSearchList();

// At the search's end (after its last refresh): the devices that take a
// selection but answer no data request, as rows "12345678 (keine Daten)"
// after the devices found. Such a row selects nothing and has no context
// menu.
void showSilentDevices();

// A new search: the device list and the rows go (user-interface thread).
void clearSearchList();

// The devices of the list with this secondary address get the new primary
// address, in the list and in their rows; the selected device's address
// follows when it is that device.
void updateSearchListAddress(const char* secondaryAddress, int newAddress);

// Timer 1, every 500 ms while a search runs: refreshes when the engine
// reported a step since the last refresh.
void refreshSearchListIfStepped();

// The engine's search-step sink (worker thread): posts one searchStepped
// event unless one is still queued. The step itself is read from the
// record's snapshot at the next refresh.
void reportSearchStep(const SearchProgress& progress, const SearchResultTable& table);

// The searchStepped event (user-interface thread): the next timer tick
// refreshes the display.
void takeSearchStepEvent();

// LVN_ITEMCHANGED of the search list: a row that gains the keyboard focus
// while no command runs becomes the selected device; its type is shown, its
// parameter rows are laid out and its parameters read.
void onSearchListItemChanged(const NMLISTVIEW& change);

// Start-up: the search list tells a right click from a left one, so that a
// right click selects its row without starting a reading.
void watchSearchListRightClicks();

// LVN_GETDISPINFO of the search list: the texts of a row it draws or is
// asked for, from the device list (the list keeps no texts of its own).
void onSearchListDisplayInfo(NMLVDISPINFOA& info);

// NM_CUSTOMDRAW of the search list; the result is the window procedure's.
LRESULT onSearchListCustomDraw(NMLVCUSTOMDRAW& draw);
