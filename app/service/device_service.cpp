/*
 * Serves the context menu of the search list: it looks up the device of the clicked row, grays out
 * what must wait for a running command, and carries out the item the user picks. The two changing
 * actions follow one path: a modal dialog fills a struct on the caller's stack, a service job
 * talks to the bus, and a second callback reports the outcome. Each job gets the secondary address
 * as its own string, so it no longer depends on the row. A changed baud rate needs a second job,
 * because the device must then be looked for with the port reopened at the new rate.
 */
#include "app/service/device_service.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "app/command_launch.h"
#include "app/device_list.h"
#include "app/main_window.h"
#include "app/search_list.h"
#include "app/service/meter_key_dialog.h"
#include "app/service/service_job.h"
#include "app/service/service_texts.h"
#include "mbus/core/baud_rates.h"
#include "mbus/core/fixed_text.h"
#include "mbus/core/secondary_address.h"
#include "mbus/link/address_assignment.h"
#include "mbus/link/bus_engine.h"
#include "app/command_texts.h"
#include "mbus/link/command_catalogue.h"
#include "resources/meter_key_ids.h"
#include "resources/service_ids.h"
#include "settings/port_settings.h"

namespace {

constexpr const char* messageTitle = "Quorvel Message";

// The device of a row of the search list that answers data requests (the
// only ones the menu serves), as its dialogs show it.
struct DeviceOfRow {
    // A copy of the list entry, so the dialogs can go on showing the device without holding a
    // pointer into the list.
    FoundDevice device;
    DeviceRowTexts texts;
};

// Fills `device` and returns true only for a row whose device answers data requests; otherwise
// `device` stays as it was. The menu and the actions in this file call it first, so a row without
// such a device ends them without a message.
bool deviceOfRow(int row, DeviceOfRow& device) {
    const FoundDevice* found = foundDevices().answeringAt(row);
    if (!found) return false;
    device.device = *found;
    device.texts = deviceRowTexts(*found);
    return true;
}

void showError(const char* text) { MessageBoxA(mainWindow().window, text, messageTitle, MB_OK | MB_ICONERROR); }
void showInfo(const char* text) { MessageBoxA(mainWindow().window, text, messageTitle, MB_OK | MB_ICONINFORMATION); }

// ---- Primary address ------------------------------------------------------

struct PrimaryDialog {
    DeviceOfRow device;
    // Lets the search for a duplicate address pass over the device being changed.
    int row;
    // Set just before the dialog ends with IDOK; after any other ending it is still -1 and must
    // not be used.
    int chosen = -1;
};

// Why a typed address is refused; empty when it is taken.
std::string primaryEntryProblem(const char* text, const PrimaryDialog& dialog, int& address) {
    char* end = nullptr;
    const long value = std::strtol(text, &end, 10);
    // `*end` must be the terminating null, so the whole text has to be a number: "12" passes,
    // while "12a" stops at the "a" and is refused. The empty text needs its own test, because
    // there `end` points at the terminating null as well.
    if (text[0] == '\0' || *end != '\0' || value < 0 || value > maxPrimaryAddress)
        return "Bitte eine Primäradresse von 0 bis 250 eingeben.";
    // Written before the two checks below, so `address` can be set although the entry is refused;
    // the caller has to look at the returned text first.
    address = static_cast<int>(value);
    if (dialog.device.device.primaryAddress == address) return "Das Gerät hat diese Primäradresse schon.";
    const DeviceList& devices = foundDevices();
    for (int r = 0; r < devices.size(); ++r) {
        const FoundDevice* other = devices.at(r);
        // Any other row with the same address refuses the entry, whether or not that device
        // answers data requests, since this loop goes over the whole list. With 5 typed and
        // another row at 5, the message names that device by its secondary address.
        if (r == dialog.row || other->primaryAddress != address) continue;
        char message[400];
        // The address on a line of its own: the message field would break
        // the line at one of its hyphens.
        formatText(message, "Die Primäradresse %d hat schon das Gerät\n%s.", address, deviceRowTexts(*other).secondary);
        return message;
    }
    return {};
}

// Shared by both dialogs, which therefore need the same control ids for the device line, the
// current value and the cancel button. `currentLabel` and `current` are joined by a blank, for
// example "Aktuelle Baudrate:" and "2400 Bd".
void setDeviceTexts(HWND dialog, const DeviceOfRow& device, const char* currentLabel, const char* current) {
    char text[320];
    formatText(text, "Gerät: %s", device.texts.secondary);
    SetDlgItemTextA(dialog, IDC_SERVICE_DEVICE, text);
    formatText(text, "%s %s", currentLabel, current);
    SetDlgItemTextA(dialog, IDC_SERVICE_CURRENT, text);
    SetDlgItemTextA(dialog, IDCANCEL, "Abbrechen");
}

INT_PTR CALLBACK primaryDialogProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    // Null until WM_INITDIALOG has stored the pointer. Windows sends some messages, such as
    // WM_SETFONT, before that one, so the pointer may be used only in the cases below.
    auto* dialog = reinterpret_cast<PrimaryDialog*>(GetWindowLongPtrA(window, DWLP_USER));
    switch (message) {
        case WM_INITDIALOG:
            SetWindowLongPtrA(window, DWLP_USER, lParam);
            dialog = reinterpret_cast<PrimaryDialog*>(lParam);
            SetWindowTextA(window, "Primäradresse ändern");
            setDeviceTexts(window, dialog->device, "Aktuelle Primäradresse:", dialog->device.texts.primary);
            SetDlgItemTextA(window, IDC_SERVICE_NEW_LABEL, "Neue Primäradresse (0–250):");
            SetDlgItemTextA(window, IDOK, "Ändern");
            // Three digits are enough for the highest address, 250, and keep what is typed well
            // within the 16 bytes read on OK. Values such as 999 can still be typed and are
            // refused by primaryEntryProblem.
            SendDlgItemMessageA(window, IDC_SERVICE_NEW_ADDRESS, EM_LIMITTEXT, 3, 0);
            return TRUE;
        case WM_COMMAND:
            if (LOWORD(wParam) == IDOK) {
                char text[16];
                GetDlgItemTextA(window, IDC_SERVICE_NEW_ADDRESS, text, sizeof text);
                int address = -1;
                const std::string problem = primaryEntryProblem(text, *dialog, address);
                if (!problem.empty()) {
                    // The dialog stays open with the reason shown, so the user can correct the
                    // entry.
                    SetDlgItemTextA(window, IDC_SERVICE_MESSAGE, problem.c_str());
                    return TRUE;
                }
                dialog->chosen = address;
                EndDialog(window, IDOK);
                return TRUE;
            }
            if (LOWORD(wParam) == IDCANCEL) {
                EndDialog(window, IDCANCEL);
                return TRUE;
            }
            break;
    }
    return FALSE;
}

