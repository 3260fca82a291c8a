#pragma once
// The rows the parameter list (control 1029) shows, as values: the selected
// device's type, each row's label and the value of its last reading (empty
// until a reading filled it). The parameter list lays them out and fills
// them; the panels take their presets and the copy its rows from here, never
// from the list view.
//
// Owner: the user-interface thread.

#include "converters/module_model.h"

ModuleModel& shownParameters();

// The label and the value of a row; "" outside the rows.
const char* shownParameterLabel(int row);
const char* shownParameterValue(int row);
