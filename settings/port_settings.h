#pragma once
// Port and baud-rate settings: the chosen port number and rate, kept in
// "Quorvel.ini" (section "COM", keys "port", "baudrate" and "fasttiming"), the
// one open SerialPort, the options of extended baud rates and of fast bus
// timing, the baud-rate lists, the status line "COM %d: %d 8 EVEN 1" and the
// rules of the port selection window.
//
// Everything here runs on the user-interface thread. The logic talks to the
// window system only through the small interfaces below, which the app binds
// to its controls, menu items, port selection window and message boxes, and
// tests bind to fakes. quorvel-cli reads the stored values through
// readStoredSettings.

#include <cstdint>
#include <functional>
#include <string>

#include "mbus/core/baud_rates.h"  // the baud-rate table; a list position is the index into it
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

// The check mark of a menu item (extended baud rates, fast bus timing).
class MenuCheckMark {
public:
    virtual ~MenuCheckMark() = default;
    virtual bool isChecked() const = 0;
    virtual void setChecked(bool checked) = 0;
};

// The port selection window: one check box per port 1..lastPortNumber, OK
// and cancel. The app owns the modeless dialog window and calls
// confirmPortSelection for OK and cancelPortSelection for cancel or the
// caption's close button.
class PortSelectionView {
public:
    virtual ~PortSelectionView() = default;
    // Creates the window on first use (owned by the main window); true when
    // it exists afterwards. On failure errorNumber is the system error number
    // (GetLastError).
    virtual bool create(int& errorNumber) = 0;
    virtual void setBoxEnabled(int portNumber, bool enabled) = 0;
    virtual void setBoxChecked(int portNumber, bool checked) = 0;
    virtual bool isBoxChecked(int portNumber) const = 0;
    virtual void show() = 0;
    virtual void hide() = 0;
};

// The serial driver as the settings use it. systemPortDriver() is the real
// one (SerialPort::probe, open and close); tests give a fake.
class PortDriver {
public:
    virtual ~PortDriver() = default;
    virtual bool probe(int portNumber) = 0;
    virtual PortOpenResult open(int portNumber, std::int32_t baudRate) = 0;
    virtual void close(SerialPort& port) = 0;
};
PortDriver& systemPortDriver();

// The app's bindings. Any member may be missing (null or empty): that part
// is then skipped. A missing driver means systemPortDriver().
struct PortSettingsUi {
    BaudRateList* baudRateList = nullptr;         // the main window's baud-rate list
    StatusLine* statusLine = nullptr;             // the main window's status field
    MenuCheckMark* extendedMenuItem = nullptr;    // the extended baud rates option
    MenuCheckMark* fastTimingMenuItem = nullptr;  // the fast bus timing option
    PortSelectionView* portSelection = nullptr;
    PortDriver* driver = nullptr;
    std::function<void()> focusMainWindow;  // gives the keyboard focus back
    std::function<bool()> commandRunning;   // true while a bus command uses the port
    // Tells the user, and returns when the user has seen it (a modal box on
    // Windows): the port did not open, or the selection window could not be
    // made (the system error number).
    std::function<void(PortOpenError error)> showOpenFailure;
    std::function<void(int errorNumber)> showSelectionFailure;
};

// ---- The stored settings -------------------------------------------------

// Port, rate and timing as "Quorvel.ini" in the current directory holds them,
// with their defaults (port 1, 9600 Bd, classic timing); a rate outside the
// baud-rate table reads as 9600 (the file keeps it). Read anew on every call.
struct StoredSettings {
    int portNumber = 1;    // as stored, may lie outside 1..lastPortNumber
    std::string portText;  // "port" as written ("99999999999"); empty when there is none
    bool portFits = true;  // the written number fits an int, so portNumber is it and not a wrapped value
    std::int32_t baudRate = 9600;
    bool fastTiming = false;
};
StoredSettings readStoredSettings();

// ---- The settings ---------------------------------------------------------

// One instance for the whole run, owned by the user-interface thread. The
// worker uses the open port only through the copy in its BusCommand.
struct PortSettings {
    std::int32_t portNumber = 0;     // usable: 1..32
    std::int32_t baudRate = 0;       // one of the table after every restart
    bool extendedBaudRates = false;  // off at every start, never stored
    bool fastTiming = false;         // short bus times; stored as "fasttiming", off by default
    SerialPort openPort;             // the open port, or none
    // Counts the restarts. An open whose failure message lets the user
    // confirm another port meanwhile sees a newer restart and drops its own
    // result.
    unsigned restarts = 0;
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

enum class PortCheck { usable, unusable };

// Closes the open port, reloads port, rate and timing from the file (defaults
// 1, 9600 and off; a rate outside the table becomes 9600 in memory only),
// shows the port selection when the port is unusable, writes the status line
// and opens the port again; a failed open goes to showOpenFailure. When a
// newer restart ran meanwhile (the failure box is modal but has no owner, so
// the selection beneath it can be confirmed), the newer one's port is kept
// and this open is dropped: the newest confirmed port wins. Tells whether the
// stored port was usable.
PortCheck restartPort();

// Takes the selected position of the main baud-rate list (none keeps the
// rate), writes "baudrate" to the file, restarts the port and gives the focus
// back to the main window. Runs when the main baud-rate list closes.
void applyBaudRateChoice();

// A device now talks at rate (a successful "SET_BAUDRATE"): selects the rate
// in the main baud-rate list (a rate the list does not hold leaves it without
// a selection) and applies that choice as applyBaudRateChoice does.
void applyDeviceBaudRate(std::int32_t rate);

// Puts the six normal rate texts into an empty list, in table order.
void fillBaudRateList(BaudRateList& list);

// On: a list of exactly six entries gets "19200" and "38400" appended. Off: a
// list of more than six loses its last two entries. The selection is not set.
void setExtendedBaudRates(BaudRateList& list, bool on);

// Selects the position of rate in the list; a rate the list does not hold
// (19200 in a list of six, or no table rate) leaves it without a selection.
void selectBaudRate(BaudRateList& list, std::int32_t rate);

// The extended baud rates option: flips the check mark and the option and
// shows or hides the two extended rates in the main list. The port is not
// touched.
void toggleExtendedBaudRates();

// The fast bus timing option: flips the check mark and the option and stores
// it as "fasttiming" (1 or 0). The port is not touched; the next command
// takes the new timing.
void toggleFastTiming();

// Sets the fast timing check mark from the stored option (start-up).
void showFastTiming();

// Creates the window when needed (showSelectionFailure on failure), then
// initialises it (box n enabled when port n probes, checked when n is the
// current port) and shows it. Does not block.
void showPortSelection();

// OK: the first port in ascending order that probes and whose box is checked
// becomes the port (none: the port stays), "port" is written to the file,
// the port is restarted and the window hidden. While a bus command runs the
// confirmation is refused and the window stays open, so the port is never
// closed under the command.
void confirmPortSelection();

// Cancel or closing the window: hides it; nothing else changes.
void cancelPortSelection();
