#pragma once
// The rows the parameter list (control 1029) shows, as values: each row's
// label and the value of its last reading (empty until a reading filled it)
// - the selected device's rows of its type, and for a device that is none of
// the maker's converters the records of its first telegram after them. The
// parameter list lays them out and fills them; the panels take their presets
// and the copy its rows from here, never from the list view.
//
// Owner: the user-interface thread.

#include <string>
#include <vector>

struct ShownParameter {
    std::string label;  // "Parameter" column
    std::string value;  // "Wert" column
};

std::vector<ShownParameter>& shownParameters();

// The label and the value of a row; "" outside the rows.
const char* shownParameterLabel(int row);
const char* shownParameterValue(int row);
