#pragma once
// The AES keys of encrypted meters that the window knows, one per secondary
// address, kept in "Quorvel-keys.dat" beside Quorvel.ini. The file holds the
// "address;key" lines protected with the Windows data protection API for
// the current user (CryptProtectData): another user, or the file copied to
// another machine, cannot read it. No key is written anywhere in the clear.
//
// Threads: the user-interface thread owns the keys and changes them only
// while no command runs; the engine reads them on the worker during a
// reading (handed over once by loadWindowMeterKeys).

#include <string>

#include "mbus/core/meter_keys.h"
#include "mbus/decode/telegram_decryption.h"

struct TelegramStore;

MeterKeys& windowMeterKeys();

// Reads Quorvel-keys.dat (a missing or unreadable file: no keys) and hands
// the keys and the platform's cipher to the engine.
void loadWindowMeterKeys();

// Writes the keys to Quorvel-keys.dat; false when that failed.
bool saveWindowMeterKeys();

// The path of Quorvel-keys.dat beside Quorvel.ini.
std::string windowKeyFilePath();

// What a reading says about its decryption for the status lines: "
// entschlüsselt (Modus 5)", "  Entschlüsselung fehlgeschlagen", "
// verschlüsselt, kein Schlüssel"; empty for a reading of a plain meter.
std::string decryptionStatusText(const TelegramStore& store);
