#pragma once
// The key file of encrypted meters: one line per meter, "secondary
// address;key" or "primary address;key", the key as 32 hex digits. Blank
// lines and lines starting with '#' are skipped. The file must be readable
// by its owner only (no rights for group or others), as the poller's
// password file; on Windows the folder's access rights protect it.
// Messages about a file never show a key.

#include <string>

#include "mbus/core/meter_keys.h"

enum class KeyFileProblem {
    None,
    CannotRead,    // the file cannot be opened
    OpenToOthers,  // group or others have rights on it
    BadLine,       // a line is no address and key (line says which)
};

struct KeyFileResult {
    KeyFileProblem problem = KeyFileProblem::None;
    int line = 0;  // the line of a BadLine, from 1
    bool ok() const { return problem == KeyFileProblem::None; }
};

// Reads the lines into keys (added to what it holds).
KeyFileResult parseKeyText(const std::string& text, MeterKeys& keys);

// Checks the file's rights, then reads it.
KeyFileResult loadKeyFile(const std::string& path, MeterKeys& keys);

// "key file keys.txt: line 3 is no "address;key" with a key of 32 hex
// digits" and the like, for the command-line tool and the poller.
std::string keyFileProblemText(const std::string& path, const KeyFileResult& result);
