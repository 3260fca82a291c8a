// The commissioning dialog "Primäradressen vergeben": conflicts named before
// anything is sent, then every device set and verified; only the devices
// with a whole address are planned.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/service/assign_dialog.h"
#include "resources/service_ids.h"
#include "tests/ui_service/service_window_fixture.h"
#include "tests/ui_service/window_picture.h"

namespace {

// Both tests open the assignment dialog by menu command, work its controls in the second callback
// given to drive, and compare what they collected after drive has returned. Expected texts are
// built from the simulated devices in bus order, so the dialog's rows have to follow that order
// too. The first test goes from the proposal through a conflict and a refused run to a real run.
// It reads the shared message field after every step, before the next click can replace the text.
// The second test adds a fifth device that gives no data and expects the plan to hold the other
// four.
TEST_F(ServiceWindows, AssignDialogNamesConflictsFirstThenSetsAndVerifiesEachDevice) {
    search();
    HWND list = mainWindow().searchList;
    ASSERT_EQ(rowCount(list), 4);
    std::vector<std::string> proposed;
    std::string conflict;
    std::string refused;
    std::string planned;
    std::string newLabel;
    std::string finished;
    std::vector<std::string> results;
    // Stays -1 when the dialog does not appear and the callback returns early, so the comparison
    // with 0 below cannot pass by accident.
    int settingsBeforeRun = -1;
    drive([] { SendMessageA(mainWindow().window, WM_COMMAND, MAKEWPARAM(IDM_ASSIGN_ADDRESSES, 0), 0); },
          [&] {
              HWND dialog = waitForDialog("Primäradressen vergeben");
              if (!dialog) return;
              HWND rows = GetDlgItem(dialog, IDC_ASSIGN_LIST);
              // Columns 0 to 2 are the secondary address, the present primary address and the
              // proposed one; the first proposal counts up from 1, so the meter at 10 is offered
              // 3.
              for (int r = 0; r < rowCount(rows); ++r)
                  proposed.push_back(cellText(rows, r, 0) + " " + cellText(rows, r, 1) + " " + cellText(rows, r, 2));
              // The water meter to 1, where the T/M-Converter goes: named,
              // and "Vergeben" sends nothing.
              LVITEMA item{};
              item.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
              item.state = LVIS_SELECTED | LVIS_FOCUSED;
              // The selected row decides which device takes the typed number. Row 3 was proposed
              // 4; with 1 it collides with row 0, which keeps its proposed 1.
              SendMessageA(rows, LVM_SETITEMSTATE, 3, reinterpret_cast<LPARAM>(&item));
              SetWindowTextA(GetDlgItem(dialog, IDC_ASSIGN_NEW), "1");
              click(dialog, IDC_ASSIGN_TAKE);
              conflict = windowText(GetDlgItem(dialog, IDC_ASSIGN_MESSAGES));
              savePicture(dialog, "assign-dialog-conflict");
              // Emptied right before the refused run, so the count below covers what this one
              // click sends and not the traffic of the search.
              bus->clearLog();
              click(dialog, IDC_ASSIGN_RUN);
              refused = windowText(GetDlgItem(dialog, IDC_ASSIGN_MESSAGES));
              settingsBeforeRun = bus->countMasterFrames([](const SimFrame& f) { return frameCi(f) == 0x51; });
              // Back to the proposal from 5, then carried out.
              SetWindowTextA(GetDlgItem(dialog, IDC_ASSIGN_FROM), "5");
              // A new proposal overwrites the typed 1 as well: counted from 5 the four rows get 5,
              // 6, 7 and 8, and the conflict is gone.
              click(dialog, IDC_ASSIGN_PROPOSE);
              planned = windowText(GetDlgItem(dialog, IDC_ASSIGN_MESSAGES));
              newLabel = windowText(GetDlgItem(dialog, IDC_ASSIGN_NEW_LABEL));
              click(dialog, IDC_ASSIGN_RUN);
              // The run may outlast the click, so its end is read from the message; rfind from
              // position 0 matches nothing but a text that starts with "Fertig". After 20 s the
              // wait gives up and the comparison below shows the text reached so far.
              waitUntil([&] { return windowText(GetDlgItem(dialog, IDC_ASSIGN_MESSAGES)).rfind("Fertig", 0) == 0; },
                        20000);
              finished = windowText(GetDlgItem(dialog, IDC_ASSIGN_MESSAGES));
              for (int r = 0; r < rowCount(rows); ++r)
                  results.push_back(cellText(rows, r, 1) + " " + cellText(rows, r, 3));
              savePicture(dialog, "assign-dialog-done");
              click(dialog, IDCANCEL);
          });
    const std::string a = secondaryAddressOf(bus->device(0));
    const std::string d = secondaryAddressOf(bus->device(3));
    EXPECT_EQ(proposed, (std::vector<std::string>{a + " 1 1", secondaryAddressOf(bus->device(1)) + " 2 2",
                                                  secondaryAddressOf(bus->device(2)) + " 10 3", d + " 11 4"}));
    // The conflict line ends in its own line break, which is why the refusal can be expected as
    // this text with one more sentence directly behind it.
    EXPECT_EQ(conflict, "Konflikt: " + a + " und " + d + " bekämen beide die Primäradresse 1.\r\n");
    EXPECT_EQ(refused, conflict + "Nichts gesendet: bitte zuerst die Konflikte lösen.");
    EXPECT_EQ(settingsBeforeRun, 0);
    EXPECT_EQ(planned, "Keine Konflikte. \"Vergeben\" stellt 4 Geräte um.");
    EXPECT_EQ(newLabel, "Neue Adresse (leer = unverändert):");
    EXPECT_EQ(finished, "Fertig: 4 Geräte umgestellt und geprüft.");
    EXPECT_EQ(results, (std::vector<std::string>{"5 gesetzt und geprüft", "6 gesetzt und geprüft",
                                                 "7 gesetzt und geprüft", "8 gesetzt und geprüft"}));
    // Checked in the simulated device and in the main window's list, since a dialog reporting
    // success proves neither. Row i of the list is device i here.
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(bus->device(i).primaryAddress, 5 + i) << i;
        EXPECT_EQ(cellText(list, i, 1), std::to_string(5 + i)) << i;
    }
}

// The commissioning plan holds the devices the search found; one that
// answers no data request has no whole address to be selected by and stays
// out of it.
TEST_F(ServiceWindows, AssignDialogLeavesOutTheDeviceWithoutData) {
    // The fault is set before the move into the bus; afterwards this object is moved from and must
    // not be used to change the device.
    SimDevice mute = plainMeter(0x55000001, 30);
    mute.faults.noData = true;
    bus->addDevice(std::move(mute));
    search();
    ASSERT_EQ(rowCount(mainWindow().searchList), 5);
    std::vector<std::string> planned;
    drive([] { SendMessageA(mainWindow().window, WM_COMMAND, MAKEWPARAM(IDM_ASSIGN_ADDRESSES, 0), 0); },
          [&] {
              HWND dialog = waitForDialog("Primäradressen vergeben");
              if (!dialog) return;
              HWND rows = GetDlgItem(dialog, IDC_ASSIGN_LIST);
              for (int r = 0; r < rowCount(rows); ++r) planned.push_back(cellText(rows, r, 0));
              click(dialog, IDCANCEL);
          });
    std::vector<std::string> found;
    // Devices 0 to 3 are the fixture's own; the one added above is device 4 and is left out on
    // purpose, although the search listed five rows.
    for (int i = 0; i < 4; ++i) found.push_back(secondaryAddressOf(bus->device(i)));
    EXPECT_EQ(planned, found);
}

}  // namespace
