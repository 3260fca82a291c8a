/*
 * Builds one CSV line, converting each cell to UTF-8 before deciding whether it needs quotes.
 */
#include "export/csv_line.h"

#include "export/utf8_text.h"

std::string csvLine(const std::vector<std::string>& cp1252Cells, char separator) {
    // find_first_of reads this set as a C string, so it needs the closing '\0' and a separator
    // other than '\0'.
    const char special[] = {separator, '"', '\r', '\n', '\0'};
    std::string line;
    for (std::size_t i = 0; i < cp1252Cells.size(); ++i) {
        if (i) line += separator;
        const std::string cell = cp1252ToUtf8(cp1252Cells[i]);
        if (cell.find_first_of(special) == std::string::npos) {
            line += cell;
            continue;
        }
        line += '"';
        for (char c : cell) {
            if (c == '"') line += '"';
            line += c;
        }
        line += '"';
    }
    return line + "\n";
}
