// The info dialog: its texts and picture, the legal notice read at every
// opening, and the keys that end it.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "app/info_dialog.h"
#include "resources/resource.h"
#include "tests/support/ui_helpers.h"

namespace {

// Runs the modal dialog; while it is open, a thread timer of the dialog's
// message loop calls the step function with the dialog and the tick number
// until it returns false. A dialog that stays open is ended after a few
// seconds so a failing test cannot hang.
std::function<bool(HWND, int)> dialogStep;
// Counts only the ticks at which the dialog was found, so a step function sees 1 at its first
// call.
int dialogTicks = 0;
// Set when the timer had to end the dialog, which tells a test that its own way of closing failed.
bool dialogForcedOpen = false;

// The class #32770 is shared by all standard dialogs, so the caption has to match too. The handle
// goes out through the pointer in the LPARAM, and FALSE stops the enumeration at the first match.
BOOL CALLBACK findInfoDialog(HWND window, LPARAM found) {
    char className[16] = {};
    GetClassNameA(window, className, sizeof className);
    if (std::string(className) == "#32770" && windowText(window) == "Info...") {
        *reinterpret_cast<HWND*>(found) = window;
        return FALSE;
    }
    return TRUE;
}

void CALLBACK dialogTimer(HWND, UINT, UINT_PTR, DWORD) {
    HWND dialog = nullptr;
    EnumThreadWindows(GetCurrentThreadId(), findInfoDialog, reinterpret_cast<LPARAM>(&dialog));
    if (!dialog) return;
    // At 20 ms a tick, 250 ticks give the dialog about five seconds before it is ended by force.
    if (++dialogTicks > 250) {
        dialogForcedOpen = true;
        EndDialog(dialog, 0);
        return;
    }
    // The step is cleared only after it has returned, not from inside its own call. Later ticks
    // then just count towards the limit.
    if (dialogStep && !dialogStep(dialog, dialogTicks)) dialogStep = nullptr;
}

// Blocks until the dialog is closed, so step functions may capture the caller's locals by
// reference. The timer belongs to no window; its messages are dispatched by the dialog's own loop,
// and it can only be stopped with the id that SetTimer returned.
void runInfoDialog(std::function<bool(HWND, int)> step) {
    dialogStep = std::move(step);
    dialogTicks = 0;
    dialogForcedOpen = false;
    UINT_PTR timer = SetTimer(nullptr, 0, 20, dialogTimer);
    openInfoDialog();
    KillTimer(nullptr, timer);
    dialogStep = nullptr;
}

// Reads the text at the first tick and closes with OK in the same step; the text must be copied
// while the control still exists.
std::string noticeShownByTheDialog() {
    std::string shown;
    runInfoDialog([&](HWND dialog, int) {
        shown = windowText(GetDlgItem(dialog, IDC_INFO_NOTICE));
        SendMessageA(dialog, WM_COMMAND, IDOK, 0);
        return false;
    });
    return shown;
}

// Replaces an existing file and writes size() bytes, so zero bytes inside the text reach the disk.
// The handle is closed before returning, since its share mode of 0 would keep the notice from
// being opened.
void writeFile(const char* name, const std::string& bytes) {
    HANDLE file = CreateFileA(name, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    DWORD written = 0;
    WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    CloseHandle(file);
}

// Every test runs in a fresh directory of its own, the program's current
// directory, where the notice is looked up.
class InfoDialog : public ::testing::Test {
protected:
    // Provides the main window that owns the dialog; a new one is made for each test.
    StandInMainWindow owner;
    char previousDirectory[MAX_PATH] = {};
    char directory[MAX_PATH] = {};

    void SetUp() override {
        GetCurrentDirectoryA(MAX_PATH, previousDirectory);
        char temp[MAX_PATH];
        GetTempPathA(MAX_PATH, temp);
        GetTempFileNameA(temp, "qvi", 0, directory);
        // GetTempFileNameA has created a file of this name, which would stand in the way of the
        // directory.
        DeleteFileA(directory);
        ASSERT_TRUE(CreateDirectoryA(directory, nullptr));
        ASSERT_TRUE(SetCurrentDirectoryA(directory));
    }
    void TearDown() override {
        // Fails without effect when the test left no notice; when there is one, the directory
        // could not be removed with it inside.
        DeleteFileA(legalNoticeFileName);
        SetCurrentDirectoryA(previousDirectory);
        RemoveDirectoryA(directory);
    }
};

TEST_F(InfoDialog, ShowsCaptionVersionPictureAndMakerLines) {
    writeFile(legalNoticeFileName, "Hinweis\r\nZeile zwei");
    std::string caption, version, notice;
    std::vector<std::string> makerLines;
    BITMAP picture{};
    HWND owned = nullptr;
    // All values are collected while the dialog is open, because its controls are gone once
    // runInfoDialog returns; the checks follow afterwards.
    runInfoDialog([&](HWND dialog, int) {
        caption = windowText(dialog);
        version = windowText(GetDlgItem(dialog, IDC_INFO_VERSION));
        notice = windowText(GetDlgItem(dialog, IDC_INFO_NOTICE));
        owned = GetWindow(dialog, GW_OWNER);
        for (HWND child = GetWindow(dialog, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
            // Static controls with the id -1 cannot be told apart by GetDlgItem, so the children
            // are walked in order. The cast makes -1 and 65535 compare alike.
            if (static_cast<WORD>(GetDlgCtrlID(child)) == 0xFFFF) makerLines.push_back(windowText(child));
        }
        auto bitmap =
            reinterpret_cast<HBITMAP>(SendDlgItemMessageA(dialog, IDC_INFO_PICTURE, STM_GETIMAGE, IMAGE_BITMAP, 0));
        if (bitmap) GetObjectA(bitmap, sizeof picture, &picture);
        SendMessageA(dialog, WM_COMMAND, IDOK, 0);
        return false;
    });
    EXPECT_FALSE(dialogForcedOpen);
    EXPECT_EQ(caption, "Info...");
    EXPECT_EQ(version, "Software Version 1.0");
    EXPECT_EQ(notice, "Hinweis\r\nZeile zwei");
    EXPECT_EQ(owned, mainWindow().window);
    EXPECT_EQ(makerLines,
              (std::vector<std::string>{"\xA9 2026 Quorvel Busmesstechnik", "Ein Unternehmen der Varlentin Holding"}));
    EXPECT_EQ(picture.bmWidth, 221);
    EXPECT_EQ(picture.bmHeight, 93);

    // The control holds a screen bitmap; the resource itself is 24 bits.
    HRSRC found = FindResourceA(mainWindow().instance, MAKEINTRESOURCEA(IDB_INFO_PICTURE), MAKEINTRESOURCEA(2));
    ASSERT_TRUE(found);
    // A bitmap resource (type 2) starts directly with the info header, without the file header of
    // a .bmp file.
    const auto* header = static_cast<const BITMAPINFOHEADER*>(LockResource(LoadResource(mainWindow().instance, found)));
    ASSERT_TRUE(header);
    EXPECT_EQ(header->biWidth, 221);
    EXPECT_EQ(header->biHeight, 93);
    EXPECT_EQ(header->biBitCount, 24);
}

TEST_F(InfoDialog, LegalNoticeTextForEachKindOfFile) {
    struct Case {
        const char* what;
        bool present;
        std::string bytes;
        std::string shown;
    } cases[] = {
        {"missing", false, "", "Rechtliche Hinweise.txt - File not found!"},
        {"empty", true, "", ""},
        {"zero byte", true, std::string("Erste Zeile\r\nvor\0nach", 22), "Erste Zeile\r\nvor"},
        {"zero byte first", true, std::string("\0Text", 5), ""},
        {"CP1252 kept", true, "Gew\xE4hr \xA9 2026\r\n", "Gew\xE4hr \xA9 2026\r\n"},
    };
    // The explicit lengths keep what follows a zero byte: 22 bytes are written in the third case,
    // but only the 16 characters before the zero are shown. An empty file gives an empty text, not
    // the message for a missing one.
    for (const Case& c : cases) {
        if (c.present)
            writeFile(legalNoticeFileName, c.bytes);
        else
            DeleteFileA(legalNoticeFileName);
        EXPECT_EQ(readLegalNotice(legalNoticeFileName), c.shown) << c.what;
    }
}

// Started from another folder: the notice next to the program is shown;
// one in the current folder still comes first.
TEST_F(InfoDialog, NoticeBesideTheProgramWhenTheCurrentFolderHasNone) {
    char temp[MAX_PATH];
    GetTempPathA(MAX_PATH, temp);
    char program[MAX_PATH];
    GetTempFileNameA(temp, "qvp", 0, program);
    DeleteFileA(program);
    ASSERT_TRUE(CreateDirectoryA(program, nullptr));
    const std::string beside = std::string(program) + "\\";
    const std::string besideFile = beside + legalNoticeFileName;
    EXPECT_EQ(legalNoticeText(beside), "Rechtliche Hinweise.txt - File not found!");
    writeFile(besideFile.c_str(), "neben dem Programm");
    EXPECT_EQ(legalNoticeText(beside), "neben dem Programm");
    // Both folders now hold a notice, so this result can only come from the order of the search.
    writeFile(legalNoticeFileName, "im Arbeitsordner");
    EXPECT_EQ(legalNoticeText(beside), "im Arbeitsordner");
    // TearDown clears only the fixture's own directory, so this second one is removed here.
    DeleteFileA(besideFile.c_str());
    RemoveDirectoryA(program);
}

TEST_F(InfoDialog, ReadsTheNoticeAnewAtEveryOpening) {
    EXPECT_EQ(noticeShownByTheDialog(), "Rechtliche Hinweise.txt - File not found!");
    // The 18 bytes are 13 characters, the zero byte and four more that must not appear.
    writeFile(legalNoticeFileName, std::string("erste Fassung\0Rest", 18));
    EXPECT_EQ(noticeShownByTheDialog(), "erste Fassung");
    writeFile(legalNoticeFileName, "");
    EXPECT_EQ(noticeShownByTheDialog(), "");
}

TEST_F(InfoDialog, LockedNoticeIsShownAsNotFound) {
    writeFile(legalNoticeFileName, "gesperrt");
    // The share mode of 0 makes every other attempt to open the file fail until this handle is
    // closed, although the file exists.
    HANDLE exclusive = CreateFileA(legalNoticeFileName, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                   FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(exclusive, INVALID_HANDLE_VALUE);
    EXPECT_EQ(noticeShownByTheDialog(), "Rechtliche Hinweise.txt - File not found!");
    CloseHandle(exclusive);
    EXPECT_EQ(noticeShownByTheDialog(), "gesperrt");
}

TEST_F(InfoDialog, EscapeIsIgnoredEnterCloses) {
    // With the focus on the OK button and in the notice text.
    for (int focus : {IDOK, IDC_INFO_NOTICE}) {
        bool openAfterEscape = false;
        // Escape and the close request go out at tick 1 and are judged at tick 5, which leaves the
        // dialog's loop about 80 ms to handle them. Had either closed the dialog, the timer would
        // not find it, tick 5 would not come and openAfterEscape would stay false.
        runInfoDialog([&](HWND dialog, int tick) {
            HWND target = GetDlgItem(dialog, focus);
            if (tick == 1) {
                SetFocus(target);
                pressKey(target, VK_ESCAPE);
                PostMessageA(dialog, WM_CLOSE, 0, 0);  // Alt+F4 asks the same
                return true;
            }
            if (tick == 5) {
                openAfterEscape = IsWindowVisible(dialog) != FALSE;
                pressKey(target, VK_RETURN);
                return false;
            }
            return true;
        });
        EXPECT_TRUE(openAfterEscape) << "focus " << focus;
        EXPECT_FALSE(dialogForcedOpen) << "Enter did not end the dialog, focus " << focus;
    }
}

}  // namespace
