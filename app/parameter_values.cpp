/*
 * Keeps the one list of shown rows and reads it with a bounds check, so a row number outside it
 * yields empty text.
 */
#include "app/parameter_values.h"

std::vector<ShownParameter>& shownParameters() {
    static std::vector<ShownParameter> rows;
    return rows;
}

namespace {

const ShownParameter* rowAt(int row) {
    const std::vector<ShownParameter>& rows = shownParameters();
    // The pointer, and the text taken from it, lasts only until the rows are changed.
    return row >= 0 && row < static_cast<int>(rows.size()) ? &rows[static_cast<std::size_t>(row)] : nullptr;
}

}  // namespace

const char* shownParameterLabel(int row) {
    const ShownParameter* shown = rowAt(row);
    return shown ? shown->label.c_str() : "";
}

const char* shownParameterValue(int row) {
    const ShownParameter* shown = rowAt(row);
    return shown ? shown->value.c_str() : "";
}
