#include "app/startup.h"

#include <commctrl.h>

#include <iterator>

#include "app/command_launch.h"
#include "app/commissioning.h"
#include "app/main_window.h"
#include "app/raw_data_window.h"
#include "app/settings_bindings.h"
#include "app/device_status.h"
#include "app/file_menu.h"
#include "app/help_window.h"
#include "app/reading_capture.h"
#include "app/recent_devices_menu.h"
#include "app/search_list.h"
#include "app/window_memory.h"
#include "app/window_procedure.h"
#include "app/panels/parameter_panels_win32.h"
#include "app/service/analysis_details.h"
#include "app/service/gateway.h"
#include "app/service/line_check_runner.h"
#include "app/service/service_controls.h"
#include "app/service/meter_key_store.h"
#include "resources/resource.h"
#include "settings/port_settings.h"

namespace {

// Shown texts of the main window's controls, set in this order.
struct ControlText {
    int id;
    const char* text;
};

constexpr ControlText shownTexts[] = {
    {IDC_BAUD_LABEL, "Baudrate:"},
    {IDC_GROUP_COMMUNICATION, "Kommunikation M-Bus"},
    {IDC_CONNECTION_TEST, "Verbindungstest"},
    {IDC_GROUP_SEARCH, "Suche am M-Bus"},
    {IDC_SEARCH_HINT, "Automatische Ermittlung der Adressen der M-Bus-Geräte"},
    {IDC_SELECT_HINT, "Auswahl des Zählers durch Anklicken der Sekundäradresse"},
    {IDC_SEARCH_START, "Suche starten"},
    {IDC_SEARCH_ABORT, "Suche abbrechen"},
    {IDC_STATUS_LABEL, "Status"},
    {IDC_SEARCH_MASK_LABEL, "Suchmaske"},
    {IDC_GROUP_MODULE, "Modul - Parameter"},
    {IDC_DEVICE_LABEL, "M-Bus-Gerät:"},
    {IDC_TYPE_LABEL, "Typ:"},
    {IDC_PARAMETER_HINT, "Zu ändernden Parameter anklicken"},
    {IDC_GET_PARAMETERS, "Parameter abrufen"},
};

// The drop-downs by position; the menu bar's fourth, "Hilfe", is ours.
constexpr const char* dropDownTexts[] = {"&Datei", "&Optionen", "&Info...", "&Hilfe"};

struct MenuItemText {
    int dropDown;
    UINT command;
    const char* text;
};

constexpr MenuItemText menuItemTexts[] = {
    {0, IDM_EXIT, "&Beenden"},
    {1, IDM_RAW_DATA, "M-Bus &Rohdaten"},
    {1, IDM_DATA_ANALYSIS, "M-Bus Daten&analyse"},
    {1, IDM_EXTENDED_BAUDRATES, "&Erweiterte Baudraten"},
    {1, IDM_FAST_TIMING, "&Schnelle Buszeiten (EN 13757-2)"},
    {3, IDM_HELP, "&Hilfe anzeigen\tF1"},
    {3, IDM_INFO, "&Info..."},
};

void registerMainWindowClass(HINSTANCE instance) {
    WNDCLASSA windowClass = {};
    windowClass.style = CS_HREDRAW | CS_VREDRAW;
    windowClass.lpfnWndProc = mainWindowProcedure;
    windowClass.cbWndExtra = DLGWINDOWEXTRA;  // the dialog manager's storage (30 bytes)
    windowClass.hInstance = instance;
    windowClass.hIcon = LoadIconA(instance, MAKEINTRESOURCEA(IDI_QUORVEL));
    windowClass.hCursor = LoadCursorA(nullptr, IDC_ARROW);
    windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    windowClass.lpszClassName = "TESTBOX";
    if (!RegisterClassA(&windowClass)) MessageBoxA(nullptr, "Fehler", "", MB_OK);
}

void renameMenu(HWND window) {
    HMENU menu = GetMenu(window);
    for (int position = 0; position < static_cast<int>(std::size(dropDownTexts)); ++position) {
        HMENU dropDown = GetSubMenu(menu, position);
        ModifyMenuA(menu, static_cast<UINT>(position), MF_BYPOSITION | MF_STRING | MF_POPUP,
                    reinterpret_cast<UINT_PTR>(dropDown), dropDownTexts[position]);
    }
    for (const MenuItemText& item : menuItemTexts) {
        HMENU dropDown = GetSubMenu(menu, item.dropDown);
        ModifyMenuA(dropDown, item.command, MF_BYCOMMAND | MF_STRING, item.command, item.text);
    }
    DrawMenuBar(window);
}

// An 8-point font at the screen's vertical pixels per inch.
HFONT createListFont(HWND window, int weight) {
    HDC screen = GetDC(window);
    const int pixelsPerInch = GetDeviceCaps(screen, LOGPIXELSY);
    ReleaseDC(window, screen);
    const int height = -(8 * pixelsPerInch) / 72;  // truncates toward zero
    return CreateFontA(height, 0, 0, 0, weight, 0, 0, 0, 0, 0, 0, 0, 0, "Microsoft Sans Serif");
}

}  // namespace

