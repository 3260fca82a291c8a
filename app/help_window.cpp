#include "app/help_window.h"

#include <string>
#include <vector>

#include "app/main_window.h"
#include "app/program_folder.h"
#include "resources/document_ids.h"

namespace {

constexpr char messageTitle[] = "Quorvel Message";

// LIESMICH.txt is a few pages; a larger file is shown up to this size.
constexpr DWORD helpReadLimit = 1024 * 1024;

HWND openWindow = nullptr;
HFONT textFont = nullptr;  // a fixed-width font: LIESMICH lines up its columns

bool fileExists(const std::string& path) {
    const DWORD attributes = GetFileAttributesA(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// The file's bytes, at most helpReadLimit; false when it cannot be read.
bool readWhole(const std::string& path, std::string& bytes) {
    HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    LARGE_INTEGER size{};
    DWORD wanted = 0;
    if (GetFileSizeEx(file, &size) && size.QuadPart > 0)
        wanted = size.QuadPart > helpReadLimit ? helpReadLimit : static_cast<DWORD>(size.QuadPart);
    bytes.assign(wanted, '\0');
    DWORD got = 0;
    if (wanted > 0 && !ReadFile(file, bytes.data(), wanted, &got, nullptr)) got = 0;
    bytes.resize(got);
    CloseHandle(file);
    return true;
}

// LIESMICH.txt is UTF-8 (with a byte order mark) and CR LF; a file that is
// no valid UTF-8 is taken as Windows-1252. Lone LF become CR LF, which the
// edit needs for a line break.
std::wstring helpText(const std::string& bytes) {
    std::string text = bytes.compare(0, 3, "\xEF\xBB\xBF") == 0 ? bytes.substr(3) : bytes;
    std::wstring wide;
    if (!text.empty()) {
        UINT codePage = CP_UTF8;
        int length =
            MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), static_cast<int>(text.size()), nullptr, 0);
        if (length <= 0) {
            codePage = 1252;
            length = MultiByteToWideChar(1252, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
        }
        wide.assign(static_cast<std::size_t>(length > 0 ? length : 0), L'\0');
        if (length > 0)
            MultiByteToWideChar(codePage, 0, text.data(), static_cast<int>(text.size()), wide.data(), length);
    }
    std::wstring lines;
    lines.reserve(wide.size() + wide.size() / 32);
    for (std::size_t i = 0; i < wide.size(); ++i) {
        if (wide[i] == L'\n' && (i == 0 || wide[i - 1] != L'\r')) lines += L'\r';
        lines += wide[i];
    }
    return lines;
}

// The edit fills the window above the "Schließen" button at the bottom right.
void layOut(HWND window) {
    RECT client;
    GetClientRect(window, &client);
    RECT units = {4, 4, 54, 14};  // margin, button width and height in dialog units
    MapDialogRect(window, &units);
    const int margin = units.left;
    const int buttonWidth = units.right;
    const int buttonHeight = units.bottom;
    const int buttonTop = client.bottom - margin - buttonHeight;
    MoveWindow(GetDlgItem(window, IDC_HELP_TEXT), margin, margin, client.right - 2 * margin, buttonTop - 2 * margin,
               TRUE);
    MoveWindow(GetDlgItem(window, IDCANCEL), client.right - margin - buttonWidth, buttonTop, buttonWidth, buttonHeight,
               TRUE);
}

INT_PTR CALLBACK helpProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_INITDIALOG: {
            const std::string& path = *reinterpret_cast<const std::string*>(lParam);
            SetWindowTextA(window, "Quorvel-Hilfe (LIESMICH.txt)");
            SetDlgItemTextA(window, IDCANCEL, "Schließen");
            HDC screen = GetDC(window);
            const int height = -(9 * GetDeviceCaps(screen, LOGPIXELSY)) / 72;
            ReleaseDC(window, screen);
            textFont = CreateFontA(height, 0, 0, 0, FW_NORMAL, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0,
                                   FIXED_PITCH | FF_MODERN, "Courier New");
            if (textFont) SendDlgItemMessageA(window, IDC_HELP_TEXT, WM_SETFONT, reinterpret_cast<WPARAM>(textFont), 0);
            std::string bytes;
            readWhole(path, bytes);
            SetDlgItemTextW(window, IDC_HELP_TEXT, helpText(bytes).c_str());
            layOut(window);
            // The text opens at its top with the caret there, nothing selected.
            HWND text = GetDlgItem(window, IDC_HELP_TEXT);
            SetFocus(text);
            SendMessageA(text, EM_SETSEL, 0, 0);
            return FALSE;
        }
        case WM_SIZE:
            layOut(window);
            return TRUE;
        case WM_COMMAND:
            if (LOWORD(wParam) == IDCANCEL) {  // "Schließen", Esc, the title bar's close button
                DestroyWindow(window);
                return TRUE;
            }
            return FALSE;
        case WM_DESTROY:
            openWindow = nullptr;
            if (textFont) {
                DeleteObject(textFont);
                textFont = nullptr;
            }
            return FALSE;
    }
    return FALSE;
}

// Opens "Template_1.chm" at its default topic. The help viewer is loaded on
// demand, so the program also starts where it is not installed. False when
// the viewer is missing or refused the file.
bool openHtmlHelp(HWND owner, const std::string& path) {
    using HtmlHelpFunction = HWND(WINAPI*)(HWND, LPCSTR, UINT, DWORD_PTR);
    constexpr UINT displayTopic = 0;  // HH_DISPLAY_TOPIC
    static HMODULE viewer = LoadLibraryA("hhctrl.ocx");
    if (!viewer) return false;
    auto htmlHelp = reinterpret_cast<HtmlHelpFunction>(reinterpret_cast<void*>(GetProcAddress(viewer, "HtmlHelpA")));
    return htmlHelp && htmlHelp(owner, path.c_str(), displayTopic, 0) != nullptr;
}

}  // namespace

std::string findBesideProgram(const char* name) {
    if (fileExists(name)) return name;
    const std::string besideProgram = programDirectory() + name;
    return fileExists(besideProgram) ? besideProgram : std::string();
}

void openHelp(HWND owner) {
    if (openWindow) {
        ShowWindow(openWindow, SW_SHOWNORMAL);
        SetForegroundWindow(openWindow);
        return;
    }
    const std::string chm = findBesideProgram("Template_1.chm");
    if (!chm.empty() && openHtmlHelp(owner, chm)) return;
    std::string readme = findBesideProgram("LIESMICH.txt");
    if (readme.empty()) {
        MessageBoxA(owner,
                    "Die Hilfe LIESMICH.txt wurde weder im Ordner von Quorvel.exe noch im aktuellen Ordner "
                    "gefunden.",
                    messageTitle, MB_OK | MB_ICONERROR);
        return;
    }
    openWindow = CreateDialogParamA(mainWindow().instance, MAKEINTRESOURCEA(IDD_HELP), owner, helpProcedure,
                                    reinterpret_cast<LPARAM>(&readme));
    if (openWindow) ShowWindow(openWindow, SW_SHOW);
}

HWND helpWindow() { return openWindow; }
