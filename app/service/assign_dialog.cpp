/*
 * Runs the modal dialog that plans new primary addresses for the devices found and has the worker
 * assign them. The rows are filled from the device list and given a first proposal; the engineer
 * can propose again or edit single rows, and each change has the plan checked anew. Starting the
 * run hands the same rows to the worker, which reports row by row, and the end callback updates
 * the search list and sums up. The `running` flag ties this together: while it is set, the buttons
 * do nothing and the dialog stays open, since the worker is using its rows.
 */
#include "app/service/assign_dialog.h"

#include <commctrl.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "app/command_launch.h"
#include "app/device_list.h"
#include "app/main_window.h"
#include "app/search_list.h"
#include "app/service/device_service.h"
#include "app/service/service_job.h"
#include "app/service/service_texts.h"
#include "export/german_count.h"
#include "mbus/core/fixed_text.h"
#include "mbus/link/address_assignment.h"
#include "resources/service_ids.h"

namespace {

// These are the list's column indexes; initialise inserts the columns in the same order.
enum Column { columnDevice, columnCurrent, columnNew, columnResult };

// State of one open dialog. Row i of the list control shows rows[i], so the two must keep the same
// order and length.
struct AssignDialog {
    HWND window = nullptr;
    HWND list = nullptr;
    // Written by the worker while a run goes on (each row's result once,
    // before its progress message), read here after that message.
    std::vector<AssignmentRow> rows;
    // Set once a job has really started and cleared by its end callback. After DialogBoxParamA has
    // returned it also decides whether the object may be freed.
    bool running = false;
};

// Set at WM_INITDIALOG and cleared on closing; it keeps a second dialog from opening.
AssignDialog* openDialog = nullptr;

std::string addressCell(std::int32_t address) { return address == unknownAddress ? "" : std::to_string(address); }

// Rewrites the three cells that can change; the device column is filled once in initialise. During
// a run it is called for a row after that row's progress message.
void showRow(AssignDialog& d, int i) {
    const AssignmentRow& row = d.rows[static_cast<std::size_t>(i)];
    listSetCellText(d.list, i, columnCurrent, addressCell(row.currentAddress).c_str());
    listSetCellText(d.list, i, columnNew, row.keep ? "behält" : addressCell(row.newAddress).c_str());
    std::string result = assignOutcomeText(row.result.outcome);
    if (row.result.outcome == AssignOutcome::OtherDeviceAnswered)
        result += std::string(" (") + row.result.answeredBy + ")";
    listSetCellText(d.list, i, columnResult, result.c_str());
}

void showAllRows(AssignDialog& d) {
    for (int i = 0; i < static_cast<int>(d.rows.size()); ++i) showRow(d, i);
}

// problem.first and problem.second are positions in the rows. The second is used only for a shared
// address, where two devices are named.
std::string problemText(const AssignDialog& d, const PlanProblem& problem) {
    const char* first = d.rows[static_cast<std::size_t>(problem.first)].secondaryAddress;
    char text[400];
    switch (problem.kind) {
        case PlanProblemKind::SharedAddress:
            formatText(text, "Konflikt: %s und %s bekämen beide die Primäradresse %d.", first,
                       d.rows[static_cast<std::size_t>(problem.second)].secondaryAddress,
                       static_cast<int>(problem.address));
            break;
        case PlanProblemKind::OutOfRange:
            formatText(text, "%s: keine Primäradresse von 0 bis 250.", first);
            break;
        case PlanProblemKind::SameDevice:
            formatText(text, "%s steht zweimal in der Liste.", first);
            break;
    }
    return text;
}

// Adds 1 for each row that is to get an address other than its present one. Three rows, one kept,
// one 5 to 5 and one 5 to 7, give 1.
int devicesToChange(const AssignDialog& d) {
    int count = 0;
    for (const AssignmentRow& row : d.rows) count += !row.keep && row.newAddress != row.currentAddress;
    return count;
}

// The conflicts of the plan as it stands, or what "Vergeben" will do.
// Returns true when the plan has none.
bool showPlanState(AssignDialog& d) {
    const std::vector<PlanProblem> problems = checkPlan(d.rows);
    std::string text;
    for (const PlanProblem& problem : problems) text += problemText(d, problem) + "\r\n";
    if (d.rows.empty()) {
        text = "Keine Geräte: bitte zuerst die Suche starten.";
    } else if (problems.empty()) {
        text = "Keine Konflikte. \"Vergeben\" stellt " + devicesText(devicesToChange(d)) + " um.";
    }
    SetDlgItemTextA(d.window, IDC_ASSIGN_MESSAGES, text.c_str());
    // An empty list has no conflicts either, but it counts as not ready, so runPlan stops there
    // too.
    return problems.empty() && !d.rows.empty();
}

// The search starts before the first row (-1); the result is -1 when nothing is selected.
int selectedRow(const AssignDialog& d) {
    return static_cast<int>(SendMessageA(d.list, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED));
}

// The close button is in the list as well, so the dialog offers no way out while the worker uses
// its rows.
void setControlsEnabled(AssignDialog& d, bool enabled) {
    for (int id : {IDC_ASSIGN_PROPOSE, IDC_ASSIGN_TAKE, IDC_ASSIGN_RUN, IDCANCEL, IDC_ASSIGN_FROM, IDC_ASSIGN_NEW})
        EnableWindow(GetDlgItem(d.window, id), enabled ? TRUE : FALSE);
}

void selectionChanged(AssignDialog& d);

void propose(AssignDialog& d) {
    char text[16];
    GetDlgItemTextA(d.window, IDC_ASSIGN_FROM, text, sizeof text);
    char* end = nullptr;
    const long from = std::strtol(text, &end, 10);
    // The whole text must be a number: "12a" stops at the "a", and a lone blank leaves `end` at
    // the start, so both are refused.
    if (text[0] == '\0' || *end != '\0' || from < 0 || from > maxPrimaryAddress) {
        SetDlgItemTextA(d.window, IDC_ASSIGN_MESSAGES, "Bitte eine Startadresse von 0 bis 250 eingeben.");
        return;
    }
    // Results of an earlier run belong to the old plan and would mislead beside new addresses.
    for (AssignmentRow& row : d.rows) row.result = AssignResult{};
    proposeAddresses(d.rows, static_cast<std::int32_t>(from));
    showAllRows(d);
    showPlanState(d);
    // The selected row may have a new address now, so the entry field is brought into line with
    // it.
    selectionChanged(d);
}

// "Übernehmen": the new address of the selected device; empty: it keeps its own.
void takeEntry(AssignDialog& d) {
    const int i = selectedRow(d);
    if (i < 0) {
        SetDlgItemTextA(d.window, IDC_ASSIGN_MESSAGES, "Bitte zuerst ein Gerät in der Liste wählen.");
        return;
    }
    char text[16];
    GetDlgItemTextA(d.window, IDC_ASSIGN_NEW, text, sizeof text);
    AssignmentRow& row = d.rows[static_cast<std::size_t>(i)];
    if (text[0] == '\0') {
        // newAddress keeps its old value here; the row shows "behält", and devicesToChange and the
        // final count pass over it.
        row.keep = true;
    } else {
        char* end = nullptr;
        const long address = std::strtol(text, &end, 10);
        if (*end != '\0' || address < 0 || address > maxPrimaryAddress) {
            SetDlgItemTextA(d.window, IDC_ASSIGN_MESSAGES, "Bitte eine Primäradresse von 0 bis 250 eingeben.");
            return;
        }
        row.keep = false;
        row.newAddress = static_cast<std::int32_t>(address);
    }
    row.result = AssignResult{};
    showRow(d, i);
    showPlanState(d);
}

// Puts the selected row's planned address into the entry field, empty for a kept one. When a row
// merely loses its selection there may be none for a moment; the field then stays as it is.
void selectionChanged(AssignDialog& d) {
    const int i = selectedRow(d);
    if (i < 0) return;
    const AssignmentRow& row = d.rows[static_cast<std::size_t>(i)];
    SetDlgItemTextA(d.window, IDC_ASSIGN_NEW, row.keep ? "" : addressCell(row.newAddress).c_str());
}

// Checks the plan again, clears the old results and starts the service job. The first function
// passed does the work with the engine, the second sums up at the end, the third redraws one row
// after its progress message.
void runPlan(AssignDialog& d) {
    if (!showPlanState(d)) {
        if (!d.rows.empty()) {
            std::string text(512, '\0');
            GetDlgItemTextA(d.window, IDC_ASSIGN_MESSAGES, text.data(), static_cast<int>(text.size()));
            // Cuts the zeros left over from the buffer; otherwise the note would be appended
            // behind them and the control would stop at the first zero.
            text.resize(std::strlen(text.c_str()));
            SetDlgItemTextA(d.window, IDC_ASSIGN_MESSAGES,
                            (text + "Nichts gesendet: bitte zuerst die Konflikte lösen.").c_str());
        }
        return;
    }
    for (AssignmentRow& row : d.rows) row.result = AssignResult{};
    showAllRows(d);
    // The worker works on the dialog's rows; the dialog stays open (its
    // close button is disabled) until the run has ended.
    AssignDialog* dialog = &d;
    const bool started = startServiceJob(
        [dialog](BusEngine& engine, const BusLine& line) {
            carryOutPlan(engine, line, dialog->rows, [](int i) { postServiceJobProgress(i); });
        },
        [dialog] {
            dialog->running = false;
            setControlsEnabled(*dialog, true);
            int done = 0;
            int failed = 0;
            bool portLost = false;
            for (const AssignmentRow& row : dialog->rows) {
                // Kept rows count neither as done nor as failed, and neither do unchanged ones
                // below: 5 verified, 1 unchanged and 1 other outcome give 5 done and 1 failed.
                if (row.keep) continue;
                if (row.result.outcome == AssignOutcome::Verified) {
                    ++done;
                    updateSearchListAddress(row.secondaryAddress, row.newAddress);
                } else if (row.result.outcome != AssignOutcome::Unchanged) {
                    ++failed;
                }
                portLost = portLost || row.result.outcome == AssignOutcome::PortLost;
            }
            // A verified address is now the current one, so a second "Vergeben" does not count it
            // as a change: 5 to 7 becomes 7 to 7. Failed rows keep their old current address.
            for (AssignmentRow& row : dialog->rows)
                if (row.result.outcome == AssignOutcome::Verified) row.currentAddress = row.newAddress;
            showAllRows(*dialog);
            const std::string changed = countedText(done, "Gerät", "Geräte", "Kein Gerät");
            std::string text;
            if (failed == 0)
                text = "Fertig: " + devicesText(done) + " umgestellt und geprüft.";
            else
                text = changed + " umgestellt und geprüft, " + std::to_string(failed) + " fehlgeschlagen.";
            SetDlgItemTextA(dialog->window, IDC_ASSIGN_MESSAGES, text.c_str());
            if (portLost) showPortLost();
        },
        [dialog](int i) {
            if (i >= 0 && i < static_cast<int>(dialog->rows.size())) showRow(*dialog, i);
        });
    // When another command is running, no job holds the rows, so `running` stays false and the
    // plan can still be edited.
    if (!started) {
        SetDlgItemTextA(d.window, IDC_ASSIGN_MESSAGES, "Es läuft schon ein Befehl; bitte warten.");
        return;
    }
    d.running = true;
    setControlsEnabled(d, false);
    SetDlgItemTextA(d.window, IDC_ASSIGN_MESSAGES, "Primäradressen werden vergeben ...");
}

void initialise(AssignDialog& d) {
    SetWindowTextA(d.window, "Primäradressen vergeben");
    SetDlgItemTextA(d.window, IDC_ASSIGN_FROM_LABEL, "Ab Adresse:");
    SetDlgItemTextA(d.window, IDC_ASSIGN_FROM, "1");
    SetDlgItemTextA(d.window, IDC_ASSIGN_PROPOSE, "Vorschlagen");
    SetDlgItemTextA(d.window, IDC_ASSIGN_NEW_LABEL, "Neue Adresse (leer = unverändert):");
    SetDlgItemTextA(d.window, IDC_ASSIGN_TAKE, "Übernehmen");
    SetDlgItemTextA(d.window, IDC_ASSIGN_RUN, "Vergeben");
    SetDlgItemTextA(d.window, IDCANCEL, "Schließen");
    // Three characters are enough for 250 and keep the entry well inside the 16-byte buffers it is
    // read into.
    SendDlgItemMessageA(d.window, IDC_ASSIGN_FROM, EM_LIMITTEXT, 3, 0);
    SendDlgItemMessageA(d.window, IDC_ASSIGN_NEW, EM_LIMITTEXT, 3, 0);
    d.list = GetDlgItem(d.window, IDC_ASSIGN_LIST);
    SendMessageA(d.list, LVM_SETEXTENDEDLISTVIEWSTYLE, LVS_EX_FULLROWSELECT, LVS_EX_FULLROWSELECT);
    listInsertColumn(d.list, columnDevice, "Sekundäradresse", 130);
    listInsertColumn(d.list, columnCurrent, "Aktuell", 50);
    listInsertColumn(d.list, columnNew, "Neu", 50);
    listInsertColumn(d.list, columnResult, "Ergebnis", 250);

    // The devices the search found; one that answers no data request has no
    // whole secondary address to be selected by, so it has no place in a plan.
    const DeviceList& devices = foundDevices();
    // Devices without data are skipped, so a row number here can differ from the position in the
    // device list; the search list is therefore updated by secondary address.
    for (int r = 0; r < devices.size(); ++r) {
        const FoundDevice* device = devices.answeringAt(r);
        if (!device) continue;
        AssignmentRow row;
        copyText(row.secondaryAddress, device->addressText);
        // The device list and the plan each have their own mark for "no address known"; this turns
        // one into the other.
        row.currentAddress = device->primaryAddress == noListedPrimaryAddress ? unknownAddress : device->primaryAddress;
        d.rows.push_back(row);
    }
    for (int i = 0; i < static_cast<int>(d.rows.size()); ++i) {
        listInsertRow(d.list, i);
        listSetCellText(d.list, i, columnDevice, d.rows[static_cast<std::size_t>(i)].secondaryAddress);
    }
    // The same start as the "1" put into the start field above, so the first plan matches what the
    // field shows.
    proposeAddresses(d.rows, 1);
    showAllRows(d);
    showPlanState(d);
    if (d.rows.empty()) EnableWindow(GetDlgItem(d.window, IDC_ASSIGN_RUN), FALSE);
}

// Messages that arrive before WM_INITDIALOG find no AssignDialog stored yet, hence the tests of
// `d`.
INT_PTR CALLBACK assignDialogProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    auto* d = reinterpret_cast<AssignDialog*>(GetWindowLongPtrA(window, DWLP_USER));
    switch (message) {
        case WM_INITDIALOG:
            SetWindowLongPtrA(window, DWLP_USER, lParam);
            d = reinterpret_cast<AssignDialog*>(lParam);
            d->window = window;
            openDialog = d;
            initialise(*d);
            return TRUE;
        case WM_NOTIFY: {
            const NMHDR* header = reinterpret_cast<const NMHDR*>(lParam);
            if (d && header->idFrom == IDC_ASSIGN_LIST && header->code == LVN_ITEMCHANGED) selectionChanged(*d);
            return FALSE;
        }
        case WM_COMMAND:
            if (!d) break;
            switch (LOWORD(wParam)) {
                case IDC_ASSIGN_PROPOSE:
                    if (!d->running) propose(*d);
                    return TRUE;
                case IDC_ASSIGN_TAKE:
                case IDOK:  // Enter in an entry field takes the entry
                    if (!d->running) {
                        // The focus tells the cases apart: Enter in the start field acts as
                        // "Vorschlagen", while Enter in the address field or a click on
                        // "Übernehmen" takes the entry.
                        if (GetFocus() == GetDlgItem(window, IDC_ASSIGN_FROM))
                            propose(*d);
                        else
                            takeEntry(*d);
                    }
                    return TRUE;
                case IDC_ASSIGN_RUN:
                    if (!d->running) runPlan(*d);
                    return TRUE;
                case IDCANCEL:
                    if (d->running) return TRUE;  // never while the worker uses the rows
                    openDialog = nullptr;
                    EndDialog(window, IDCANCEL);
                    return TRUE;
            }
            break;
    }
    return FALSE;
}

}  // namespace

void openAssignDialog() {
    MainWindow& ui = mainWindow();
    if (openDialog || !ui.window) return;
    // On the heap and freed only when no run uses it.
    auto dialog = std::make_unique<AssignDialog>();
    // This call is modal and returns only after the dialog has ended, so `dialog` outlives the
    // window that points to it.
    DialogBoxParamA(ui.instance, MAKEINTRESOURCEA(IDD_SERVICE_ASSIGN), ui.window, assignDialogProcedure,
                    reinterpret_cast<LPARAM>(dialog.get()));
    openDialog = nullptr;
    if (dialog->running) dialog.release();  // the program is closing under a run: the worker may still write
}

HWND assignDialogWindow() { return openDialog ? openDialog->window : nullptr; }
