/*
 * Creates four child dialogs, presets and shows one of them for a clicked parameter row, and turns
 * its entry into a launch request. createParameterPanels has to run once the main window exists;
 * openPanel then hides all panels and shows the wanted one. The button, Enter inside a panel and
 * sendFromFocusedPanel all end in panelProcedure, which runs the panel's send function unless a
 * command is running. The window handles are shared through mainWindow(), and the presets come
 * from the stored parameter rows or the selected device.
 */
#include "app/panels/parameter_panels_win32.h"

#include <string>

#include "app/command_launch.h"
#include "app/main_window.h"
#include "app/parameter_values.h"
#include "app/settings_bindings.h"
#include "app/command_texts.h"
#include "mbus/link/command_catalogue.h"
#include "converters/panel_entries.h"
#include "converters/sensor_types.h"
#include "converters/temperature_offset.h"
#include "resources/resource.h"
#include "settings/port_settings.h"

namespace {

constexpr char messageTitle[] = "Quorvel Message";
constexpr char sendCaption[] = "Parameter senden";
constexpr char unknownSensorTypeText[] = "Unbekannter Sensortyp: bitte einen Sensortyp aus der Liste wählen.";

void showRefusal(const char* text) { MessageBoxA(mainWindow().window, text, messageTitle, MB_ICONERROR | MB_OK); }

void show(HWND panel) {
    if (panel) ShowWindow(panel, SW_SHOW);
}

// The German captions replace the template texts when a panel is created.
void setCaptions(HWND panel, int labelId, const char* label, int buttonId) {
    SetDlgItemTextA(panel, labelId, label);
    SetDlgItemTextA(panel, buttonId, sendCaption);
}

// The send actions. The lock disables the send buttons while a command
// runs, but Enter in a panel still arrives as IDOK, so each action also
// checks that no command runs: one command at a time.
void sendBaudRate(HWND panel) {
    // Without a selection CB_GETCURSEL gives CB_ERR, which is -1; baudRateToSend gets the last
    // rate as well, so that it has something to fall back on.
    const int selected = static_cast<int>(SendDlgItemMessageA(panel, IDC_PANEL_COMBO, CB_GETCURSEL, 0, 0));
    requestSetBaudRate(baudRateToSend(selected, lastSentBaudRate()));
}

void sendPrimaryAddress(HWND panel) {
    char text[256] = "";
    // The buffer starts empty, so a failed read is parsed as empty text; an entry longer than 255
    // characters is cut.
    GetDlgItemTextA(panel, IDC_PANEL_EDIT, text, sizeof text);
    std::int32_t address = 0;
    if (parsePrimaryAddress(text, address)) {
        requestSetPrimaryAddress(address);
    } else {
        showRefusal(windowRefusalText(CommandKind::SetPrimaryAddress));
    }
}

void sendTemperatureOffset(HWND panel) {
    char text[256] = "";
    GetDlgItemTextA(panel, IDC_PANEL_EDIT, text, sizeof text);
    std::int32_t tenths = 0;
    // The parser is the one the preview uses, so an entry is accepted or refused just as the
    // preview showed it. The number passed on counts tenths of a degree: 2 stands for 0,2 °C.
    if (parseTemperatureOffset(text, tenths)) {
        requestSetTemperatureOffset(tenths);
    } else {
        showRefusal(windowRefusalText(CommandKind::SetTemperatureOffset));
    }
}

void sendSensorType(HWND panel) {
    // With text typed into the entry field the list has no selection unless
    // the text is one of the labels; any other text is no sensor code:
    // nothing is sent, and the user is told so.
    HWND combo = GetDlgItem(panel, IDC_PANEL_COMBO);
    int selected = static_cast<int>(SendMessageA(combo, CB_GETCURSEL, 0, 0));
    if (selected < 0) {
        char typed[256] = "";
        GetWindowTextA(combo, typed, sizeof typed);
        // Starting at -1 searches the whole list. A match needs the complete label but ignores
        // case, and CB_ERR (-1) again means that nothing was found.
        selected = static_cast<int>(
            SendMessageA(combo, CB_FINDSTRINGEXACT, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(typed)));
        if (selected >= 0) SendMessageA(combo, CB_SETCURSEL, static_cast<WPARAM>(selected), 0);
    }
    // The position itself goes out as the sensor code, so it must lie between 0 and
    // sensorTypeCount - 1; the -1 of a failed search ends here too.
    if (selected < 0 || selected >= sensorTypeCount) {
        showRefusal(unknownSensorTypeText);
        return;
    }
    requestSetSensorType(selected);
}

// Beside the temperature-offset entry, as the engineer types: the offset
// the entry sends ("= 0,2 °C" for "2"), or that it is refused.
void showTemperatureOffsetPreview(HWND panel) {
    char text[256] = "";
    GetDlgItemTextA(panel, IDC_PANEL_EDIT, text, sizeof text);
    std::int32_t tenths = 0;
    std::string preview;
    // Empty text that does not parse leaves the preview blank, so a cleared entry is not called
    // invalid.
    if (parseTemperatureOffset(text, tenths))
        preview = "= " + temperatureOffsetText(tenths);
    else if (text[0] != '\0')
        preview = "ungültig";
    SetDlgItemTextA(panel, IDC_PANEL_TEMP_PREVIEW, preview.c_str());
}

// The common part of the four procedures: captions at creation, the send
// action for the button and for Enter, nothing for Esc.
INT_PTR panelProcedure(HWND panel, UINT message, WPARAM wParam, int labelId, const char* label, int buttonId,
                       void (*send)(HWND)) {
    switch (message) {
        case WM_INITDIALOG:
            setCaptions(panel, labelId, label, buttonId);
            return TRUE;
        case WM_COMMAND: {
            const int id = LOWORD(wParam);
            // The primary-address panel has an entry with the same id, so the button id tells
            // whether the change belongs to the temperature panel, the only one with a preview.
            if (id == IDC_PANEL_EDIT && HIWORD(wParam) == EN_CHANGE && buttonId == IDC_PANEL_TEMP_SEND) {
                showTemperatureOffsetPreview(panel);
                return TRUE;
            }
            if (id == IDOK || id == buttonId) {
                if (!mainWindow().commandRunning) send(panel);
                return TRUE;
            }
            if (id == IDCANCEL) return TRUE;
            return FALSE;
        }
        default:
            return FALSE;
    }
}

}  // namespace