// ---- Baud rate ------------------------------------------------------------

struct RateDialog {
    DeviceOfRow device;
    // Taken from the rate table just before the dialog ends with IDOK; 0 until then.
    std::int32_t chosen = 0;
};

INT_PTR CALLBACK rateDialogProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    auto* dialog = reinterpret_cast<RateDialog*>(GetWindowLongPtrA(window, DWLP_USER));
    switch (message) {
        case WM_INITDIALOG: {
            SetWindowLongPtrA(window, DWLP_USER, lParam);
            dialog = reinterpret_cast<RateDialog*>(lParam);
            SetWindowTextA(window, "Baudrate ändern");
            char current[32];
            formatText(current, "%d Bd", static_cast<int>(portSettings().baudRate));
            setDeviceTexts(window, dialog->device, "Aktuelle Baudrate:", current);
            SetDlgItemTextA(window, IDC_SERVICE_RATE_LABEL, "Neue Baudrate:");
            SetDlgItemTextA(window, IDOK, "Ändern");
            HWND combo = GetDlgItem(window, IDC_SERVICE_RATE_COMBO);
            // The extended rates are offered only if the port settings allow them. The normal
            // rates have to be the first entries of baudRateTable, because the shorter list is
            // simply its beginning.
            const int count = portSettings().extendedBaudRates ? baudRateCount : normalBaudRateCount;
            for (int i = 0; i < count; ++i) {
                // Entries go in by table order, and OK uses the selected position as an index into
                // baudRateTable. A sorted combo box or a skipped entry would make the dialog
                // return a different rate from the one shown.
                SendMessageA(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(baudRateTable[i].text));
                // Opens on the rate the device talks at now.
                if (baudRateTable[i].rate == portSettings().baudRate)
                    SendMessageA(combo, CB_SETCURSEL, static_cast<WPARAM>(i), 0);
            }
            return TRUE;
        }
        case WM_COMMAND:
            if (LOWORD(wParam) == IDOK) {
                const int position =
                    static_cast<int>(SendDlgItemMessageA(window, IDC_SERVICE_RATE_COMBO, CB_GETCURSEL, 0, 0));
                // CB_GETCURSEL gives CB_ERR, which is -1, when nothing is selected. That is also
                // the state at opening if the current rate is not among the offered ones.
                if (position < 0) {
                    SetDlgItemTextA(window, IDC_SERVICE_MESSAGE, "Bitte eine Baudrate wählen.");
                    return TRUE;
                }
                // The current rate is refused here, so the job is not started for a change that
                // would have no effect.
                if (baudRateTable[position].rate == portSettings().baudRate) {
                    SetDlgItemTextA(window, IDC_SERVICE_MESSAGE, "Das Gerät arbeitet schon mit dieser Baudrate.");
                    return TRUE;
                }
                dialog->chosen = baudRateTable[position].rate;
                EndDialog(window, IDOK);
                return TRUE;
            }
            if (LOWORD(wParam) == IDCANCEL) {
                EndDialog(window, IDCANCEL);
                return TRUE;
            }
            break;
    }
    return FALSE;
}

