/*
 * Shows a modeless dialog with check boxes for the ports and lets its user drive it through the
 * PortSelectionView interface. create comes first, as the other methods use the handle it stores.
 * OK and cancel are passed to confirmPortSelection and cancelPortSelection; the dialog procedure
 * closes nothing itself, and hide keeps the window for the next create.
 */
#include "app/port_selection/port_selection_dialog_win32.h"

#include <windows.h>

#include "app/main_window.h"
#include "resources/resource.h"

namespace {

INT_PTR CALLBACK portSelectionProcedure(HWND, UINT message, WPARAM wParam, LPARAM) {
    switch (message) {
        case WM_INITDIALOG:
            return TRUE;
        case WM_COMMAND:
            switch (LOWORD(wParam)) {
                case IDOK:
                    confirmPortSelection();
                    return TRUE;
                case IDCANCEL:  // "Abbrechen" and the caption's close button
                    cancelPortSelection();
                    return TRUE;
            }
            break;
    }
    return FALSE;
}

// The template's caption is English; the window shows the German one.
constexpr char portSelectionCaption[] = "COM - Port Auswahl";

class Win32PortSelectionView : public PortSelectionView {
public:
    bool create(int& errorNumber) override {
        // IsWindow is needed as well, because the handle stays set after the window is destroyed,
        // for instance together with its owner.
        if (dialog_ && IsWindow(dialog_)) return true;
        dialog_ = CreateDialogParamA(mainWindow().instance, MAKEINTRESOURCEA(IDD_PORT_SELECTION), mainWindow().window,
                                     portSelectionProcedure, 0);
        if (!dialog_) {
            // The code has to be read at once, before another call can replace it; errorNumber is
            // written only on failure.
            errorNumber = static_cast<int>(GetLastError());
            return false;
        }
        return true;
    }
    void setBoxEnabled(int portNumber, bool enabled) override {
        EnableWindow(GetDlgItem(dialog_, boxId(portNumber)), enabled ? TRUE : FALSE);
    }
    void setBoxChecked(int portNumber, bool checked) override {
        CheckDlgButton(dialog_, boxId(portNumber), checked ? BST_CHECKED : BST_UNCHECKED);
    }
    bool isBoxChecked(int portNumber) const override {
        return IsDlgButtonChecked(dialog_, boxId(portNumber)) == BST_CHECKED;
    }
    void show() override {
        SetWindowTextA(dialog_, portSelectionCaption);
        ShowWindow(dialog_, SW_SHOW);
    }
    void hide() override { ShowWindow(dialog_, SW_HIDE); }

private:
    // Port numbers start at 1 and the box ids must run consecutively: port 3 gives
    // IDC_PORT_CHECK_FIRST + 2.
    static int boxId(int portNumber) { return IDC_PORT_CHECK_FIRST + portNumber - 1; }
    HWND dialog_ = nullptr;
};

}  // namespace

PortSelectionView& win32PortSelectionView() {
    static Win32PortSelectionView view;
    return view;
}
