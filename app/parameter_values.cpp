#include "app/parameter_values.h"

ModuleModel& shownParameters() {
    // Static storage: a model of the rows is too big for the stack at every
    // reading, and only the user-interface thread uses it.
    static ModuleModel model{};
    return model;
}

const char* shownParameterLabel(int row) {
    const ModuleModel& model = shownParameters();
    return row >= 0 && row < model.rowCount ? model.rows[row].label : "";
}

const char* shownParameterValue(int row) {
    const ModuleModel& model = shownParameters();
    return row >= 0 && row < model.rowCount ? model.rows[row].value : "";
}
