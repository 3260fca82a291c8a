/*
 * Holds the latest status byte in one atomic, which the worker writes and the user-interface
 * thread reads, and turns it into the German status text.
 */
#include "app/device_status.h"

#include <atomic>

#include "app/main_window.h"
#include "export/device_status_text.h"
#include "resources/resource.h"

namespace {

std::atomic<int> lastStatus{noStatusByte};

}  // namespace

std::string deviceStatusText(int statusByte) { return "Gerätestatus: " + deviceStatusWords(statusByte); }

std::string readingStatusText(int statusByte) {
    if (statusByte == noStatusByte) return "Das Gerät hat nicht geantwortet.";
    return deviceStatusText(statusByte);
}

void resetReadingStatus() { lastStatus.store(noStatusByte); }

// The mask keeps the value in 0..255: a byte arriving sign-extended as -1 becomes 255, not
// noStatusByte.
void noteTelegramStatus(int statusByte) { lastStatus.store(statusByte & 0xFF); }

int readingStatus() { return lastStatus.load(); }

void showDeviceStatusLine(const char* text) {
    const MainWindow& ui = mainWindow();
    if (ui.window) SetDlgItemTextA(ui.window, IDC_DEVICE_STATUS, text);
}