// The device was switched to `rate`: look for it there with the port at
// that rate, then let the user keep the port there or go back.
void checkAtNewRate(const std::string& secondary, std::int32_t rate) {
    PortSettings& settings = portSettings();
    // Remembered for the message after a failed check. The new rate goes straight to the driver
    // and is not written to the settings here, which is what lets restartPort() return to the old
    // one.
    const std::int32_t oldRate = settings.baudRate;
    // The old handle is closed before the same port is opened again, because Windows opens a COM
    // port for one holder at a time.
    boundPortDriver().close(settings.openPort);
    settings.openPort = boundPortDriver().open(settings.portNumber, rate).port;
    if (!settings.openPort.isOpen()) {
        restartPort();
        showError("Der Port konnte mit der neuen Baudrate nicht geöffnet werden.");
        return;
    }
    // Both callbacks hold this pointer, since the job can outlast this function. It starts as
    // NoAnswer, so a device counts as found only if the check says so.
    auto answer = std::make_shared<RateCheck>(RateCheck::NoAnswer);
    const bool started = startServiceJob(
        [secondary, rate, answer](BusEngine& engine, const BusLine& line) {
            *answer = checkDeviceAtRate(engine, line, secondary.c_str(), rate);
        },
        [secondary, rate, oldRate, answer] {
            if (*answer == RateCheck::PortLost) {
                // A lost port is handled before the other results: without a port the check says
                // nothing about the device, so neither the question nor the "antwortet nicht"
                // message would be right.
                restartPort();
                showPortLost();
                return;
            }
            char text[400];
            if (*answer == RateCheck::Answers) {
                formatText(text, "Das Gerät %s antwortet mit %d Bd.\nDen Port auf %d Bd umstellen?", secondary.c_str(),
                           static_cast<int>(rate), static_cast<int>(rate));
                if (MessageBoxA(mainWindow().window, text, messageTitle, MB_YESNO | MB_ICONQUESTION) == IDYES) {
                    // Returns without restartPort(), which would take the port back to the old
                    // rate the user has just decided to leave.
                    applyDeviceBaudRate(rate);
                    return;
                }
            } else {
                formatText(text, "Das Gerät %s antwortet nicht mit %d Bd. Der Port bleibt bei %d Bd.",
                           secondary.c_str(), static_cast<int>(rate), static_cast<int>(oldRate));
                showError(text);
            }
            // Back to the stored rate.
            restartPort();
        });
    // Without a job the second callback never runs, so the port has to be taken back from the
    // trial rate here.
    if (!started) restartPort();
}

}  // namespace

void readDeviceOfRow(int row) {
    DeviceOfRow device;
    // Checked here too and not just in the menu, because a command may have started while the menu
    // was open.
    if (!deviceOfRow(row, device) || mainWindow().commandRunning) return;
    // The same road as a click: the row gains the focus, and the search
    // list's handler selects the device and reads it. A row that has the
    // focus already is selected again the same way.
    HWND list = mainWindow().searchList;
    LVITEMA item{};
    // Only the states named in the mask are touched. The first message clears both and the second
    // sets them, because a list view reports a change only when a state really differs; setting
    // them on a row that already has them would start no reading.
    item.stateMask = LVIS_FOCUSED | LVIS_SELECTED;
    item.state = 0;
    SendMessageA(list, LVM_SETITEMSTATE, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&item));
    item.state = LVIS_FOCUSED | LVIS_SELECTED;
    SendMessageA(list, LVM_SETITEMSTATE, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&item));
}

