/*
 * Reads and drives the windows of another process through window messages, and writes the screen
 * to a BMP file. Windows are found by enumeration callbacks that receive a search record through
 * the LPARAM and fill it in for the calling function. Standard text and combo box messages can
 * take local buffers, because the system carries their strings between processes. List view item
 * messages get no such help, so RemoteList allocates a block in the list's process and passes
 * addresses inside it. Most readers report a failure as an empty string, so callers can't tell it
 * from an empty text.
 */
#include "tests/e2e/remote_window.h"

#include <commctrl.h>

#include <cstdio>
#include <cstring>

std::string windowText(HWND window) {
    if (window == nullptr) return {};
    DWORD_PTR length = 0;
    // Both requests give up after 5 seconds, or sooner if the target is hung, so a stuck program
    // can't block the driver here.
    if (!SendMessageTimeoutA(window, WM_GETTEXTLENGTH, 0, 0, SMTO_ABORTIFHUNG, 5000, &length)) return {};
    std::string text(static_cast<size_t>(length) + 1, '\0');
    DWORD_PTR copied = 0;
    if (!SendMessageTimeoutA(window, WM_GETTEXT, text.size(), reinterpret_cast<LPARAM>(text.data()), SMTO_ABORTIFHUNG,
                             5000, &copied)) {
        return {};
    }
    // The buffer has room for the terminator, which the returned count leaves out: a 5-character
    // text gets 6 bytes and is cut back to 5. If the count ever reaches the buffer size, the last
    // byte is dropped as the terminator.
    text.resize(static_cast<size_t>(copied) < text.size() ? static_cast<size_t>(copied) : text.size() - 1);
    return text;
}

std::string controlText(HWND parent, int id) { return windowText(GetDlgItem(parent, id)); }

void setControlText(HWND parent, int id, const char* text) {
    SendMessageA(GetDlgItem(parent, id), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text));
}

namespace {

struct WindowSearch {
    DWORD processId;
    const char* className;
    const char* caption;
    std::vector<HWND> found;
};

BOOL CALLBACK collectWindow(HWND window, LPARAM context) {
    auto& search = *reinterpret_cast<WindowSearch*>(context);
    DWORD owner = 0;
    GetWindowThreadProcessId(window, &owner);
    // Returning TRUE continues the enumeration. The owner and class tests come first so that only
    // windows passing both are sent text messages.
    if (owner != search.processId) return TRUE;
    if (search.className != nullptr) {
        char name[64] = {};
        GetClassNameA(window, name, sizeof name);
        if (std::strcmp(name, search.className) != 0) return TRUE;
    }
    // The caption must match exactly, including case; null accepts any caption.
    if (search.caption != nullptr && windowText(window) != search.caption) return TRUE;
    search.found.push_back(window);
    return TRUE;
}

struct DescendantSearch {
    int id;
    HWND found;
};

BOOL CALLBACK matchDescendant(HWND window, LPARAM context) {
    auto& search = *reinterpret_cast<DescendantSearch*>(context);
    if (GetDlgCtrlID(window) == search.id) {
        search.found = window;
        // FALSE ends the enumeration, so the first match wins if several descendants share the id.
        return FALSE;
    }
    return TRUE;
}

BOOL CALLBACK collectStatic(HWND window, LPARAM context) {
    auto& texts = *reinterpret_cast<std::string*>(context);
    char name[32] = {};
    GetClassNameA(window, name, sizeof name);
    if (_stricmp(name, "Static") == 0) {
        const std::string text = windowText(window);
        // Statics without text are skipped, so texts "A", "" and "B" give "A | B" without a
        // doubled separator.
        if (!text.empty()) {
            if (!texts.empty()) texts += " | ";
            texts += text;
        }
    }
    return TRUE;
}

}  // namespace

