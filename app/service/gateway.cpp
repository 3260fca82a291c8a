/*
 * Lets the program reach the bus through a TCP gateway in place of a COM port. A port driver wraps
 * another one and reads the stored setting at each probe and open: with the gateway in use it
 * connects to the host, otherwise it passes the call on. The setting is edited in a small dialog,
 * reached by a button that is added to the port selection window at run time. After the dialog has
 * stored a setting, the selection is cancelled and the port restarted, so the change takes effect
 * at once.
 */
#include "app/service/gateway.h"

#include <commctrl.h>

#include <cstdlib>
#include <memory>

#include "app/main_window.h"
#include "mbus/core/debug_protocol.h"
#include "mbus/core/fixed_text.h"
#include "resources/resource.h"
#include "resources/service_ids.h"
#include "settings/ini_file.h"
#include "settings/port_settings.h"
#include "serial/serial_port_tcp.h"

namespace {

constexpr const char* section = "Gateway";

// Joins both parts in the form the TCP device expects: host "halle2" and port 10001 give
// "halle2:10001".
std::string targetOf(const GatewaySetting& setting) { return setting.host + ":" + std::to_string(setting.port); }

// A host and port the TCP device takes; nothing else is stored or used.
bool validTarget(const std::string& host, int port) {
    TcpTarget target;
    std::string why;
    // The range is tested first, so port 0, which stands for an empty field, never reaches the
    // parser. The parsed target and the reason are dropped; only the verdict counts here.
    return port >= 1 && port <= 65535 && parseTcpTarget(host + ":" + std::to_string(port), target, why);
}

void setStatus(const char* text) {
    if (mainWindow().window) SetDlgItemTextA(mainWindow().window, IDC_PORT_STATUS, text);
}

class GatewayDriver : public PortDriver {
public:
    // Null selects the system's driver, so `inner_` is never null. The driver does not own it; the
    // object passed in has to live as long as it is set.
    void setInner(PortDriver* inner) { inner_ = inner ? inner : &systemPortDriver(); }

    // With the gateway in use every port number counts as present, because no COM port is needed
    // then.
    bool probe(int portNumber) override { return loadGatewaySetting().use || inner_->probe(portNumber); }

    PortOpenResult open(int portNumber, std::int32_t baudRate) override {
        // Read anew at each open, so a setting just stored applies to the next open without
        // further notice to the driver.
        const GatewaySetting setting = loadGatewaySetting();
        if (!setting.use) return inner_->open(portNumber, baudRate);
        const std::string target = targetOf(setting);
        // The rate is that of the gateway's line; the engine takes it for
        // its waits. The status line written before this open names the
        // COM port: the gateway's replaces it.
        const TcpConnection connection = connectTcpGateway(target);
        char text[400];
        // The user is told here, in the status line and in a message box that holds up the caller
        // until it is closed. The result then carries no device.
        if (!connection.device) {
            debugProtocol("GATEWAY: %s", connection.message.c_str());
            formatText(text, "Gateway %s: keine Verbindung", target.c_str());
            setStatus(text);
            formatText(text, "Keine Verbindung zum M-Bus/Ethernet-Gateway %s.", target.c_str());
            MessageBoxA(mainWindow().window, text, "Quorvel Message", MB_OK | MB_ICONERROR);
            return {};
        }
        debugProtocol("GATEWAY: connected to %s", target.c_str());
        formatText(text, "Gateway %s: %d Bd", target.c_str(), static_cast<int>(baudRate));
        setStatus(text);
        // Remembered so that close() and isGateway() can recognise the connection later.
        gatewayDevice_ = connection.device;
        return {SerialPort::attach(connection.device), PortOpenError::none};
    }

    // The first test matters: once the connection is gone lock() gives null, and a port without a
    // device would otherwise compare equal to it.
    bool isGateway(const PortHandle& port) const { return port.device && port.device == gatewayDevice_.lock(); }

