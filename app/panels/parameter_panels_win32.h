#pragma once
// The four parameter-change panels: child dialogs of the main window from
// templates 104 (baud rate), 105 (primary address), 106 (temperature offset)
// and 107 (sensor type). At most one is visible; each sends its setting to
// the selected device through the launchers. User-interface thread only.

#include <windows.h>

#include <cstdint>

#include "converters/module_model.h"

// Dialog procedures, given to the creation of each panel.
INT_PTR CALLBACK baudRatePanelProcedure(HWND panel, UINT message, WPARAM wParam, LPARAM lParam);
INT_PTR CALLBACK primaryAddressPanelProcedure(HWND panel, UINT message, WPARAM wParam, LPARAM lParam);
INT_PTR CALLBACK temperatureOffsetPanelProcedure(HWND panel, UINT message, WPARAM wParam, LPARAM lParam);
INT_PTR CALLBACK sensorTypePanelProcedure(HWND panel, UINT message, WPARAM wParam, LPARAM lParam);

// Start-up: creates the four hidden panels from 104..107 in this order as
// children of the main window, keeps them in MainWindow, fills the baud-rate
// panel's list with the six normal rates and the sensor-type panel's list
// with the twelve sensor types in code order.
void createParameterPanels();

// Puts the twelve sensor-type labels into a combo box, in code order.
void fillSensorTypeList(HWND comboBox);

// Hides all four panels.
void hideAllPanels();

// Hides all panels, then opens the given one, preset from the value of the
// parameter-list row that was clicked (the primary-address panel from the
// selected device instead). ParameterPanel::none leaves all panels hidden.
void openPanel(ParameterPanel panel, int row);

// The rate the baud-rate panel sent last; 0 until the first send. Sent again
// when the panel's list has no selection.
std::int32_t& lastSentBaudRate();

// Enter that reached the main window as the dialog manager's IDOK: runs the
// send action of the visible panel that holds the keyboard focus, as its
// button does. Returns false, and does nothing, when no panel has the focus.
bool sendFromFocusedPanel();

// The primary address of the selected device changed: a visible
// primary-address panel shows the new one.
void presetPrimaryAddress(const char* address);
