#include "app/info_dialog.h"

#include <windows.h>

#include <string>
#include <vector>

#include "app/main_window.h"
#include "app/program_folder.h"
#include "resources/resource.h"

namespace {

// The notice is a page of text; a larger file is shown up to this size
// rather than asking for an allocation as large as the file.
constexpr DWORD legalNoticeReadLimit = 1024 * 1024;

HBITMAP infoPicture = nullptr;  // the bitmap handed to control 1031 while the dialog is open

INT_PTR CALLBACK infoProcedure(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
    switch (message) {
        case WM_INITDIALOG: {
            SetWindowTextA(dialog, "Info...");
            SetDlgItemTextA(dialog, IDC_INFO_VERSION, "Software Version 1.0");
            const std::string notice = legalNoticeText(programDirectory());
            SetDlgItemTextA(dialog, IDC_INFO_NOTICE, notice.c_str());
            infoPicture = LoadBitmapA(mainWindow().instance, MAKEINTRESOURCEA(IDB_INFO_PICTURE));
            if (infoPicture) {
                auto previous = reinterpret_cast<HBITMAP>(SendDlgItemMessageA(
                    dialog, IDC_INFO_PICTURE, STM_SETIMAGE, IMAGE_BITMAP, reinterpret_cast<LPARAM>(infoPicture)));
                // The picture the template loaded is no longer shown by anyone.
                if (previous && previous != infoPicture) DeleteObject(previous);
            }
            return TRUE;
        }
        case WM_COMMAND:
            // Only OK (and Enter, which the dialog turns into it); Escape arrives
            // as command 2 and is ignored.
            if (LOWORD(wParam) == IDOK) {
                EndDialog(dialog, 0);
                return TRUE;
            }
            return FALSE;
        case WM_DESTROY:
            if (infoPicture) {
                SendDlgItemMessageA(dialog, IDC_INFO_PICTURE, STM_SETIMAGE, IMAGE_BITMAP, 0);
                DeleteObject(infoPicture);
                infoPicture = nullptr;
            }
            return FALSE;
    }
    return FALSE;
}

}  // namespace

namespace {

// Reads the file whole, up to its first zero byte; false when it cannot be
// opened for reading (missing, or locked by another program).
bool readNoticeFile(const char* path, std::string& text) {
    HANDLE file =
        CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    LARGE_INTEGER size{};
    DWORD wanted = 0;
    if (GetFileSizeEx(file, &size) && size.QuadPart > 0) {
        wanted = size.QuadPart > legalNoticeReadLimit ? legalNoticeReadLimit : static_cast<DWORD>(size.QuadPart);
    }
    std::vector<char> buffer(wanted + 1, '\0');
    DWORD got = 0;
    if (wanted > 0 && !ReadFile(file, buffer.data(), wanted, &got, nullptr)) got = 0;
    CloseHandle(file);
    buffer[got] = '\0';
    text = buffer.data();  // up to the first zero byte
    return true;
}

std::string notFound(const char* fileName) { return std::string(fileName) + " - File not found!"; }

}  // namespace

std::string readLegalNotice(const char* fileName) {
    std::string text;
    return readNoticeFile(fileName, text) ? text : notFound(fileName);
}

std::string legalNoticeText(const std::string& besideProgram) {
    std::string text;
    if (readNoticeFile(legalNoticeFileName, text)) return text;
    if (!besideProgram.empty() && readNoticeFile((besideProgram + legalNoticeFileName).c_str(), text)) return text;
    return notFound(legalNoticeFileName);
}

void openInfoDialog() {
    MainWindow& ui = mainWindow();
    DialogBoxParamA(ui.instance, MAKEINTRESOURCEA(IDD_INFO), ui.window, infoProcedure, 0);
}