    void close(SerialPort& port) override {
        // Decided by the device and not by the setting, which may have changed since the port was
        // opened. A gateway connection is thus still closed correctly after the user has gone back
        // to a COM port.
        if (port.device && port.device == gatewayDevice_.lock()) {
            SerialPort::close(port);
            return;
        }
        inner_->close(port);
    }

private:
    PortDriver* inner_ = &systemPortDriver();
    // Weak, so that remembering the device does not keep the connection open after its last holder
    // has let it go.
    std::weak_ptr<PortDevice> gatewayDevice_;
};

GatewayDriver& theDriver() {
    // Created at first use and kept until the program ends, so references to it stay valid.
    static GatewayDriver driver;
    return driver;
}

// ---- The dialog ------------------------------------------------------------

void showUseState(HWND dialog) {
    // Disabled fields keep their text, so switching the gateway off and on again loses no entry.
    const BOOL on = IsDlgButtonChecked(dialog, IDC_GATEWAY_USE) == BST_CHECKED;
    for (int id : {IDC_GATEWAY_HOST, IDC_GATEWAY_PORT, IDC_GATEWAY_HOST_LABEL, IDC_GATEWAY_PORT_LABEL})
        EnableWindow(GetDlgItem(dialog, id), on);
}

INT_PTR CALLBACK gatewayDialogProcedure(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
    switch (message) {
        case WM_INITDIALOG: {
            const GatewaySetting setting = loadGatewaySetting();
            SetWindowTextA(dialog, "M-Bus/Ethernet-Gateway");
            SetDlgItemTextA(dialog, IDC_GATEWAY_USE, "Gateway statt COM-Port verwenden");
            SetDlgItemTextA(dialog, IDC_GATEWAY_HOST_LABEL, "Host:");
            SetDlgItemTextA(dialog, IDC_GATEWAY_PORT_LABEL, "Port:");
            SetDlgItemTextA(dialog, IDOK, "Übernehmen");
            SetDlgItemTextA(dialog, IDCANCEL, "Abbrechen");
            // Keeps a typed host within the 256-byte buffer used on OK. Five digits for the port
            // are enough for 65535.
            SendDlgItemMessageA(dialog, IDC_GATEWAY_HOST, EM_LIMITTEXT, 253, 0);
            SendDlgItemMessageA(dialog, IDC_GATEWAY_PORT, EM_LIMITTEXT, 5, 0);
            CheckDlgButton(dialog, IDC_GATEWAY_USE, setting.use ? BST_CHECKED : BST_UNCHECKED);
            SetDlgItemTextA(dialog, IDC_GATEWAY_HOST, setting.host.c_str());
            // Port 0 means none is set and is shown as an empty field.
            SetDlgItemTextA(dialog, IDC_GATEWAY_PORT, setting.port > 0 ? std::to_string(setting.port).c_str() : "");
            showUseState(dialog);
            return TRUE;
        }
        case WM_COMMAND:
            switch (LOWORD(wParam)) {
                case IDC_GATEWAY_USE:
                    showUseState(dialog);
                    return TRUE;
                case IDOK: {
                    GatewaySetting setting;
                    setting.use = IsDlgButtonChecked(dialog, IDC_GATEWAY_USE) == BST_CHECKED;
                    char host[256] = {};
                    char port[16] = {};
                    GetDlgItemTextA(dialog, IDC_GATEWAY_HOST, host, sizeof host);
                    GetDlgItemTextA(dialog, IDC_GATEWAY_PORT, port, sizeof port);
                    setting.host = host;
                    setting.port = std::atoi(port);
                    // Both fields may stay empty while the gateway is switched off. As soon as it
                    // is in use or one field is filled, the pair must be valid: a host without a
                    // port gives port 0 and is refused even with the box unchecked.
                    if ((setting.use || host[0] || port[0]) && !validTarget(setting.host, setting.port)) {
                        SetDlgItemTextA(dialog, IDC_GATEWAY_MESSAGE,
                                        "Bitte Host (Name oder IPv4-Adresse) und Port 1–65535 eingeben.");
                        return TRUE;
                    }
                    // Tested before storing, because IDOK makes the caller restart the port, which
                    // would cut off the running command.
                    if (mainWindow().commandRunning) {
                        SetDlgItemTextA(dialog, IDC_GATEWAY_MESSAGE,
                                        "Während ein Befehl läuft, bleibt der Port, wie er ist.");
                        return TRUE;
                    }
                    storeGatewaySetting(setting);
                    EndDialog(dialog, IDOK);
                    return TRUE;
                }
                case IDCANCEL:
                    EndDialog(dialog, IDCANCEL);
                    return TRUE;
            }
            break;
    }
    return FALSE;
}

// The port selection window: a dialog of this thread with the COM 1 box.
HWND findPortSelection() {
    HWND found = nullptr;
    EnumThreadWindows(
        GetCurrentThreadId(),
        [](HWND window, LPARAM result) -> BOOL {
            // Recognised by its controls: a window needs both the COM 1 box and an OK button.
            if (GetDlgItem(window, IDC_PORT_CHECK_FIRST) && GetDlgItem(window, IDOK)) {
                *reinterpret_cast<HWND*>(result) = window;
                // FALSE ends the enumeration at the first match. If no window matches, `found`
                // stays null.
                return FALSE;
            }
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&found));
    return found;
}

LRESULT CALLBACK portSelectionSubclass(HWND window, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR, DWORD_PTR) {
    // Catches the click on the added button, which the window's own procedure does not know. All
    // other messages go on to that procedure.
    if (message == WM_COMMAND && LOWORD(wParam) == IDC_GATEWAY_OPEN) {
        if (openGatewayDialog(window)) {
            // The new port is taken at once, as a confirmed COM port is.
            cancelPortSelection();
            restartPort();
        }
        return 0;
    }
    return DefSubclassProc(window, message, wParam, lParam);
}

}  // namespace

