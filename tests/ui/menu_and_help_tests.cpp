// The main window's menu for the keyboard and its help: every drop-down and
// item has one mnemonic of its own, the texts are otherwise the German ones;
// F1 and "Hilfe > Hilfe anzeigen" show LIESMICH.txt in a window of its own,
// and say so when there is none.
#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "app/help_window.h"
#include "app/main_window.h"
#include "resources/document_ids.h"
#include "resources/resource.h"
#include "tests/support/main_window_fixture.h"
#include "tests/support/ui_helpers.h"
#include "tests/support/window_picture.h"

namespace {

class MenuAndHelp : public MainWindowTest {
protected:
    void TearDown() override {
        DeleteFileA("LIESMICH.txt");
        MainWindowTest::TearDown();
    }
    // A command as the menu sends it.
    static void command(UINT id) { SendMessageA(mainWindow().window, WM_COMMAND, MAKEWPARAM(id, 0), 0); }
};

std::string menuText(HMENU menu, UINT position) {
    char text[128] = {};
    GetMenuStringA(menu, position, text, sizeof text, MF_BYPOSITION);
    return text;
}

// The text as shown: without the mnemonic's '&' and without the shortcut
// after the tab.
std::string shownText(const std::string& text) {
    std::string shown;
    for (std::size_t i = 0; i < text.size() && text[i] != '\t'; ++i) {
        if (text[i] == '&' && i + 1 < text.size()) ++i;
        shown += text[i];
    }
    return shown;
}

// The letter after the single '&'; 0 when there is none or more than one.
char mnemonicOf(const std::string& text) {
    char letter = 0;
    int marks = 0;
    for (std::size_t i = 0; i + 1 < text.size(); ++i)
        if (text[i] == '&') {
            ++marks;
            letter = static_cast<char>(std::tolower(static_cast<unsigned char>(text[++i])));
        }
    return marks == 1 ? letter : 0;
}

// Every entry of a menu (separators left out) has one mnemonic, and no two
// share one; the drop-downs below it likewise.
void expectOneMnemonicEach(HMENU menu, const std::string& where) {
    std::string letters;
    for (int i = 0; i < GetMenuItemCount(menu); ++i) {
        if (GetMenuState(menu, static_cast<UINT>(i), MF_BYPOSITION) & MF_SEPARATOR) continue;
        const std::string text = menuText(menu, static_cast<UINT>(i));
        const char letter = mnemonicOf(text);
        EXPECT_NE(letter, 0) << where << ": \"" << text << "\" has no single mnemonic";
        EXPECT_EQ(letters.find(letter), std::string::npos)
            << where << ": \"" << text << "\" takes a mnemonic already used";
        if (letter) letters += letter;
        if (HMENU dropDown = GetSubMenu(menu, i)) expectOneMnemonicEach(dropDown, shownText(text));
    }
}

TEST_F(MenuAndHelp, EveryMenuEntryHasItsOwnMnemonicAndKeepsItsText) {
    start();
    HMENU bar = GetMenu(mainWindow().window);
    expectOneMnemonicEach(bar, "menu bar");

    const char* dropDowns[] = {"Datei", "Optionen", "Info...", "Hilfe"};
    ASSERT_EQ(GetMenuItemCount(bar), 4);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(shownText(menuText(bar, static_cast<UINT>(i))), dropDowns[i]);

    struct Item {
        int dropDown;
        UINT command;
        const char* text;  // as shown, without the mnemonic
    };
    const Item items[] = {
        {0, IDM_SAVE_READING, "Auslesung speichern…"},
        {0, IDM_SAVE_RAW_DATA, "Rohdaten speichern…"},
        {0, IDM_COPY, "Kopieren"},
        {0, IDM_EXIT, "Beenden"},
        {1, IDM_RAW_DATA, "M-Bus Rohdaten"},
        {1, IDM_DATA_ANALYSIS, "M-Bus Datenanalyse"},
        {1, IDM_EXTENDED_BAUDRATES, "Erweiterte Baudraten"},
        {1, IDM_FAST_TIMING, "Schnelle Buszeiten (EN 13757-2)"},
        {1, IDM_PROTOCOL_FILE, "Protokoll in Datei"},
        {2, IDM_INFO, "Info..."},
        {3, IDM_HELP, "Hilfe anzeigen"},
        {3, IDM_INFO, "Info..."},
    };
    for (const Item& item : items) {
        char text[128] = {};
        GetMenuStringA(GetSubMenu(bar, item.dropDown), item.command, text, sizeof text, MF_BYCOMMAND);
        EXPECT_EQ(shownText(text), item.text) << "command " << item.command;
    }
    // The help's item names its key.
    char help[128] = {};
    GetMenuStringA(GetSubMenu(bar, 3), IDM_HELP, help, sizeof help, MF_BYCOMMAND);
    EXPECT_NE(std::string(help).find("\tF1"), std::string::npos);
}

// Alt+D as the keyboard gives it: the drop-down "Datei" opens, with its
// mnemonics underlined. The picture is for docs/screenshots.
TEST_F(MenuAndHelp, AltDOpensTheFileMenu) {
    start();
    HWND window = mainWindow().window;
    std::atomic<bool> opened{false};
    std::thread watcher([&] {
        HWND popup = nullptr;
        for (int i = 0; i < 500 && !(popup && IsWindowVisible(popup)); ++i) {
            popup = FindWindowA("#32768", nullptr);
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        if (!popup || !IsWindowVisible(popup)) return;
        opened = true;
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        saveWindowPicture(window, directoryOfProgram() + "artifacts\\file-menu-mnemonics.bmp");
        PostMessageA(window, WM_CANCELMODE, 0, 0);
        PostMessageA(popup, WM_KEYDOWN, VK_ESCAPE, 0);
        PostMessageA(popup, WM_KEYDOWN, VK_ESCAPE, 0);
    });
    // The menu's own loop runs inside this call until the watcher ends it.
    SendMessageA(window, WM_SYSCOMMAND, SC_KEYMENU, 'd');
    watcher.join();
    EXPECT_TRUE(opened) << "Alt+D opened no drop-down";
}

void writeFile(const std::string& path, const std::string& bytes) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    std::fwrite(bytes.data(), 1, bytes.size(), file);
    std::fclose(file);
}

std::wstring wideText(HWND window) {
    const int length = GetWindowTextLengthW(window);
    std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
    const int got = GetWindowTextW(window, text.data(), length + 1);
    text.resize(static_cast<std::size_t>(got > 0 ? got : 0));
    return text;
}

TEST_F(MenuAndHelp, F1ShowsLiesmichAndEscClosesIt) {
    // UTF-8 with a byte order mark, one line with a lone LF.
    writeFile("LIESMICH.txt",
              "\xEF\xBB\xBFQuorvel 1.0 \xE2\x80\x93 Servicewerkzeug f\xC3\xBCr M-Bus-Anlagen\r\n\nZweite Zeile\r\n");
    start();
    ASSERT_EQ(helpWindow(), nullptr);
    pressKey(mainWindow().searchList, VK_F1);
    ASSERT_TRUE(pumpUntil([] { return helpWindow() && IsWindowVisible(helpWindow()); }, 5000))
        << "F1 opened no help window";
    HWND help = helpWindow();
    EXPECT_EQ(windowText(help), "Quorvel-Hilfe (LIESMICH.txt)");
    EXPECT_EQ(windowText(GetDlgItem(help, IDCANCEL)), "Schließen");
    EXPECT_EQ(wideText(GetDlgItem(help, IDC_HELP_TEXT)),
              L"Quorvel 1.0 \u2013 Servicewerkzeug f\u00FCr M-Bus-Anlagen\r\n\r\nZweite Zeile\r\n");
    EXPECT_EQ(GetWindow(help, GW_OWNER), mainWindow().window);

    // The menu's item while it is open: the same window, no second one.
    command(IDM_HELP);
    pumpPending();
    EXPECT_EQ(helpWindow(), help);

    // It can be made larger; the text follows.
    RECT before;
    GetWindowRect(GetDlgItem(help, IDC_HELP_TEXT), &before);
    SetWindowPos(help, nullptr, 0, 0, 900, 700, SWP_NOMOVE | SWP_NOZORDER);
    pumpPending();
    RECT after;
    GetWindowRect(GetDlgItem(help, IDC_HELP_TEXT), &after);
    EXPECT_GT(after.right - after.left, before.right - before.left);

    SetFocus(GetDlgItem(help, IDC_HELP_TEXT));
    pressKey(GetDlgItem(help, IDC_HELP_TEXT), VK_ESCAPE);
    EXPECT_TRUE(pumpUntil([] { return helpWindow() == nullptr; }, 5000)) << "Esc left the help open";
    EXPECT_FALSE(IsWindow(help));
    EXPECT_TRUE(IsWindow(mainWindow().window));
}

// The package's own LIESMICH.txt (copied beside the test as
// LIESMICH-package.txt) opens at its top, nothing selected. The picture is
// for docs/screenshots.
TEST_F(MenuAndHelp, ShowsThePackagesLiesmichFromItsTop) {
    ASSERT_TRUE(CopyFileA((directoryOfProgram() + "LIESMICH-package.txt").c_str(), "LIESMICH.txt", FALSE));
    start();
    command(IDM_HELP);
    ASSERT_TRUE(pumpUntil([] { return helpWindow() && IsWindowVisible(helpWindow()); }, 5000));
    HWND text = GetDlgItem(helpWindow(), IDC_HELP_TEXT);
    EXPECT_EQ(wideText(text).rfind(L"Quorvel 1.0 \u2013 Servicewerkzeug f\u00FCr M-Bus-Anlagen", 0), 0u);
    DWORD from = 1, to = 1;
    SendMessageA(text, EM_GETSEL, reinterpret_cast<WPARAM>(&from), reinterpret_cast<LPARAM>(&to));
    EXPECT_EQ(from, 0u);
    EXPECT_EQ(to, 0u);
    EXPECT_EQ(SendMessageA(text, EM_GETFIRSTVISIBLELINE, 0, 0), 0);
    SetWindowPos(helpWindow(), nullptr, 0, 0, 760, 560, SWP_NOMOVE | SWP_NOZORDER);
    pumpFor(300);
    saveWindowPicture(helpWindow(), directoryOfProgram() + "artifacts\\help-window.bmp");
}

TEST_F(MenuAndHelp, WithoutLiesmichTheHelpSaysSo) {
    start();
    std::string message;
    std::thread watcher([&] {
        for (int i = 0; i < 1000; ++i) {
            HWND box = FindWindowA("#32770", "Quorvel Message");
            char text[512] = "";
            if (box) GetDlgItemTextA(box, 0xFFFF, text, sizeof text);
            if (text[0]) {
                message = text;
                while (IsWindow(box)) {
                    PostMessageA(box, WM_COMMAND, IDOK, 0);
                    std::this_thread::sleep_for(std::chrono::milliseconds(20));
                }
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    });
    command(IDM_HELP);
    watcher.join();
    EXPECT_EQ(message,
              "Die Hilfe LIESMICH.txt wurde weder im Ordner von Quorvel.exe noch im aktuellen Ordner gefunden.");
    EXPECT_EQ(helpWindow(), nullptr);
}

}  // namespace
