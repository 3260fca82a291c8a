#pragma once
// The parameter list (control 1029): shows the rows of the selected device
// and their values after each reading (app/parameter_values.h), and opens a
// parameter panel on a click.

#include <windows.h>
#include <commctrl.h>

#include "mbus/link/bus_command.h"
#include "converters/module_model.h"

// Deletes all rows, hides the panels and inserts the rows of the type with
// empty values. User-interface thread.
void setUpParameterRows(ModuleType type);

// A new reading: the "Wert" column and the values behind it are blanked.
void clearParameterValues();

// A new search: no rows (and no values) until a device is selected.
void clearParameterRows();

// After every "GET_DATA" (the worker's readingFinished event, user-interface
// thread): fills the "Wert" column from the finished command (nothing when
// the device did not answer), writes the reading's status line and hands the
// store to the analysis list.
void fillParameterValues(const BusCommand& command);

// LVN_ITEMCHANGED of the parameter list: a row that gains the keyboard focus
// while no command runs opens its panel (or hides them all).
void onParameterListItemChanged(const NMLISTVIEW& change);

// NM_CLICK of the parameter list: a click into the "Wert" cell of a row
// selects the row as a click on its name does (and so opens its panel).
void onParameterListClick(const NMITEMACTIVATE& click);

// NM_CUSTOMDRAW of the parameter list; the result is the window procedure's.
LRESULT onParameterListCustomDraw(NMLVCUSTOMDRAW& draw);
