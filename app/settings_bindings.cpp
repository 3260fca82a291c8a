#include "app/settings_bindings.h"

#include "app/main_window.h"
#include "mbus/core/fixed_text.h"
#include "resources/resource.h"
#include "app/port_selection/port_selection_dialog_win32.h"

int ComboBaudRateList::count() const {
    LRESULT n = SendMessageA(combo_, CB_GETCOUNT, 0, 0);
    return n == CB_ERR ? 0 : static_cast<int>(n);
}

void ComboBaudRateList::append(const char* text) {
    SendMessageA(combo_, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text));
}

void ComboBaudRateList::deleteAt(int position) {
    SendMessageA(combo_, CB_DELETESTRING, static_cast<WPARAM>(position), 0);
}

void ComboBaudRateList::select(int position) {
    // An index the list does not hold (or -1) clears the selection.
    if (position < 0 || position >= count()) position = -1;
    SendMessageA(combo_, CB_SETCURSEL, static_cast<WPARAM>(position), 0);
}

int ComboBaudRateList::selected() const {
    LRESULT position = SendMessageA(combo_, CB_GETCURSEL, 0, 0);
    return position == CB_ERR ? -1 : static_cast<int>(position);
}

namespace {

// Title of the driver's boxes: "COM - Modul" followed by 17 blanks.
constexpr char serialBoxTitle[] = "COM - Modul                 ";

// Title of the box shown when the port selection window cannot be created:
// "error" followed by 18 blanks.
constexpr char portSelectionErrorTitle[] = "error                  ";

// Both boxes have no owner window, as the driver's boxes always had.
void showOpenFailureBox(PortOpenError error) {
    const char* text = portOpenErrorText(error);
    if (text) MessageBoxA(nullptr, text, serialBoxTitle, MB_OK | MB_ICONERROR);
}

void showSelectionFailureBox(int errorNumber) {
    char text[64];
    formatText(text, "SelectPort Window: %d", errorNumber);
    MessageBoxA(nullptr, text, portSelectionErrorTitle, MB_OK);
}

class StatusEdit : public StatusLine {
public:
    void setText(const char* text) override { SetDlgItemTextA(mainWindow().window, IDC_PORT_STATUS, text); }
};

// The check mark of a main-window menu item, by its command id.
class CheckedMenuItem : public MenuCheckMark {
public:
    explicit CheckedMenuItem(UINT command) : command_(command) {}
    bool isChecked() const override {
        UINT state = GetMenuState(GetMenu(mainWindow().window), command_, MF_BYCOMMAND);
        return state != static_cast<UINT>(-1) && (state & MF_CHECKED) != 0;
    }
    void setChecked(bool checked) override {
        CheckMenuItem(GetMenu(mainWindow().window), command_, MF_BYCOMMAND | (checked ? MF_CHECKED : MF_UNCHECKED));
    }

private:
    UINT command_;
};

}  // namespace

void bindMainWindowSettings(PortDriver* driver) {
    // The bindings live for the whole run (static storage, like MainWindow).
    static ComboBaudRateList mainList(nullptr);
    static StatusEdit statusLine;
    static CheckedMenuItem extendedRatesItem(IDM_EXTENDED_BAUDRATES);
    static CheckedMenuItem fastTimingItem(IDM_FAST_TIMING);
    mainList = ComboBaudRateList(GetDlgItem(mainWindow().window, IDC_BAUD_COMBO));

    PortSettingsUi ui;
    ui.baudRateList = &mainList;
    ui.statusLine = &statusLine;
    ui.extendedMenuItem = &extendedRatesItem;
    ui.fastTimingMenuItem = &fastTimingItem;
    ui.portSelection = &win32PortSelectionView();
    ui.driver = driver;
    ui.focusMainWindow = [] { SetFocus(mainWindow().window); };
    ui.commandRunning = [] { return mainWindow().commandRunning.load(); };
    ui.showOpenFailure = showOpenFailureBox;
    ui.showSelectionFailure = showSelectionFailureBox;
    bindPortSettingsUi(ui);
}
