#pragma once
// "Schlüssel eingeben…" and "Schlüssel entfernen" on a row of the search
// list: the AES key of an encrypted meter, typed as 32 hex digits into an
// entry that shows dots, kept with the window's keys (meter_key_store.h).
// User-interface thread only, while no command runs.

#include <string>

#include "mbus/core/aes_cipher.h"

// Why a typed key is refused ("" when it is taken into key): 32 hex digits,
// blanks between them allowed.
std::string keyEntryProblem(const char* text, Aes128Key& key);

// Whether the window keeps a key for the device of this secondary address text.
bool hasWindowKey(const char* secondaryAddress);

// The dialog for the device of row `row` of the search list.
void enterKeyOfRow(int row);
// Forgets the key of that device (after asking).
void removeKeyOfRow(int row);
