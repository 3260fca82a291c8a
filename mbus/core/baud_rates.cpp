/*
 * Joins the table's rate texts into one fixed buffer, returned by value.
 */
#include "mbus/core/baud_rates.h"

#include <cstring>

#include "mbus/core/fixed_text.h"

BaudRateListText baudRateListText(const char* lastSeparator) {
    // Zeroed because strncat needs a terminated string to append to.
    BaudRateListText list{};
    for (int position = 0; position < baudRateCount; ++position) {
        if (position > 0) {
            const char* separator = position == baudRateCount - 1 ? lastSeparator : ", ";
            // The 1 leaves room for strncat's NUL.
            std::strncat(list.text, separator, sizeof list.text - std::strlen(list.text) - 1);
        }
        std::strncat(list.text, baudRateTable[position].text, sizeof list.text - std::strlen(list.text) - 1);
    }
    return list;
}