bool startMainWindow(HINSTANCE instance, PortDriver* driver) {
    MainWindow& ui = mainWindow();
    ui.closing = false;
    ui.commandRunning = false;
    ui.selectedSecondaryAddress[0] = '\0';
    ui.selectedPrimaryAddress[0] = '\0';
    ui.rawDataWindow = nullptr;
    ui.analysisWindow = nullptr;
    ui.analysisList = nullptr;

    registerMainWindowClass(instance);

    INITCOMMONCONTROLSEX controls = {sizeof controls, ICC_LISTVIEW_CLASSES | ICC_PROGRESS_CLASS};
    InitCommonControlsEx(&controls);

    ui.instance = instance;
    ui.window = CreateDialogParamA(instance, "TESTBOX", nullptr, nullptr, 0);
    if (!ui.window) return false;
    ui.searchList = GetDlgItem(ui.window, IDC_SEARCH_LIST);
    ui.parameterList = GetDlgItem(ui.window, IDC_PARAMETER_LIST);
    ui.progressBar = GetDlgItem(ui.window, IDC_PROGRESS);
    // The engine's progress on the worker becomes worker events: raw-data
    // lines in batches, search steps; every telegram's status byte is kept
    // for the reading's status line.
    appEngine().setRawDataSink(appendRawDataLine);
    appEngine().setSearchStepSink(reportSearchStep);
    // The keys of encrypted meters from Quorvel-keys.dat, for every reading.
    loadWindowMeterKeys();
    appEngine().setTelegramSink([](int telegramNo, const std::uint8_t* frame, int length) {
        constexpr int statusPosition = 16;  // fixed data header: status byte
        if (frame && length > statusPosition) noteTelegramStatus(frame[statusPosition]);
        collectTelegramDetails(telegramNo, frame, length);
    });

    for (const ControlText& control : shownTexts) SetDlgItemTextA(ui.window, control.id, control.text);
    renameMenu(ui.window);
    installFileMenu(ui.window);
    installCommissioningMenu(ui.window);
    installRecentDevicesMenu(ui.window);
    // Shown, but closed to input until start-up is done: the port's failure
    // box has no owner, and a click behind it must not start a command while
    // the lists have no columns and the baud list is empty.
    EnableWindow(ui.window, FALSE);
    // Where the user had it last time, if a monitor shows that place today.
    restoreMainWindowPosition(ui.window);
    ShowWindow(ui.window, SW_SHOW);

    // A chosen M-Bus/Ethernet gateway takes the place of the COM port.
    bindMainWindowSettings(&gatewayPortDriver(driver));
    restartPort();
    showFastTiming();

    ComboBaudRateList mainList(GetDlgItem(ui.window, IDC_BAUD_COMBO));
    fillBaudRateList(mainList);
    selectBaudRate(mainList, portSettings().baudRate);

    watchSearchListRightClicks();
    // The whole row is the selection: a selection box measured for the
    // list's normal font would cut the bold name of a selected row.
    for (HWND list : {ui.searchList, ui.parameterList})
        SendMessageA(list, LVM_SETEXTENDEDLISTVIEWSTYLE, LVS_EX_FULLROWSELECT, LVS_EX_FULLROWSELECT);
    listInsertColumn(ui.searchList, 0, "Sekundär", 190);
    listInsertColumn(ui.searchList, 1, "Primär", 50);
    listInsertColumn(ui.parameterList, 0, "Parameter", 150);
    listInsertColumn(ui.parameterList, 1, "Wert", 200);

    ui.boldListFont = createListFont(ui.window, FW_BOLD);
    ui.normalListFont = createListFont(ui.window, FW_NORMAL);

    // The four hidden panels from 104..107 with their procedures, the
    // baud-rate panel's six rates and the twelve sensor types.
    createParameterPanels();
    // The search-kind choice and the commissioning menu item.
    createServiceControls(ui.window);

    // An indeterminate bar that moves by itself every 30 ms; it stays hidden
    // until a worker shows it.
    SetWindowLongPtrA(ui.progressBar, GWL_STYLE, GetWindowLongPtrA(ui.progressBar, GWL_STYLE) | PBS_MARQUEE);
    SendMessageA(ui.progressBar, PBM_SETMARQUEE, TRUE, 30);

    EnableWindow(ui.window, TRUE);
    return true;
}

