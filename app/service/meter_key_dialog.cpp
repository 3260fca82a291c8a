/*
 * Lets the user enter or remove the AES key of a device in the search list. Both actions first
 * copy the row's address, then change the window's key store in memory, and then write the store
 * to its file. A failed write is reported but does not undo the change in memory. Both do nothing
 * while a command runs or when the row has no answering device.
 */
#include "app/service/meter_key_dialog.h"

#include <windows.h>
#include <commctrl.h>

#include <cstring>

#include "app/device_list.h"
#include "app/main_window.h"
#include "app/service/meter_key_store.h"
#include "mbus/core/fixed_text.h"
#include "mbus/core/meter_keys.h"
#include "resources/meter_key_ids.h"

namespace {

constexpr const char* messageTitle = "Quorvel Message";

// Copies of the row's address text and parsed address, so the dialog does not depend on the search
// list while it is open.
struct KeyDialog {
    char secondary[256];
    SecondaryAddress address;
};

// The device of a row that the search found (a device without data has no
// whole address to hold a key for).
bool addressOfRow(int row, KeyDialog& dialog) {
    const FoundDevice* device = foundDevices().answeringAt(row);
    if (!device) return false;
    copyText(dialog.secondary, device->addressText);
    dialog.address = device->address;
    return true;
}

INT_PTR CALLBACK keyDialogProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    // Null until WM_INITDIALOG stores the pointer, since earlier messages also arrive here. It
    // points to a local of enterKeyOfRow, which stays valid because the dialog is modal.
    auto* dialog = reinterpret_cast<KeyDialog*>(GetWindowLongPtrA(window, DWLP_USER));
    switch (message) {
        case WM_INITDIALOG: {
            SetWindowLongPtrA(window, DWLP_USER, lParam);
            dialog = reinterpret_cast<KeyDialog*>(lParam);
            SetWindowTextA(window, "Schlüssel eingeben");
            char text[320];
            formatText(text, "Gerät: %s", dialog->secondary);
            SetDlgItemTextA(window, IDC_METER_KEY_DEVICE, text);
            SetDlgItemTextA(window, IDC_METER_KEY_STATE,
                            windowMeterKeys().find(&dialog->address, -1) ? "Ein Schlüssel ist gespeichert."
                                                                         : "Kein Schlüssel gespeichert.");
            SetDlgItemTextA(window, IDC_METER_KEY_LABEL, "AES-Schlüssel (32 Hex-Ziffern):");
            SetDlgItemTextA(window, IDOK, "Speichern");
            SetDlgItemTextA(window, IDCANCEL, "Abbrechen");
            // Room for 32 digits with a blank between each pair of neighbours (32 + 31 = 63). The
            // 80-byte buffer that reads the entry back holds these 64 characters and the
            // terminator.
            SendDlgItemMessageA(window, IDC_METER_KEY_EDIT, EM_LIMITTEXT, 64, 0);
            return TRUE;
        }
        case WM_COMMAND:
            if (LOWORD(wParam) == IDOK) {
                char text[80] = {};
                GetDlgItemTextA(window, IDC_METER_KEY_EDIT, text, sizeof text);
                Aes128Key key;
                const std::string problem = keyEntryProblem(text, key);
                // Wiped before the result is looked at, so the refused and the accepted path both
                // clear the typed text. SecureZeroMemory is used because a plain memset on a
                // buffer no longer read may be optimised away.
                SecureZeroMemory(text, sizeof text);
                if (!problem.empty()) {
                    SetDlgItemTextA(window, IDC_METER_KEY_MESSAGE, problem.c_str());
                    SetFocus(GetDlgItem(window, IDC_METER_KEY_EDIT));
                    return TRUE;
                }
                // The key enters the store before the file is written, so it works for this
                // session even if saving fails. The local copy is cleared as soon as the store has
                // it.
                windowMeterKeys().addSecondary(dialog->address, key);
                clearKey(key);
                SetDlgItemTextA(window, IDC_METER_KEY_EDIT, "");
                if (!saveWindowMeterKeys())
                    MessageBoxA(window,
                                "Der Schlüssel gilt bis zum Beenden, konnte aber nicht in Quorvel-keys.dat "
                                "gespeichert werden.",
                                messageTitle, MB_OK | MB_ICONERROR);
                EndDialog(window, IDOK);
                return TRUE;
            }
            if (LOWORD(wParam) == IDCANCEL) {
                SetDlgItemTextA(window, IDC_METER_KEY_EDIT, "");
                EndDialog(window, IDCANCEL);
                return TRUE;
            }
            break;
    }
    return FALSE;
}

}  // namespace

// Blanks are skipped before the length test: eight groups of four digits with seven blanks (39
// characters) count as 32, and trailing blanks do no harm. A 33rd other character ends the loop,
// so digits is never overrun. Which characters are valid is left to parseKeyHex.
std::string keyEntryProblem(const char* text, Aes128Key& key) {
    char digits[40];
    int count = 0;
    bool tooLong = false;
    for (const char* c = text; c && *c; ++c) {
        if (*c == ' ') continue;
        if (count == 32) {
            tooLong = true;
            break;
        }
        digits[count++] = *c;
    }
    const bool good = !tooLong && parseKeyHex(digits, count, key);
    SecureZeroMemory(digits, sizeof digits);
    return good ? "" : "Bitte genau 32 Hex-Ziffern (0-9, A-F) eingeben.";
}

bool hasWindowKey(const char* secondaryAddress) {
    SecondaryAddress address;
    // The lookup runs only after the text has parsed; an unreadable address counts as having no
    // key.
    return parseSecondaryAddress(secondaryAddress, address) && windowMeterKeys().find(&address, -1) != nullptr;
}

void enterKeyOfRow(int row) {
    KeyDialog dialog{};
    if (mainWindow().commandRunning || !addressOfRow(row, dialog)) return;
    DialogBoxParamA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(IDD_METER_KEY), mainWindow().window, keyDialogProcedure,
                    reinterpret_cast<LPARAM>(&dialog));
}

void removeKeyOfRow(int row) {
    KeyDialog dialog{};
    if (mainWindow().commandRunning || !addressOfRow(row, dialog)) return;
    char question[320];
    formatText(question, "Den Schlüssel des Geräts\n%s\nentfernen?", dialog.secondary);
    if (MessageBoxA(mainWindow().window, question, messageTitle, MB_YESNO | MB_ICONQUESTION) != IDYES) return;
    // The file is rewritten only when the store reports a removal.
    if (!windowMeterKeys().removeSecondary(dialog.address)) return;
    if (!saveWindowMeterKeys())
        MessageBoxA(mainWindow().window, "Quorvel-keys.dat konnte nicht geschrieben werden.", messageTitle,
                    MB_OK | MB_ICONERROR);
}