void changePrimaryAddressOfRow(int row) {
    MainWindow& ui = mainWindow();
    PrimaryDialog dialog;
    dialog.row = row;
    // The dialog is not opened while a command runs, nor for a row that has no answering device.
    // This call also fills the texts the dialog shows.
    if (!deviceOfRow(row, dialog.device) || ui.commandRunning) return;
    // DialogBoxParamA returns only after the dialog has ended, so a pointer to the local struct
    // stays valid for as long as the dialog procedure uses it.
    if (DialogBoxParamA(ui.instance, MAKEINTRESOURCEA(IDD_SERVICE_PRIMARY), ui.window, primaryDialogProcedure,
                        reinterpret_cast<LPARAM>(&dialog)) != IDOK)
        return;
    // The job finds the device by its secondary address, which stays the same while the primary
    // address changes. Copied as a string because the callbacks can run after `dialog` is gone.
    const std::string secondary = dialog.device.texts.secondary;
    const int address = dialog.chosen;
    // Written by the first callback and read by the second; shared ownership keeps it alive until
    // both are done.
    auto result = std::make_shared<AssignResult>();
    startServiceJob(
        [secondary, address, result](BusEngine& engine, const BusLine& line) {
            *result = setAndVerifyPrimaryAddress(engine, line, secondary.c_str(), address);
        },
        [secondary, address, result] {
            char text[400];
            switch (result->outcome) {
                case AssignOutcome::Verified:
                    // The list is brought up to date only after the device was verified at its new
                    // address, so a failed change leaves the old address on display.
                    updateSearchListAddress(secondary.c_str(), address);
                    formatText(text, "Das Gerät %s hat jetzt die Primäradresse %d und antwortet dort.",
                               secondary.c_str(), address);
                    showInfo(text);
                    return;
                case AssignOutcome::PortLost:
                    showPortLost();
                    return;
                case AssignOutcome::OtherDeviceAnswered:
                    // Another device answering at the address is reported by name, as the change
                    // itself may have worked and only its check was not possible.
                    formatText(text, "Die Primäradresse konnte nicht geprüft werden: unter %d antwortet das Gerät %s.",
                               address, result->answeredBy);
                    break;
                default:
                    formatText(text, "Die Primäradresse konnte nicht gesetzt werden: %s.",
                               assignOutcomeText(result->outcome));
                    break;
            }
            showError(text);
        });
}

void changeBaudRateOfRow(int row) {
    MainWindow& ui = mainWindow();
    RateDialog dialog;
    if (!deviceOfRow(row, dialog.device) || ui.commandRunning) return;
    if (DialogBoxParamA(ui.instance, MAKEINTRESOURCEA(IDD_SERVICE_BAUDRATE), ui.window, rateDialogProcedure,
                        reinterpret_cast<LPARAM>(&dialog)) != IDOK)
        return;
    const std::string secondary = dialog.device.texts.secondary;
    const std::int32_t rate = dialog.chosen;
    // None counts as a failure below, so a job that brings no response is never taken for a
    // successful change.
    auto response = std::make_shared<CommandResponse>(CommandResponse::None);
    auto portLost = std::make_shared<bool>(false);
    startServiceJob(
        [secondary, rate, response, portLost](BusEngine& engine, const BusLine& line) {
            // The command lives only as long as this callback, which is why its response and the
            // lost-port flag are copied into the shared values after the run.
            auto command = std::make_unique<BusCommand>();
            resetBusCommand(*command);
            putOnLine(*command, line);
            copyText(command->secondaryAddress, secondary.c_str());
            command->kind = CommandKind::SetBaudRate;
            command->parameter = rate;
            engine.run(*command);
            *response = command->response;
            *portLost = command->portLost;
        },
        [secondary, rate, response, portLost] {
            // Tested before the response, so that a lost port gets its own message and is not
            // reported as a device that refused the command.
            if (*portLost) {
                showPortLost();
                return;
            }
            if (*response != CommandResponse::Ok) {
                showError(windowFailureText(CommandKind::SetBaudRate));
                return;
            }
            // Ok ends only the first half: the device confirmed the command, and whether it can be
            // reached at the new rate is still to be checked. That starts a second job from the
            // end of this one.
            checkAtNewRate(secondary, rate);
        });
}

