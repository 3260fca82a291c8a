// A device's settings from the search list's menu: its primary address
// checked, set and verified, or the failure shown; its baud rate changed,
// checked at the new rate, and the port offered to follow.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

#include "resources/service_ids.h"
#include "tests/ui_service/service_window_fixture.h"
#include "tests/ui_service/window_picture.h"

namespace {

// The tests run a settings command on one row of the search list, answer its dialog and message
// box in drive's second callback, and then check the text shown, the main window and, where a
// setting succeeds, the simulated device. A search has to come first, because the row is looked up
// in the list it fills. The address tests cover a device that obeys and one that stays silent. The
// baud rate test goes through both answers to the question about the port and restores 9600 Bd on
// both sides after a case.
TEST_F(ServiceWindows, PrimaryAddressOfAnyDeviceIsCheckedSetAndVerified) {
    search();
    const int row = rowOf(bus->device(2));  // the heat meter at 10
    ASSERT_GE(row, 0);
    std::vector<std::string> refusals;
    std::string result;
    bool everyLineFits = true;
    drive([&] { runSearchContextCommand(IDM_DEVICE_PRIMARY, row); },
          [&] {
              HWND dialog = waitForDialog("Primäradresse ändern");
              if (!dialog) return;
              HWND entry = GetDlgItem(dialog, IDC_SERVICE_NEW_ADDRESS);
              // Nothing typed, one above the upper end of 250, the device's own address, and the
              // address of device 3. A refusal leaves the dialog open, so the next entry goes into
              // the same one.
              for (const char* typed : {"", "251", "10", "11"}) {
                  SetWindowTextA(entry, typed);
                  click(dialog, IDOK);
                  refusals.push_back(windowText(GetDlgItem(dialog, IDC_SERVICE_MESSAGE)));
                  everyLineFits = everyLineFits && linesFitUnwrapped(GetDlgItem(dialog, IDC_SERVICE_MESSAGE));
              }
              // 30 is used by no device on this bus, so this entry passes the checks that stopped
              // the four before it and a result box follows.
              SetWindowTextA(entry, "30");
              savePicture(dialog, "primary-address-dialog");
              click(dialog, IDOK);
              result = answerBox();
          });
    EXPECT_EQ(refusals, (std::vector<std::string>{
                            "Bitte eine Primäradresse von 0 bis 250 eingeben.",
                            "Bitte eine Primäradresse von 0 bis 250 eingeben.",
                            "Das Gerät hat diese Primäradresse schon.",
                            "Die Primäradresse 11 hat schon das Gerät\n" + secondaryAddressOf(bus->device(3)) + ".",
                        }));
    EXPECT_TRUE(everyLineFits) << "a message wraps, maybe inside a secondary address";
    EXPECT_EQ(result, "Das Gerät " + secondaryAddressOf(bus->device(2)) +
                          " hat jetzt die Primäradresse 30 und antwortet dort.");
    EXPECT_EQ(bus->device(2).primaryAddress, 30);
    EXPECT_EQ(cellText(mainWindow().searchList, row, 1), "30");
}

TEST_F(ServiceWindows, PrimaryAddressFailureIsShownAndTheListKept) {
    search();
    const int row = rowOf(bus->device(3));
    ASSERT_GE(row, 0);
    // Set after the search: a device silent from the start would not be found and there would be
    // no row to run the command on.
    bus->device(3).faults.silent = true;  // hears everything, answers nothing
    std::string result;
    drive([&] { runSearchContextCommand(IDM_DEVICE_PRIMARY, row); },
          [&] {
              HWND dialog = waitForDialog("Primäradresse ändern");
              if (!dialog) return;
              SetWindowTextA(GetDlgItem(dialog, IDC_SERVICE_NEW_ADDRESS), "40");
              click(dialog, IDOK);
              result = answerBox();
          });
    EXPECT_EQ(result, "Die Primäradresse konnte nicht gesetzt werden: keine Quittung auf Auswahl oder neue Adresse.");
    // Without an acknowledgement the new address is not taken over: the list keeps 11 and does not
    // show the 40 typed.
    EXPECT_EQ(cellText(mainWindow().searchList, row, 1), "11");
}

TEST_F(ServiceWindows, BaudRateChangeChecksTheDeviceAtTheNewRateAndOffersThePort) {
    struct Case {
        const char* name;
        int answer;             // to the question
        std::int32_t portRate;  // the port's rate afterwards
    };
    // The device ends at 2400 Bd in both cases. The answer decides about the port alone: "no"
    // leaves it at 9600, "yes" takes it to 2400.
    const Case cases[] = {{"kept at the old rate", IDNO, 9600}, {"switched", IDYES, 2400}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        search();
        const int row = rowOf(bus->device(3));
        ASSERT_GE(row, 0);
        std::string question;
        int presetRate = -1;  // the list's selection as the dialog opens
        std::vector<std::string> protocol;
        std::mutex protocolMutex;
        // The lock allows the sink to be called from another thread. It holds references to locals
        // of this loop pass, so it must be taken out again before the pass ends.
        appEngine().setDebugSink([&](const char* line) {
            std::lock_guard<std::mutex> lock(protocolMutex);
            protocol.push_back(line);
        });
        drive([&] { runSearchContextCommand(IDM_DEVICE_BAUDRATE, row); },
              [&] {
                  HWND dialog = waitForDialog("Baudrate ändern");
                  if (!dialog) return;
                  HWND combo = GetDlgItem(dialog, IDC_SERVICE_RATE_COMBO);
                  presetRate = static_cast<int>(SendMessageA(combo, CB_GETCURSEL, 0, 0));
                  SendMessageA(combo, CB_SETCURSEL, 3, 0);  // 2400
                  savePicture(dialog, "baud-rate-dialog");
                  click(dialog, IDOK);
                  question = answerBox(c.answer);
              });
        EXPECT_EQ(presetRate, 5) << "the list opens on the port's 9600 Bd";
        EXPECT_EQ(question, "Das Gerät " + secondaryAddressOf(bus->device(3)) +
                                " antwortet mit 2400 Bd.\nDen Port auf 2400 Bd umstellen?");
        // Removed before the lines are read without the lock, and before the vector and the mutex
        // go out of scope.
        appEngine().setDebugSink({});
        // HasFailure looks at the whole test so far, so a failure in the first case also prints
        // the protocol of the second.
        if (HasFailure())
            for (const std::string& line : protocol) std::printf("%s\n", line.c_str());
        ASSERT_TRUE(idle());
        EXPECT_EQ(bus->device(3).baudRate, 2400);
        EXPECT_EQ(portSettings().baudRate, c.portRate);
        EXPECT_EQ(bus->lineBaudRate(), c.portRate);
        // The device sits at 2400 Bd after either answer, while the next search runs at 9600 and
        // would not reach it there.
        bus->device(3).baudRate = 9600;  // for the next case
        if (c.portRate != 9600) {
            // CB_SETCURSEL sends the parent no CBN_SELCHANGE, so the choice has to be applied by
            // the call that follows; index 5 is 9600 Bd, the same index the dialog's list opened
            // on.
            SendMessageA(GetDlgItem(mainWindow().window, IDC_BAUD_COMBO), CB_SETCURSEL, 5, 0);
            applyBaudRateChoice();
        }
    }
}

}  // namespace
