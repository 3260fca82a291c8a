/*
 * Keeps the one open serial port in step with the values in the settings file and with the
 * controls the app has bound. A changed port or rate goes into portSettings(), then into the file,
 * and then restartPort closes the port, reads the file again and reopens it. The settings and the
 * bindings are function-local statics reached through accessors; a binding that is not set is
 * skipped or, for the driver, replaced by the system's. restartPort can be entered again while it
 * waits in a failure message, which its restart counter resolves.
 */
#include "settings/port_settings.h"

#include "mbus/core/debug_protocol.h"
#include "mbus/core/fixed_text.h"
#include "settings/ini_file.h"
#include "settings/ini_text.h"

// The settings rules and those of the port selection window. Everything runs
// on the user-interface thread; the file is the source of the values, so
// every restart reads them back from it.

namespace {

constexpr char settingsSection[] = "COM";
constexpr char portKey[] = "port";
constexpr char baudRateKey[] = "baudrate";
constexpr char fastTimingKey[] = "fasttiming";
constexpr int defaultPortNumber = 1;
constexpr std::int32_t defaultBaudRate = 9600;

class SystemPortDriver final : public PortDriver {
public:
    bool probe(int portNumber) override { return SerialPort::probe(portNumber); }
    PortOpenResult open(int portNumber, std::int32_t baudRate) override {
        return SerialPort::open(portNumber, baudRate);
    }
    void close(SerialPort& port) override { SerialPort::close(port); }
};

PortSettingsUi& ui() {
    static PortSettingsUi bindings;
    return bindings;
}

void writeSetting(const char* key, int value) {
    char path[settingsPathCapacity];
    settingsFilePath(path);
    writeProfileInt(path, settingsSection, key, value);
}

int readSetting(const char* key, int defaultValue) {
    char path[settingsPathCapacity];
    settingsFilePath(path);
    return readProfileInt(path, settingsSection, key, defaultValue);
}

}  // namespace

StoredSettings readStoredSettings() {
    StoredSettings stored;
    stored.portNumber = readSetting(portKey, defaultPortNumber);
    {
        char path[settingsPathCapacity];
        settingsFilePath(path);
        // The port is read a second time as text because the int alone cannot show whether the
        // written number fitted.
        stored.portText = readProfileText(path, settingsSection, portKey);
        stored.portFits = profileValueFits(stored.portText);
    }
    stored.baudRate = readSetting(baudRateKey, defaultBaudRate);
    stored.fastTiming = readSetting(fastTimingKey, 0) != 0;
    // A rate outside the table is replaced in memory only; the file keeps it.
    if (baudRatePosition(stored.baudRate) < 0) stored.baudRate = defaultBaudRate;
    return stored;
}

PortDriver& systemPortDriver() {
    static SystemPortDriver driver;
    return driver;
}

PortSettings& portSettings() {
    static PortSettings settings;
    return settings;
}

void bindPortSettingsUi(const PortSettingsUi& bindings) { ui() = bindings; }

const PortSettingsUi& boundPortSettingsUi() { return ui(); }

PortDriver& boundPortDriver() { return ui().driver ? *ui().driver : systemPortDriver(); }

void resetPortSettings() {
    PortSettings& settings = portSettings();
    // Closing comes first: the next lines clear both the port and the binding of the driver that
    // has to close it.
    if (settings.openPort.isOpen()) boundPortDriver().close(settings.openPort);
    settings = PortSettings{};
    ui() = PortSettingsUi{};
}

PortCheck restartPort() {
    PortSettings& settings = portSettings();
    PortDriver& driver = boundPortDriver();
    const unsigned restart = ++settings.restarts;

    if (settings.openPort.isOpen()) driver.close(settings.openPort);

    const StoredSettings stored = readStoredSettings();
    settings.portNumber = stored.portNumber;
    settings.baudRate = stored.baudRate;
    settings.fastTiming = stored.fastTiming;

    // The range is tested first, so probe is not called here with a stored number outside
    // 1..lastPortNumber, such as 0 or 99.
    const PortCheck check =
        settings.portNumber >= 1 && settings.portNumber <= lastPortNumber && driver.probe(settings.portNumber)
            ? PortCheck::usable
            : PortCheck::unusable;
    if (check == PortCheck::usable)
        debugProtocol("COM started with port = %d\tbaudrate = %d", settings.portNumber, settings.baudRate);
    else
        showPortSelection();  // modeless: the restart goes on

    if (ui().statusLine) {
        char status[64];
        formatText(status, "COM %d: %d 8 EVEN 1", settings.portNumber, settings.baudRate);
        ui().statusLine->setText(status);
    }

    // An unusable port fails here while the selection is open; the port
    // stays none until the user confirms one. Confirming behind the failure
    // box restarts with the new port before this restart goes on.
    PortOpenResult result = driver.open(settings.portNumber, settings.baudRate);
    if (result.error != PortOpenError::none && ui().showOpenFailure) ui().showOpenFailure(result.error);
    SerialPort& opened = result.port;
    // Example: this call took number 5 and its open failed; the user confirms another port behind
    // the message, and that nested call takes 6 and stores its port in settings.openPort. Back
    // here 5 differs from 6, and storing this result would overwrite the newer port.
    if (restart != settings.restarts) {
        if (opened.isOpen()) driver.close(opened);
        return check;
    }
    settings.openPort = opened;
    return check;
}

