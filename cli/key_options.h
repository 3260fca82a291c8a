#pragma once
// --key-file FILE and --key HEX of `decode` and `read`: the AES keys of
// encrypted meters. The key file holds "secondary address;key" or
// "primary;key" lines and must be readable by its owner only; --key gives
// one key for any device and shows in the process list, so the key file is
// the better way. No key is ever printed.

#include <string>

#include "mbus/core/meter_keys.h"

struct KeyOptions {
    std::string file;
    bool fileGiven = false;
    std::string hex;
    bool hexGiven = false;
};

// The help paragraph of both options.
extern const char* const keyOptionsHelp;

// Fills keys from the options; false with the message for a usage error
// (exit code 2). note is set to the process-list note when --key was given.
bool loadKeyOptions(KeyOptions& options, MeterKeys& keys, std::string& error, std::string& note);
