#pragma once
// Ids of the meter key dialog ("Schlüssel eingeben") and of the search
// list's key items. Plain #defines, read by windres and the C++ compiler
// alike.

#define IDD_METER_KEY 1390
#define IDC_METER_KEY_DEVICE 1391   // static: the device's secondary address
#define IDC_METER_KEY_STATE 1392    // static: whether a key is kept for it
#define IDC_METER_KEY_LABEL 1393    // static "Schlüssel (32 Hex-Ziffern):"
#define IDC_METER_KEY_EDIT 1394     // edit; shows dots, not the key
#define IDC_METER_KEY_MESSAGE 1395  // static: why an entry is refused

// Items of the search list's context menu.
#define IDM_DEVICE_KEY_ENTER 1396   // "Schlüssel eingeben…"
#define IDM_DEVICE_KEY_REMOVE 1397  // "Schlüssel entfernen"
