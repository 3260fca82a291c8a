#pragma once
// The words of a data header that carries no records.

#include <string>

#include "mbus/decode/data_header.h"

// What an answer without records says instead ("application error 8:
// application too busy for handling readout request", "alarm status 3",
// "encrypted, no key"); empty for an answer with records.
std::string dataHeaderResult(const DataHeader& header);