void applyBaudRateChoice() {
    PortSettings& settings = portSettings();
    std::int32_t oldRate = settings.baudRate;
    if (ui().baudRateList) {
        int position = ui().baudRateList->selected();
        // Position -1 (nothing selected) keeps the rate. The list is filled in table order, so its
        // position indexes the table directly.
        if (position >= 0 && position < baudRateCount) settings.baudRate = baudRateTable[position].rate;
    }
    debugProtocol("baudrate changed: old = %d, new = %d", oldRate, settings.baudRate);
    // The file must be written before the restart, which loads the rate from it; the other way
    // round the old rate would come back.
    writeSetting(baudRateKey, settings.baudRate);
    restartPort();
    if (ui().focusMainWindow) ui().focusMainWindow();
}

void applyDeviceBaudRate(std::int32_t rate) {
    if (ui().baudRateList) selectBaudRate(*ui().baudRateList, rate);
    applyBaudRateChoice();
}

void fillBaudRateList(BaudRateList& list) {
    for (int position = 0; position < normalBaudRateCount; ++position) list.append(baudRateTable[position].text);
}

void setExtendedBaudRates(BaudRateList& list, bool on) {
    if (on) {
        if (list.count() != normalBaudRateCount) return;
        for (int position = normalBaudRateCount; position < baudRateCount; ++position)
            list.append(baudRateTable[position].text);
    } else {
        if (list.count() <= normalBaudRateCount) return;
        // count() is asked anew for each deletion: from eight entries, position 7 goes and then
        // position 6, which leaves the six normal ones.
        list.deleteAt(list.count() - 1);
        list.deleteAt(list.count() - 1);
    }
}

void selectBaudRate(BaudRateList& list, std::int32_t rate) {
    int position = baudRatePosition(rate);
    // Table position and list position agree, but the list may be shorter: 19200 is at position 6,
    // which a list of six does not hold, so -1 is selected.
    list.select(position >= 0 && position < list.count() ? position : -1);
}

void toggleExtendedBaudRates() {
    PortSettings& settings = portSettings();
    MenuCheckMark* menuItem = ui().extendedMenuItem;
    // When a menu item is bound, its check mark decides the old state, not the option in the
    // settings; both agree afterwards.
    bool wasOn = menuItem ? menuItem->isChecked() : settings.extendedBaudRates;
    settings.extendedBaudRates = !wasOn;
    if (menuItem) menuItem->setChecked(settings.extendedBaudRates);
    if (ui().baudRateList) setExtendedBaudRates(*ui().baudRateList, settings.extendedBaudRates);
}

void toggleFastTiming() {
    PortSettings& settings = portSettings();
    settings.fastTiming = !settings.fastTiming;
    if (ui().fastTimingMenuItem) ui().fastTimingMenuItem->setChecked(settings.fastTiming);
    // Stored at once, since a restart takes fastTiming from the file and would otherwise undo the
    // switch.
    writeSetting(fastTimingKey, settings.fastTiming ? 1 : 0);
}

void showFastTiming() {
    if (ui().fastTimingMenuItem) ui().fastTimingMenuItem->setChecked(portSettings().fastTiming);
}

void showPortSelection() {
    PortSelectionView* view = boundPortSettingsUi().portSelection;
    if (view == nullptr) return;

    int errorNumber = 0;
    if (!view->create(errorNumber)) {
        if (boundPortSettingsUi().showSelectionFailure) boundPortSettingsUi().showSelectionFailure(errorNumber);
        return;
    }

    PortDriver& driver = boundPortDriver();
    int current = portSettings().portNumber;
    // The box of the current port is checked even when it cannot be used.
    for (int n = 1; n <= lastPortNumber; ++n) {
        view->setBoxEnabled(n, driver.probe(n));
        view->setBoxChecked(n, n == current);
    }
    view->show();
}

void confirmPortSelection() {
    const PortSettingsUi& ui = boundPortSettingsUi();
    PortSelectionView* view = ui.portSelection;
    if (view == nullptr) return;
    // The window is modeless and not part of the command lock: confirming
    // would close the port under the running command, so it waits.
    if (ui.commandRunning && ui.commandRunning()) return;

    PortSettings& settings = portSettings();
    PortDriver& driver = boundPortDriver();
    int oldPort = settings.portNumber;
    for (int n = 1; n <= lastPortNumber; ++n) {
        // probe is asked as well because the current port's box is checked even when disabled:
        // with port 3 gone and 5 ticked, 3 is passed over and 5 is taken. With several usable
        // boxes checked the lowest number wins.
        if (driver.probe(n) && view->isBoxChecked(n)) {
            settings.portNumber = n;
            break;
        }
    }
    debugProtocol("port changed: old = %d, new = %d", oldPort, settings.portNumber);

    // Written before the restart for the same reason as the baud rate: restartPort replaces
    // portNumber by the file's value.
    writeSetting(portKey, settings.portNumber);

    restartPort();
    view->hide();
}

void cancelPortSelection() {
    PortSelectionView* view = boundPortSettingsUi().portSelection;
    if (view) view->hide();
}
