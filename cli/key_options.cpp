/*
 * Holds the help text of the key options and loads the keys they name, first from the file and
 * then from the command line.
 */
#include "cli/key_options.h"

#include "settings/key_file.h"

const char* const keyOptionsHelp =
    "--key-file FILE takes the AES keys of encrypted meters (security modes 5 and 7) from FILE,\n"
    "one \"SECONDARY;KEY\" or \"PRIMARY;KEY\" line per meter, the key as 32 hex digits; the\n"
    "file must be readable by its owner only (chmod 600). --key HEX gives one key for any\n"
    "device; it shows in the process list of this machine, so prefer --key-file. A key is\n"
    "never printed. A telegram that a key does not open gives \"decryption failed\" and exit\n"
    "code 1; its plain records after the encrypted part are still shown.\n";

bool loadKeyOptions(KeyOptions& options, MeterKeys& keys, std::string& error, std::string& note) {
    if (options.fileGiven) {
        const KeyFileResult result = loadKeyFile(options.file, keys);
        if (!result.ok()) {
            // A later --key error does not undo this step: keys then already holds what the file
            // gave.
            error = keyFileProblemText(options.file, result);
            return false;
        }
    }
    if (options.hexGiven) {
        Aes128Key key;
        const bool good = parseKeyHex(options.hex.data(), static_cast<int>(options.hex.size()), key);
        // The typed key is overwritten before the string is emptied, and before the result is
        // checked, so a malformed key is wiped too. Since hexGiven stays true, the same options
        // cannot be loaded twice.
        for (char& c : options.hex) c = '\0';
        options.hex.clear();
        if (!good) {
            error = "--key needs 32 hex digits";
            return false;
        }
        keys.setAnyDevice(key);
        clearKey(key);
        note = "note: --key shows the key in the process list of this machine; --key-file keeps it out\n";
    }
    return true;
}
