/*
 * Scans linearly and returns a pointer into the caller's table; first match wins.
 */
#include "mbus/link/command_text_table.h"

const CommandTextRow* findCommandTexts(std::span<const CommandTextRow> table, CommandKind kind) {
    for (const CommandTextRow& row : table)
        if (row.kind == kind) return &row;
    return nullptr;
}
