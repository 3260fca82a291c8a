/*
 * Keeps port number, rate and open port in one shared object and reopens the port after a choice.
 * The choice must be in the ini file first, because restartPort closes the port, reads both values
 * back, checks them and opens again. Controls and driver are reached through one shared set of
 * bindings; a missing control is skipped, a missing driver replaced by the system's.
 */
#include "serial/port_settings.h"

#include "mbus/core/debug_protocol.h"
#include "mbus/core/fixed_text.h"
#include "serial/ini_file.h"

// The settings rules. Everything runs on the user-interface thread; the file
// is the source of both values, so every restart reads them back from it.

namespace {

constexpr char settingsSection[] = "COM";
constexpr char portKey[] = "port";
constexpr char baudRateKey[] = "baudrate";
constexpr int defaultPortNumber = 1;
constexpr std::int32_t defaultBaudRate = 9600;

class SystemPortDriver final : public PortDriver {
public:
    bool probe(int portNumber) override { return SerialPort::probe(portNumber); }
    SerialPort open(int portNumber, std::int32_t baudRate) override { return SerialPort::open(portNumber, baudRate); }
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
    // The close goes through the bound driver, so it has to come before the bindings are cleared.
    if (settings.openPort.isOpen()) boundPortDriver().close(settings.openPort);
    settings = PortSettings{};
    ui() = PortSettingsUi{};
}

void restartPort() {
    PortSettings& settings = portSettings();
    PortDriver& driver = boundPortDriver();

    // Closing comes first because a port is opened exclusively: while it is held, the probe below
    // would find our own port in use and call it unusable.
    if (settings.openPort.isOpen()) driver.close(settings.openPort);

    settings.portNumber = readSetting(portKey, defaultPortNumber);
    settings.baudRate = readSetting(baudRateKey, defaultBaudRate);

    // A rate outside the table is replaced in memory only; the file keeps it.
    if (baudRatePosition(settings.baudRate) < 0) settings.baudRate = defaultBaudRate;

    // The range test comes first, so a number such as 0 or 33 from the file never reaches the
    // probe.
    bool usable =
        settings.portNumber >= 1 && settings.portNumber <= lastPortNumber && driver.probe(settings.portNumber);
    if (usable)
        debugProtocol("COM started with port = %d\tbaudrate = %d", settings.portNumber, settings.baudRate);
    else
        showPortSelection();  // modeless: the restart goes on

    if (ui().statusLine) {
        char status[64];
        formatText(status, "COM %d: %d 8 EVEN 1", settings.portNumber, settings.baudRate);
        ui().statusLine->setText(status);
    }

    // An unusable port fails here with the driver's box while the selection
    // is open; the port stays none until the user confirms one.
    settings.openPort = driver.open(settings.portNumber, settings.baudRate);
}

void applyBaudRateChoice() {
    PortSettings& settings = portSettings();
    std::int32_t oldRate = settings.baudRate;
    if (ui().baudRateList) {
        int position = ui().baudRateList->selected();
        if (position >= 0 && position < baudRateCount) settings.baudRate = baudRateTable[position].rate;
    }
    debugProtocol("baudrate changed: old = %d, new = %d", oldRate, settings.baudRate);
    // Has to precede restartPort, which would otherwise reload the old rate. Without a selection
    // the rate in memory is written all the same, so a fallback to 9600 then replaces the unknown
    // rate in the file.
    writeSetting(baudRateKey, settings.baudRate);
    restartPort();
    if (ui().focusMainWindow) ui().focusMainWindow();
}

void fillBaudRateList(BaudRateList& list) {
    for (int position = 0; position < normalBaudRateCount; ++position) list.append(baudRateTable[position].text);
}

void setExtendedBaudRates(BaudRateList& list, bool on) {
    if (on) {
        // A list already extended, or not yet filled, is left alone, so a repeated call adds no
        // duplicates.
        if (list.count() != normalBaudRateCount) return;
        for (int position = normalBaudRateCount; position < baudRateCount; ++position)
            list.append(baudRateTable[position].text);
    } else {
        if (list.count() <= normalBaudRateCount) return;
        // The count is taken anew for each call: of eight entries, position 7 goes first, then 6.
        list.deleteAt(list.count() - 1);
        list.deleteAt(list.count() - 1);
    }
}

void selectBaudRate(BaudRateList& list, std::int32_t rate) {
    int position = baudRatePosition(rate);
    // 19200 has table index 6: a list of six gets -1, an extended list of eight gets 6.
    list.select(position >= 0 && position < list.count() ? position : -1);
}

void toggleExtendedBaudRates() {
    PortSettings& settings = portSettings();
    MenuCheckMark* menuItem = ui().extendedMenuItem;
    // A bound menu item's mark outranks the stored option, which is then brought into line with
    // it.
    bool wasOn = menuItem ? menuItem->isChecked() : settings.extendedBaudRates;
    settings.extendedBaudRates = !wasOn;
    if (menuItem) menuItem->setChecked(settings.extendedBaudRates);
    if (ui().baudRateList) setExtendedBaudRates(*ui().baudRateList, settings.extendedBaudRates);
}