// A dialog procedure has a fixed signature with no room for extra arguments, so each panel gets a
// thin one that binds its caption, button and send function.
INT_PTR CALLBACK baudRatePanelProcedure(HWND panel, UINT message, WPARAM wParam, LPARAM) {
    return panelProcedure(panel, message, wParam, IDC_PANEL_BAUDRATE_LABEL, "Neue Baudrate:", IDC_PANEL_BAUDRATE_SEND,
                          sendBaudRate);
}

INT_PTR CALLBACK primaryAddressPanelProcedure(HWND panel, UINT message, WPARAM wParam, LPARAM) {
    return panelProcedure(panel, message, wParam, IDC_PANEL_PRIMARY_LABEL,
                          "Neue Primäradresse:", IDC_PANEL_PRIMARY_SEND, sendPrimaryAddress);
}

INT_PTR CALLBACK temperatureOffsetPanelProcedure(HWND panel, UINT message, WPARAM wParam, LPARAM) {
    return panelProcedure(panel, message, wParam, IDC_PANEL_TEMP_LABEL, "Neuer Temperatur-Offset:", IDC_PANEL_TEMP_SEND,
                          sendTemperatureOffset);
}

INT_PTR CALLBACK sensorTypePanelProcedure(HWND panel, UINT message, WPARAM wParam, LPARAM) {
    return panelProcedure(panel, message, wParam, IDC_PANEL_SENSOR_LABEL, "Neuer Sensortyp:", IDC_PANEL_SENSOR_SEND,
                          sendSensorType);
}

namespace {

// A pointer to member names the field rather than the handle, so the table can be constant
// although the panels are created at run time.
struct PanelSend {
    HWND MainWindow::*panel;
    int buttonId;
};

constexpr PanelSend panelSends[] = {
    {&MainWindow::baudRatePanel, IDC_PANEL_BAUDRATE_SEND},
    {&MainWindow::primaryAddressPanel, IDC_PANEL_PRIMARY_SEND},
    {&MainWindow::temperatureOffsetPanel, IDC_PANEL_TEMP_SEND},
    {&MainWindow::sensorTypePanel, IDC_PANEL_SENSOR_SEND},
};

}  // namespace

