/*
 * Keeps the one process-wide set of meter keys and moves it between memory and a file sealed with
 * the Windows data protection API. Loading empties the set, hands it to the engine together with
 * the cipher, then fills it if the file can be opened, unsealed and parsed. Saving turns the set
 * back into text lines, seals them and swaps the file. Both directions take the path from the same
 * function.
 */
#include "app/service/meter_key_store.h"

// windows.h first: dpapi.h needs its types.
#include <windows.h>
#include <dpapi.h>

#include <cstdio>
#include <string>
#include <vector>

#include "app/command_launch.h"
#include "crypto/platform_cipher.h"
#include "mbus/link/bus_engine.h"
#include "settings/ini_file.h"
#include "settings/key_file.h"

namespace {

constexpr char keyFileName[] = "Quorvel-keys.dat";
constexpr wchar_t protectionDescription[] = L"Quorvel meter keys";

// SecureZeroMemory is not optimised away as a plain memset may be. It must run before clear(),
// which sets the size to 0.
void wipe(std::string& text) {
    SecureZeroMemory(text.data(), text.size());
    text.clear();
}

}  // namespace

MeterKeys& windowMeterKeys() {
    static MeterKeys keys;
    return keys;
}

// Keeps all up to the last slash or backslash: "C:\M\Quorvel.ini" gives "C:\M\Quorvel-keys.dat".
// Without a separator the bare file name remains, relative to the current directory.
std::string windowKeyFilePath() {
    char path[settingsPathCapacity];
    settingsFilePath(path);
    std::string text = path;
    const std::size_t slash = text.find_last_of("\\/");
    return (slash == std::string::npos ? std::string() : text.substr(0, slash + 1)) + keyFileName;
}

void loadWindowMeterKeys() {
    MeterKeys& keys = windowMeterKeys();
    // Emptied first, so every early return below leaves no keys from an earlier load.
    keys = MeterKeys();
    appEngine().setDecryption(&keys, &platformCipher());
    std::FILE* file = std::fopen(windowKeyFilePath().c_str(), "rb");
    if (!file) return;
    std::vector<char> sealed;
    char chunk[4096];
    // Stops once 1 MiB (256 full chunks) is held; the chunk read after that is dropped.
    for (std::size_t n; (n = std::fread(chunk, 1, sizeof chunk, file)) > 0 && sealed.size() < (1u << 20);)
        sealed.insert(sealed.end(), chunk, chunk + n);
    std::fclose(file);
    DATA_BLOB in{static_cast<DWORD>(sealed.size()), reinterpret_cast<BYTE*>(sealed.data())};
    DATA_BLOB out{};
    if (!CryptUnprotectData(&in, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out)) return;
    std::string text(reinterpret_cast<const char*>(out.pbData), out.cbData);
    SecureZeroMemory(out.pbData, out.cbData);
    LocalFree(out.pbData);
    // Parsed into a separate object, so text with an error leaves the set empty and not half
    // filled.
    MeterKeys read;
    if (parseKeyText(text, read).ok()) keys = read;
    wipe(text);
}

bool saveWindowMeterKeys() {
    std::string text;
    for (const MeterKeyEntry& entry : windowMeterKeys().entries()) {
        // Entries not held by secondary address are left out of the file and so are gone after the
        // next load.
        if (!entry.bySecondary) continue;
        text += secondaryAddressText(entry.secondary).text;
        text += ';';
        static const char digits[] = "0123456789ABCDEF";
        for (std::uint8_t b : entry.key.bytes) {
            // High half first: 0x3F becomes "3F".
            text += digits[b >> 4];
            text += digits[b & 0x0F];
        }
        text += '\n';
    }
    DATA_BLOB in{static_cast<DWORD>(text.size()), reinterpret_cast<BYTE*>(text.data())};
    DATA_BLOB out{};
    const BOOL sealed =
        CryptProtectData(&in, protectionDescription, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out);
    wipe(text);
    if (!sealed) return false;
    // A new file first, then in place of the old one: a failed write leaves
    // the keys kept before.
    const std::string path = windowKeyFilePath();
    const std::string fresh = path + ".new";
    bool written = false;
    if (std::FILE* file = std::fopen(fresh.c_str(), "wb")) {
        written = std::fwrite(out.pbData, 1, out.cbData, file) == out.cbData;
        // fclose writes out what is still buffered, so its failure counts too; it stands first so
        // that a short write still closes the file.
        written = std::fclose(file) == 0 && written;
    }
    LocalFree(out.pbData);
    if (written) written = MoveFileExA(fresh.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING) != 0;
    if (!written) DeleteFileA(fresh.c_str());
    return written;
}

std::string decryptionStatusText(const TelegramStore& store) {
    // Tested first: a store with both an undecrypted and a decrypted telegram reports the
    // undecrypted one.
    if (store.undecryptedTelegram != 0)
        return store.undecryptedHadKey ? "  Entschlüsselung fehlgeschlagen" : "  verschlüsselt, kein Schlüssel";
    if (store.decryptedMode != 0) return "  entschlüsselt (Modus " + std::to_string(store.decryptedMode) + ")";
    return "";
}
