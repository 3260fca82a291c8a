#pragma once
// The line check's report and verdict lines in German, as the window shows
// and saves them (CP1252 at run time, like every text of the program).

#include <cstdint>
#include <string>
#include <vector>

#include "mbus/link/line_check.h"

struct LineCheckText {
    std::vector<std::string> report;    // the line, then each device
    std::vector<std::string> verdicts;  // one line per likely cause; never empty
};

// baudRate and rounds are those the check ran with (the report names them).
LineCheckText lineCheckText(const LineCheck& check, std::int32_t baudRate, int rounds);