bool sendFromFocusedPanel() {
    const MainWindow& ui = mainWindow();
    HWND focus = GetFocus();
    for (const PanelSend& send : panelSends) {
        HWND panel = ui.*send.panel;
        // IsChild is false for the panel itself, so both tests are needed: the focus may sit on
        // the dialog or on a control inside it.
        if (!panel || !IsWindowVisible(panel) || !focus || (focus != panel && !IsChild(panel, focus))) continue;
        // The WM_COMMAND of a button click takes the usual path through panelProcedure, including
        // its check for a running command. So true means only that a panel had the focus, not that
        // anything was sent.
        SendMessageA(panel, WM_COMMAND, MAKEWPARAM(send.buttonId, BN_CLICKED),
                     reinterpret_cast<LPARAM>(GetDlgItem(panel, send.buttonId)));
        return true;
    }
    return false;
}

void presetPrimaryAddress(const char* address) {
    HWND panel = mainWindow().primaryAddressPanel;
    // A hidden panel needs no update, as openPanel sets the address again before showing it.
    if (panel && IsWindowVisible(panel)) SetDlgItemTextA(panel, IDC_PANEL_EDIT, address);
}

void createParameterPanels() {
    MainWindow& ui = mainWindow();
    auto create = [&ui](int templateId, DLGPROC procedure) {
        // CreateDialogParamA handles WM_INITDIALOG before it returns, so the captions are set
        // before the handle is stored. A failed creation leaves null, which show and hideAllPanels
        // skip.
        return CreateDialogParamA(ui.instance, MAKEINTRESOURCEA(templateId), ui.window, procedure, 0);
    };
    ui.baudRatePanel = create(IDD_PANEL_BAUDRATE, baudRatePanelProcedure);
    ui.primaryAddressPanel = create(IDD_PANEL_PRIMARY_ADDRESS, primaryAddressPanelProcedure);
    ui.temperatureOffsetPanel = create(IDD_PANEL_TEMP_OFFSET, temperatureOffsetPanelProcedure);
    ui.sensorTypePanel = create(IDD_PANEL_SENSOR_TYPE, sensorTypePanelProcedure);

    if (ui.baudRatePanel) {
        ComboBaudRateList rates(GetDlgItem(ui.baudRatePanel, IDC_PANEL_COMBO));
        fillBaudRateList(rates);
    }
    if (ui.sensorTypePanel) fillSensorTypeList(GetDlgItem(ui.sensorTypePanel, IDC_PANEL_COMBO));
}

void fillSensorTypeList(HWND comboBox) {
    // The order matters: sendSensorType sends the list position as the code, so the third label,
    // at position 2, goes out as 2. A combo box that sorts its entries would break this.
    for (const char* label : sensorTypeLabels) {
        SendMessageA(comboBox, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(label));
    }
}

void hideAllPanels() {
    const MainWindow& ui = mainWindow();
    for (HWND panel : {ui.baudRatePanel, ui.primaryAddressPanel, ui.temperatureOffsetPanel, ui.sensorTypePanel}) {
        if (panel) ShowWindow(panel, SW_HIDE);
    }
}

void openPanel(ParameterPanel panel, int row) {
    hideAllPanels();
    MainWindow& ui = mainWindow();
    // The value the parameter list shows on the row clicked.
    const char* value = shownParameterValue(row);

    switch (panel) {
        case ParameterPanel::baudRate: {
            if (!ui.baudRatePanel) return;
            ComboBaudRateList rates(GetDlgItem(ui.baudRatePanel, IDC_PANEL_COMBO));
            // The setting can differ from the last opening, so the list is adjusted first; the
            // position selected next counts in the adjusted list.
            setExtendedBaudRates(rates, portSettings().extendedBaudRates);
            rates.select(baudRatePresetPosition(value));
            show(ui.baudRatePanel);
            break;
        }
        case ParameterPanel::primaryAddress:
            // The address of the search list, not the value of the parameter row.
            SetDlgItemTextA(ui.primaryAddressPanel, IDC_PANEL_EDIT, ui.selectedPrimaryAddress);
            show(ui.primaryAddressPanel);
            break;
        case ParameterPanel::sensorType:
            SendDlgItemMessageA(ui.sensorTypePanel, IDC_PANEL_COMBO, CB_SETCURSEL,
                                static_cast<WPARAM>(sensorPresetPosition(value)), 0);
            show(ui.sensorTypePanel);
            break;
        case ParameterPanel::temperatureOffset:
            SetDlgItemTextA(ui.temperatureOffsetPanel, IDC_PANEL_EDIT, value);
            show(ui.temperatureOffsetPanel);
            break;
        case ParameterPanel::none:
            break;
    }
}

// Handed out by reference so that a caller can store a new rate; sendBaudRate itself only reads
// it.
std::int32_t& lastSentBaudRate() {
    static std::int32_t rate = 0;  // user-interface thread only
    return rate;
}
