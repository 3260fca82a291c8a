#pragma once
// The Win32 side of the port and baud-rate settings: a combo box as a
// baud-rate list, edit 1025 as the status line, menu item 110 as the check
// mark, and the binding of all of them (with the port selection window) to
// the settings logic.

#include <windows.h>

#include "settings/port_settings.h"

// A combo box seen as a baud-rate list. Holds only the window handle, so it
// can be made on the spot for any combo (main window or baud-rate panel).
class ComboBaudRateList : public BaudRateList {
public:
    explicit ComboBaudRateList(HWND combo) : combo_(combo) {}
    int count() const override;
    void append(const char* text) override;
    void deleteAt(int position) override;
    void select(int position) override;
    int selected() const override;

private:
    HWND combo_;
};

// Binds the settings logic to the main window's controls. driver may be null
// (the system's serial driver); tests pass one that attaches the simulated
// bus.
void bindMainWindowSettings(PortDriver* driver);