namespace {

bool inPanel(HWND window) {
    const MainWindow& ui = mainWindow();
    for (HWND panel : {ui.baudRatePanel, ui.primaryAddressPanel, ui.temperatureOffsetPanel, ui.sensorTypePanel})
        if (panel && (window == panel || IsChild(panel, window))) return true;
    return false;
}

// The main window's keys, wherever in it the focus is: F5 starts the search,
// Esc stops a running one (in a panel Esc stays the panel's: nothing), F1
// opens the help. As the buttons and the menu do it: a command message.
bool takeMainWindowKey(const MSG& message) {
    const MainWindow& ui = mainWindow();
    if (message.message != WM_KEYDOWN || !ui.window) return false;
    if (message.hwnd != ui.window && !IsChild(ui.window, message.hwnd)) return false;
    int command = 0;
    switch (message.wParam) {
        case VK_F5:
            command = IDC_SEARCH_START;
            break;
        case VK_ESCAPE: {
            const BusCommand* running = ui.commandRunning ? currentCommand() : nullptr;
            const bool searching =
                running && (running->kind == CommandKind::SlaveSearch || running->kind == CommandKind::PrimarySearch);
            if (!searching || inPanel(message.hwnd)) return false;
            command = IDC_SEARCH_ABORT;
            break;
        }
        case VK_F1:
            command = IDM_HELP;
            break;
        default:
            return false;
    }
    PostMessageA(ui.window, WM_COMMAND, MAKEWPARAM(command, 0), 0);
    return true;
}

}  // namespace

bool routeDialogKeyboard(MSG& message) {
    const MainWindow& ui = mainWindow();
    if (takeMainWindowKey(message)) return true;
    // Read anew for every message: the secondary windows come and go.
    const HWND windows[] = {ui.baudRatePanel,   ui.primaryAddressPanel, ui.temperatureOffsetPanel,
                            ui.sensorTypePanel, ui.rawDataWindow,       ui.analysisWindow,
                            helpWindow()};
    for (HWND window : windows)
        if (window && IsWindow(window) && IsDialogMessageA(window, &message)) return true;
    return false;
}

int runMessageLoop() {
    MSG message;
    while (GetMessageA(&message, nullptr, 0, 0) > 0) {
        if (routeDialogKeyboard(message)) continue;
        TranslateMessage(&message);
        DispatchMessageA(&message);
    }
    return message.message == WM_QUIT ? static_cast<int>(message.wParam) : 0;
}

int runQuorvel(HINSTANCE instance) {
    // The program's own line check; before start-up, which adds its menu item.
    setLineCheckRunner(checkTheLine);
    // Without a main window there is nothing to run.
    if (!startMainWindow(instance, nullptr)) return 1;
    runMessageLoop();
    return 0;
}