std::vector<HWND> findProcessWindows(DWORD processId, const char* className, const char* caption) {
    WindowSearch search{processId, className, caption, {}};
    EnumWindows(collectWindow, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

HWND findProcessWindow(DWORD processId, const char* className, const char* caption) {
    const std::vector<HWND> found = findProcessWindows(processId, className, caption);
    // EnumWindows goes through top-level windows in Z order, so with several matches this is the
    // one nearest the top.
    return found.empty() ? nullptr : found.front();
}

HWND findDescendant(HWND parent, int id) {
    DescendantSearch search{id, nullptr};
    // EnumChildWindows also visits children of children, which GetDlgItem does not.
    EnumChildWindows(parent, matchDescendant, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

std::string staticTexts(HWND dialog) {
    std::string texts;
    EnumChildWindows(dialog, collectStatic, reinterpret_cast<LPARAM>(&texts));
    return texts;
}

// ---- RemoteList ----
// One block in the list's process holds an LVITEMA followed by its text
// buffer; every request writes the item record there, sends the message and
// reads the result back.

namespace {
// The item record must fit below this offset, or writing it would run into the text buffer.
constexpr SIZE_T remoteTextOffset = 256;
constexpr SIZE_T remoteBlockSize = remoteTextOffset + 512;
}  // namespace

RemoteList::RemoteList(HWND list) : list_(list) {
    DWORD processId = 0;
    // Each failure on the way leaves remote_ null, which makes valid() false and lets cell() and
    // select() return early.
    if (list == nullptr || GetWindowThreadProcessId(list, &processId) == 0) return;
    process_ = OpenProcess(PROCESS_VM_OPERATION | PROCESS_VM_READ | PROCESS_VM_WRITE, FALSE, processId);
    if (process_ == nullptr) return;
    remote_ = static_cast<char*>(
        VirtualAllocEx(process_, nullptr, remoteBlockSize, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE));
}

RemoteList::~RemoteList() {
    // The block must be released while the process handle is still open. MEM_RELEASE requires a
    // size of 0 and frees the whole allocation.
    if (remote_ != nullptr) VirtualFreeEx(process_, remote_, 0, MEM_RELEASE);
    if (process_ != nullptr) CloseHandle(process_);
}

// This message carries no pointer, so the count works even without the remote block.
int RemoteList::rowCount() const { return static_cast<int>(SendMessageA(list_, LVM_GETITEMCOUNT, 0, 0)); }

std::string RemoteList::cell(int row, int column) const {
    if (remote_ == nullptr) return {};
    LVITEMA item = {};
    item.iSubItem = column;
    // This is an address in the list's process, only computed here and never dereferenced. The
    // record contains pointers, so both processes need the same pointer width for its layout to
    // agree.
    item.pszText = remote_ + remoteTextOffset;
    item.cchTextMax = 256;
    const char empty[1] = {0};
    // The text buffer is emptied first, so a request the list doesn't fill reads as empty instead
    // of repeating the previous cell.
    if (!WriteProcessMemory(process_, remote_, &item, sizeof item, nullptr) ||
        !WriteProcessMemory(process_, remote_ + remoteTextOffset, empty, 1, nullptr)) {
        return {};
    }
    SendMessageA(list_, LVM_GETITEMTEXTA, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(remote_));
    // One byte more than is read, so the text stays terminated even if all 256 bytes are used.
    char text[257] = {};
    if (!ReadProcessMemory(process_, remote_ + remoteTextOffset, text, 256, nullptr)) return {};
    return text;
}

bool RemoteList::select(int row) const {
    if (remote_ == nullptr) return false;
    LVITEMA item = {};
    // Only the bits in stateMask are changed; the row's other state bits stay as they are.
    item.stateMask = LVIS_FOCUSED | LVIS_SELECTED;
    item.state = LVIS_FOCUSED | LVIS_SELECTED;
    if (!WriteProcessMemory(process_, remote_, &item, sizeof item, nullptr)) return false;
    return SendMessageA(list_, LVM_SETITEMSTATE, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(remote_)) != 0;
}

std::vector<std::vector<std::string>> RemoteList::rows(int columns) const {
    std::vector<std::vector<std::string>> result;
    // The count is taken once, so rows added during the reading are not included.
    const int count = rowCount();
    for (int row = 0; row < count; ++row) {
        std::vector<std::string> cells;
        for (int column = 0; column < columns; ++column) cells.push_back(cell(row, column));
        result.push_back(cells);
    }
    return result;
}

// ---- Combo boxes (no pointers cross the process border) ----

void comboSelect(HWND parent, int id, int index) {
    SendMessageA(GetDlgItem(parent, id), CB_SETCURSEL, static_cast<WPARAM>(index), 0);
}

int comboSelection(HWND parent, int id) {
    // CB_GETCURSEL gives -1 when nothing is selected.
    return static_cast<int>(SendMessageA(GetDlgItem(parent, id), CB_GETCURSEL, 0, 0));
}

std::vector<std::string> comboEntries(HWND parent, int id) {
    // CB_GETLBTEXT crosses the process border as a wide string (the ANSI
    // form comes back cut under Wine), so read it wide and turn it into the
    // program's code page here.
    HWND combo = GetDlgItem(parent, id);
    std::vector<std::string> entries;
    const int count = static_cast<int>(SendMessageW(combo, CB_GETCOUNT, 0, 0));
    for (int i = 0; i < count; ++i) {
        wchar_t wide[256] = {};
        const LRESULT length = SendMessageW(combo, CB_GETLBTEXTLEN, static_cast<WPARAM>(i), 0);
        // 255 characters plus the terminator just fit. A longer entry is kept as an empty string,
        // so positions in the result still match the combo box indexes.
        if (length >= 0 && length < 256) {
            SendMessageW(combo, CB_GETLBTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(wide));
        }
        char text[512] = {};
        WideCharToMultiByte(1252, 0, wide, -1, text, sizeof text, nullptr, nullptr);
        entries.emplace_back(text);
    }
    return entries;
}

// ---- Screen pictures ----

bool saveScreenBitmap(const std::string& path) {
    const int width = GetSystemMetrics(SM_CXSCREEN);
    const int height = GetSystemMetrics(SM_CYSCREEN);
    if (width <= 0 || height <= 0) return false;
    HDC screen = GetDC(nullptr);
    HDC memory = CreateCompatibleDC(screen);
    BITMAPINFO info = {};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = height;  // bottom-up, as BMP files store rows
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 24;
    info.bmiHeader.biCompression = BI_RGB;
    void* pixels = nullptr;
    HBITMAP bitmap = CreateDIBSection(screen, &info, DIB_RGB_COLORS, &pixels, nullptr, 0);
    bool saved = false;
    if (bitmap != nullptr && pixels != nullptr) {
        HGDIOBJ old = SelectObject(memory, bitmap);
        BitBlt(memory, 0, 0, width, height, screen, 0, 0, SRCCOPY | CAPTUREBLT);
        // A bitmap can't be deleted while it is selected into a device context, so the old one
        // goes back first.
        SelectObject(memory, old);
        // GDI may batch drawing calls; the flush completes the copy before the pixels are read
        // directly from memory.
        GdiFlush();
        // BMP rows are padded to a multiple of 4 bytes: a width of 1366 needs 4098 bytes and gets
        // 4100.
        const DWORD stride = (static_cast<DWORD>(width) * 3 + 3) & ~3u;
        const DWORD imageSize = stride * static_cast<DWORD>(height);
        BITMAPFILEHEADER file = {};
        file.bfType = 0x4D42;  // "BM"
        file.bfOffBits = sizeof(BITMAPFILEHEADER) + sizeof(BITMAPINFOHEADER);
        file.bfSize = file.bfOffBits + imageSize;
        info.bmiHeader.biSizeImage = imageSize;
        if (FILE* out = std::fopen(path.c_str(), "wb")) {
            saved = std::fwrite(&file, sizeof file, 1, out) == 1 &&
                    std::fwrite(&info.bmiHeader, sizeof info.bmiHeader, 1, out) == 1 &&
                    std::fwrite(pixels, 1, imageSize, out) == imageSize;
            // fclose stands first so that it runs even after a failed write. Its own result counts
            // too, since buffered data may only reach the disk then.
            saved = (std::fclose(out) == 0) && saved;
        }
        DeleteObject(bitmap);
    }
    DeleteDC(memory);
    ReleaseDC(nullptr, screen);
    return saved;
}