// A missing file or key gives an empty host, port 0 and an unused gateway, so a first start runs
// on the COM port.
GatewaySetting loadGatewaySetting() {
    char path[settingsPathCapacity];
    settingsFilePath(path);
    GatewaySetting setting;
    char host[256] = {};
    GetPrivateProfileStringA(section, "host", "", host, sizeof host, path);
    setting.host = host;
    setting.port = static_cast<int>(GetPrivateProfileIntA(section, "port", 0, path));
    setting.use = GetPrivateProfileIntA(section, "use", 0, path) != 0;
    // A file edited by hand: a target the TCP device would refuse is not used.
    if (!validTarget(setting.host, setting.port)) setting.use = false;
    return setting;
}

void storeGatewaySetting(const GatewaySetting& setting) {
    char path[settingsPathCapacity];
    settingsFilePath(path);
    WritePrivateProfileStringA(section, "use", setting.use ? "1" : "0", path);
    WritePrivateProfileStringA(section, "host", setting.host.c_str(), path);
    // Port 0 is written as an empty value, which loadGatewaySetting() reads back as 0.
    WritePrivateProfileStringA(section, "port", setting.port > 0 ? std::to_string(setting.port).c_str() : "", path);
}

// There is one driver for the whole program, so a later call changes the inner driver for everyone
// who holds the reference.
PortDriver& gatewayPortDriver(PortDriver* inner) {
    theDriver().setInner(inner);
    return theDriver();
}

bool portIsGateway(const PortHandle& port) { return theDriver().isGateway(port); }

void addGatewayEntry() {
    HWND selection = findPortSelection();
    // Does nothing if the window is not open or already has the button, so repeated calls add
    // neither a second button nor a second subclass.
    if (!selection || GetDlgItem(selection, IDC_GATEWAY_OPEN)) return;
    // Left of "OK", as wide as its caption needs in the dialog's font (the
    // font of another system may be wider than the dialog units foresee).
    constexpr char caption[] = "M-Bus/Ethernet-Gateway…";
    RECT r{10, 80, 110, 94};
    // Turns dialog units into pixels, which depend on the dialog's font.
    MapDialogRect(selection, &r);
    const auto font = reinterpret_cast<HFONT>(SendDlgItemMessageA(selection, IDOK, WM_GETFONT, 0, 0));
    HDC dc = GetDC(selection);
    // A fresh device context holds the system font, so the dialog's own has to be selected for the
    // measured width to be right. The old one is put back before the context is released.
    HGDIOBJ old = SelectObject(dc, font);
    SIZE text{};
    GetTextExtentPoint32A(dc, caption, static_cast<int>(sizeof caption - 1), &text);
    SelectObject(dc, old);
    ReleaseDC(selection, dc);
    RECT okButton{};
    GetWindowRect(GetDlgItem(selection, IDOK), &okButton);
    MapWindowPoints(nullptr, selection, reinterpret_cast<POINT*>(&okButton), 2);
    // Text, both edges and 16 pixels of margin. With a text of 150 and an edge of 2 this gives
    // 170: a button starting at 20 then ends at 190, and if OK starts at 170, both buttons move
    // right by 190 - 166 = 24.
    const int needed = text.cx + 2 * GetSystemMetrics(SM_CXEDGE) + 16;
    if (r.right - r.left < needed) r.right = r.left + needed;
    if (r.right > okButton.left - 4) {
        // Make room: OK and Abbrechen move right by what the caption needs.
        const int shift = r.right - (okButton.left - 4);
        for (int id : {IDOK, IDCANCEL}) {
            HWND child = GetDlgItem(selection, id);
            RECT c{};
            GetWindowRect(child, &c);
            MapWindowPoints(nullptr, selection, reinterpret_cast<POINT*>(&c), 2);
            SetWindowPos(child, nullptr, c.left + shift, c.top, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
        }
    }
    // For a child window the menu parameter carries the control id. The click arrives under that
    // id in portSelectionSubclass, and the test at the top finds the button by it.
    HWND button = CreateWindowExA(
        0, WC_BUTTONA, caption, WS_CHILD | WS_VISIBLE | WS_TABSTOP, r.left, r.top, r.right - r.left, r.bottom - r.top,
        selection, reinterpret_cast<HMENU>(static_cast<INT_PTR>(IDC_GATEWAY_OPEN)), mainWindow().instance, nullptr);
    SendMessageA(button, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
    SetWindowSubclass(selection, portSelectionSubclass, 1, 0);
}

// True only if a setting was stored; cancelling, or a dialog that could not be created, gives
// false and the port stays untouched.
bool openGatewayDialog(HWND owner) {
    return DialogBoxParamA(mainWindow().instance, MAKEINTRESOURCEA(IDD_SERVICE_GATEWAY), owner, gatewayDialogProcedure,
                           0) == IDOK;
}