// Needs no bus, so unlike the changing actions it works while a command is running.
void copySecondaryAddressOfRow(int row) {
    DeviceOfRow device;
    if (!deviceOfRow(row, device)) return;
    HWND owner = mainWindow().window;
    if (!OpenClipboard(owner)) return;
    // Makes the main window the clipboard's owner. Without this step SetClipboardData would not be
    // allowed to place the text.
    EmptyClipboard();
    // CF_TEXT data ends with a null, so that byte is counted and copied too: a text of 16
    // characters takes 17 bytes.
    const std::size_t length = std::strlen(device.texts.secondary) + 1;
    // The clipboard requires movable memory, which has to be locked for the copying and unlocked
    // before it is handed over.
    if (HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, length)) {
        if (void* bytes = GlobalLock(memory)) {
            std::memcpy(bytes, device.texts.secondary, length);
            GlobalUnlock(memory);
            // On success the system owns the memory and it must not be freed here; only after a
            // failure does it still belong to this function.
            if (!SetClipboardData(CF_TEXT, memory)) GlobalFree(memory);
        } else {
            GlobalFree(memory);
        }
    }
    CloseClipboard();
}

// Closing the menu without a choice gives 0, which matches no case. The row is passed on as a
// number and each action looks up its device again.
void runSearchContextCommand(int command, int row) {
    switch (command) {
        case IDM_DEVICE_READ:
            readDeviceOfRow(row);
            break;
        case IDM_DEVICE_PRIMARY:
            changePrimaryAddressOfRow(row);
            break;
        case IDM_DEVICE_BAUDRATE:
            changeBaudRateOfRow(row);
            break;
        case IDM_DEVICE_COPY:
            copySecondaryAddressOfRow(row);
            break;
        case IDM_DEVICE_KEY_ENTER:
            enterKeyOfRow(row);
            break;
        case IDM_DEVICE_KEY_REMOVE:
            removeKeyOfRow(row);
            break;
    }
}

void showSearchContextMenu(const NMITEMACTIVATE& click) {
    DeviceOfRow device;
    if (!deviceOfRow(click.iItem, device)) return;
    MainWindow& ui = mainWindow();
    // The items that use the bus are grayed while a command runs; copying the address is not among
    // them.
    const UINT busItem = MF_STRING | (ui.commandRunning ? MF_GRAYED : 0);
    HMENU menu = CreatePopupMenu();
    AppendMenuA(menu, busItem, IDM_DEVICE_READ, "&Auslesen");
    AppendMenuA(menu, busItem, IDM_DEVICE_PRIMARY, "&Primäradresse ändern…");
    AppendMenuA(menu, busItem, IDM_DEVICE_BAUDRATE, "&Baudrate ändern…");
    AppendMenuA(menu, MF_SEPARATOR, 0, nullptr);
    AppendMenuA(menu, MF_STRING, IDM_DEVICE_COPY, "Sekundäradresse &kopieren");
    // The keys of encrypted meters change only while no command reads them.
    AppendMenuA(menu, MF_SEPARATOR, 0, nullptr);
    AppendMenuA(menu, busItem, IDM_DEVICE_KEY_ENTER, "Schlüssel &eingeben…");
    // Removing a key needs both an idle bus and a key stored for this device. Without a key the
    // item stays visible but gray.
    AppendMenuA(menu, ui.commandRunning || !hasWindowKey(device.texts.secondary) ? MF_STRING | MF_GRAYED : MF_STRING,
                IDM_DEVICE_KEY_REMOVE, "Schlüssel en&tfernen");
    // The click position is relative to the list, while TrackPopupMenu expects screen coordinates.
    POINT point = click.ptAction;
    ClientToScreen(ui.searchList, &point);
    // TPM_RETURNCMD makes the call return the chosen id instead of posting WM_COMMAND, so the
    // command can be run together with the row it was opened on.
    const int command = static_cast<int>(
        TrackPopupMenu(menu, TPM_RETURNCMD | TPM_RIGHTBUTTON, point.x, point.y, 0, ui.window, nullptr));
    // A popup menu that belongs to no window is not freed by Windows. It is destroyed before the
    // command runs, as that may open a dialog and take a long time.
    DestroyMenu(menu);
    runSearchContextCommand(command, click.iItem);
}
