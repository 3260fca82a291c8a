#pragma once
// Port and baud-rate settings: the chosen port number and rate, kept in
// "Quorvel.ini" (section "COM", keys "port" and "baudrate"), the one open
// SerialPort, the option of extended baud rates, the baud-rate lists and the
// status line "COM %d: %d 8 EVEN 1".
//
// Everything here runs on the user-interface thread. The logic talks to the
// window system only through the small interfaces below, which the app binds
// to the Win32 controls (combo box 1017, edit 1025, menu item 110, the port
// selection window 112) and tests bind to fakes.

#include <cstdint>
#include <functional>

#include "mbus/core/baud_rates.h"  // the baud-rate table; a list position is the index into it
#include "serial/port_selection.h"
#include "serial/serial_port.h"

// ---- What the logic needs of the window system ---------------------------

// A baud-rate list (a combo box). Positions count from 0; -1 is "none".
class BaudRateList {
public:
    virtual ~BaudRateList() = default;
    virtual int count() const = 0;
    virtual void append(const char* text) = 0;
    virtual void deleteAt(int position) = 0;
    // Selects a position; -1, or a position the list does not hold, leaves
    // the list without a selection.
    virtual void select(int position) = 0;
    virtual int selected() const = 0;
};

// The read-only status field under the "COM - Ports" button.
class StatusLine {
public:
    virtual ~StatusLine() = default;
    virtual void setText(const char* text) = 0;
};

// The check mark of the menu item "Erweiterte Baudraten".
class MenuCheckMark {
public:
    virtual ~MenuCheckMark() = default;
    virtual bool isChecked() const = 0;
    virtual void setChecked(bool checked) = 0;
};

// The serial driver as the settings use it. systemPortDriver() is the real
// one (SerialPort::probe, open and close); tests give a fake.
class PortDriver {
public:
    virtual ~PortDriver() = default;
    virtual bool probe(int portNumber) = 0;
    virtual SerialPort open(int portNumber, std::int32_t baudRate) = 0;
    virtual void close(SerialPort& port) = 0;
};
PortDriver& systemPortDriver();

// The app's bindings. Any member may be missing (null or empty): that part
// is then skipped. A missing driver means systemPortDriver().
struct PortSettingsUi {
    BaudRateList* baudRateList = nullptr;        // main window, combo 1017
    StatusLine* statusLine = nullptr;            // main window, edit 1025
    MenuCheckMark* extendedMenuItem = nullptr;   // menu item 110
    PortSelectionView* portSelection = nullptr;  // port selection window 112
    PortDriver* driver = nullptr;
    std::function<void()> focusMainWindow;  // gives the keyboard focus back
    std::function<bool()> commandRunning;   // true while a bus command uses the port
};

// ---- The settings ---------------------------------------------------------

// One instance for the whole run, owned by the user-interface thread. The
// worker uses the open port only through the copy in its BusCommand.
struct PortSettings {
    std::int32_t portNumber = 0;     // usable: 1..32
    std::int32_t baudRate = 0;       // one of the table after every restart
    bool extendedBaudRates = false;  // off at every start, never stored
    SerialPort openPort;             // the open port, or none
};

PortSettings& portSettings();

// Installs the app's bindings (replaces earlier ones).
void bindPortSettingsUi(const PortSettingsUi& ui);
const PortSettingsUi& boundPortSettingsUi();

// The bound driver, or systemPortDriver() when none is bound.
PortDriver& boundPortDriver();

// Closes the open port and forgets the bindings, the settings and the
// selection window's state: a fresh start for tests.
void resetPortSettings();

// Closes the open port, reloads port and rate from the file (defaults 1 and
// 9600; a rate outside the table becomes 9600 in memory only), shows the port
// selection when the port is unusable, writes the status line and opens the
// port again.
void restartPort();

// Takes the selected position of the main baud-rate list (none keeps the
// rate), writes "baudrate" to the file, restarts the port and gives the focus
// back to the main window. The handler of CBN_CLOSEUP of combo 1017.
void applyBaudRateChoice();

// Puts the six normal rate texts into an empty list, in table order.
void fillBaudRateList(BaudRateList& list);

// On: a list of exactly six entries gets "19200" and "38400" appended. Off: a
// list of more than six loses its last two entries. The selection is not set.
void setExtendedBaudRates(BaudRateList& list, bool on);

// Selects the position of rate in the list; a rate the list does not hold
// (19200 in a list of six, or no table rate) leaves it without a selection.
void selectBaudRate(BaudRateList& list, std::int32_t rate);

// Menu command 110: flips the check mark and the option and shows or hides
// the two extended rates in the main list. The port is not touched.
void toggleExtendedBaudRates();
