// What the program keeps of its windows in Quorvel.ini from one start to the
// next: the main window's position (where a monitor shows it today), and
// the sizes of the raw-data and analysis windows, which can be resized with
// their controls following the frame. Each test starts the real main window
// against the simulated bus, in a folder of its own.
#include <windows.h>
#include <commctrl.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>

#include "app/analysis_window.h"
#include "app/command_launch.h"
#include "app/main_window.h"
#include "app/raw_data_window.h"
#include "app/startup.h"
#include "mbus/core/fixed_text.h"
#include "resources/resource.h"
#include "settings/ini_file.h"
#include "settings/port_settings.h"
#include "settings/window_memory.h"
#include "sim/simulated_bus.h"
#include "tests/support/main_window_fixture.h"
#include "tests/support/ui_helpers.h"

namespace {

RECT frameOf(HWND window) {
    RECT frame{};
    GetWindowRect(window, &frame);
    return frame;
}

// A control's place in its window's client area.
RECT placeOf(HWND control) {
    RECT place = frameOf(control);
    MapWindowPoints(nullptr, GetParent(control), reinterpret_cast<POINT*>(&place), 2);
    return place;
}

int widthOf(const RECT& r) { return r.right - r.left; }
int heightOf(const RECT& r) { return r.bottom - r.top; }

// Two starts of the program in one folder: stop() ends the first as the
// title bar's close button does, and start() makes the next.
class WindowMemory : public MainWindowTest {
protected:
    void stop() {
        HWND window = mainWindow().window;
        if (window && IsWindow(window)) {
            EXPECT_TRUE(pumpUntil([] { return !workerActive(); }));
            SendMessageA(window, WM_CLOSE, 0, 0);
        }
        pumpPending();
        mainWindow().window = nullptr;
        UnregisterClassA("TESTBOX", GetModuleHandleA(nullptr));
        resetPortSettings();
    }

    static bool iniExists() { return GetFileAttributesA("Quorvel.ini") != INVALID_FILE_ATTRIBUTES; }

    static std::string stored(const char* key) {
        char path[settingsPathCapacity];
        settingsFilePath(path);
        return readProfileText(path, windowSection, key);
    }

    // Where the main window opens without a stored position (centred).
    RECT defaultFrame() {
        start();
        const RECT frame = frameOf(mainWindow().window);
        stop();
        return frame;
    }
};

TEST_F(WindowMemory, MainWindowOpensWhereItWasClosed) {
    const RECT centred = defaultFrame();
    EXPECT_FALSE(iniExists()) << "a window that was not moved writes no settings file";

    start();
    SetWindowPos(mainWindow().window, nullptr, 60, 50, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    stop();
    EXPECT_EQ(stored(mainWindowKey), "60,50");

    start();
    RECT frame = frameOf(mainWindow().window);
    EXPECT_EQ(frame.left, 60);
    EXPECT_EQ(frame.top, 50);
    EXPECT_EQ(widthOf(frame), widthOf(centred)) << "the main window keeps its template size";
    EXPECT_EQ(heightOf(frame), heightOf(centred));

    // Closed while minimised: its place before it was minimised is kept, and
    // the next start shows it there, not minimised.
    SetWindowPos(mainWindow().window, nullptr, 90, 70, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    ShowWindow(mainWindow().window, SW_MINIMIZE);
    pumpPending();
    stop();
    EXPECT_EQ(stored(mainWindowKey), "90,70");
    start();
    frame = frameOf(mainWindow().window);
    EXPECT_FALSE(IsIconic(mainWindow().window));
    EXPECT_EQ(frame.left, 90);
    EXPECT_EQ(frame.top, 70);
}

// A position that no monitor shows today (the desktop is 1280 x 1024), or a
// value that is none, leaves the window centred, as without the file.
TEST_F(WindowMemory, PositionOffTheScreensOrCorruptOpensCentred) {
    const RECT centred = defaultFrame();
    const char* values[] = {
        "-5000,-5000", "2500,100", "100,2000", "1200,100", "100,-40", "abc", "100", "100,80,5", "", "0x40,0x40",
    };
    for (const char* value : values) {
        SCOPED_TRACE(value);
        char ini[128];
        formatText(ini, "[COM]\r\nport=1\r\n[Window]\r\nmain=%s\r\n", value);
        writeIni(ini);
        start();
        const RECT frame = frameOf(mainWindow().window);
        EXPECT_EQ(frame.left, centred.left);
        EXPECT_EQ(frame.top, centred.top);
        EXPECT_TRUE(IsWindowVisible(mainWindow().window));
        stop();
    }
    // A reachable one next to them is taken: the rule is not "never".
    writeIni("[Window]\r\nmain=10,20\r\n");
    start();
    EXPECT_EQ(frameOf(mainWindow().window).left, 10);
    EXPECT_EQ(frameOf(mainWindow().window).top, 20);
}

// One kind of resizable window: how to open it, its key, the control that
// grows with the frame and the one that keeps to an edge.
struct ResizableKind {
    const char* name;
    HWND (*open)();
    const char* key;
    int growing;  // grows across and down
    int keeping;  // moves down (and, for the raw data's button, across)
    bool keepingMovesAcross;
};

HWND openAnalysis() { return openAnalysisWindow(); }
HWND openRawData() { return openRawDataWindow(); }

const ResizableKind resizableKinds[] = {
    {"raw data", openRawData, rawDataWindowKey, IDC_RAW_DATA_EDIT, IDC_RAW_DATA_CLEAR, true},
    {"analysis", openAnalysis, analysisWindowKey, IDC_ANALYSIS_LIST, IDC_ANALYSIS_STATUS, false},
};

void closeWindow(HWND window) {
    SendMessageA(window, WM_COMMAND, IDCANCEL, 0);
    pumpUntil([window] { return !IsWindow(window); }, 5000);
}

TEST_F(WindowMemory, RawDataAndAnalysisWindowsResizeAndKeepTheirSize) {
    start();
    for (const ResizableKind& kind : resizableKinds) {
        SCOPED_TRACE(kind.name);
        HWND window = kind.open();
        ASSERT_TRUE(window);
        pumpPending();
        EXPECT_TRUE(GetWindowLongPtrA(window, GWL_STYLE) & WS_THICKFRAME) << "the frame can be dragged";
        const RECT templateFrame = frameOf(window);
        const RECT growing = placeOf(GetDlgItem(window, kind.growing));
        const RECT keeping = placeOf(GetDlgItem(window, kind.keeping));

        // 200 pixels wider and 120 higher: the list or edit takes it all, the
        // other control keeps its distance to the edges.
        SetWindowPos(window, nullptr, 0, 0, widthOf(templateFrame) + 200, heightOf(templateFrame) + 120,
                     SWP_NOMOVE | SWP_NOZORDER);
        pumpFor(50);
        RECT grown = placeOf(GetDlgItem(window, kind.growing));
        EXPECT_EQ(grown.left, growing.left);
        EXPECT_EQ(grown.top, growing.top);
        EXPECT_EQ(widthOf(grown), widthOf(growing) + 200);
        EXPECT_EQ(heightOf(grown), heightOf(growing) + 120);
        RECT kept = placeOf(GetDlgItem(window, kind.keeping));
        EXPECT_EQ(kept.top, keeping.top + 120);
        EXPECT_EQ(kept.left, keeping.left + (kind.keepingMovesAcross ? 200 : 0));
        EXPECT_EQ(heightOf(kept), heightOf(keeping));

        // It cannot be made smaller than its controls need.
        MINMAXINFO limits{};
        SendMessageA(window, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&limits));
        EXPECT_EQ(limits.ptMinTrackSize.x, widthOf(templateFrame));
        EXPECT_EQ(limits.ptMinTrackSize.y, heightOf(templateFrame));

        closeWindow(window);
        char size[32];
        formatText(size, "%d,%d", widthOf(templateFrame) + 200, heightOf(templateFrame) + 120);
        EXPECT_EQ(stored(kind.key), size);

        // The next window of the kind opens in that size, its controls laid
        // out for it, on the screen.
        window = kind.open();
        ASSERT_TRUE(window);
        pumpPending();
        const RECT reopened = frameOf(window);
        EXPECT_EQ(widthOf(reopened), widthOf(templateFrame) + 200);
        EXPECT_EQ(heightOf(reopened), heightOf(templateFrame) + 120);
        EXPECT_GE(reopened.left, 0);
        EXPECT_GE(reopened.top, 0);
        EXPECT_EQ(widthOf(placeOf(GetDlgItem(window, kind.growing))), widthOf(growing) + 200);
        closeWindow(window);
    }
}

TEST_F(WindowMemory, UnusableStoredSizesOpenInTheTemplateSize) {
    start();
    RECT templateFrames[2];
    for (int i = 0; i < 2; ++i) {
        HWND window = resizableKinds[i].open();
        ASSERT_TRUE(window);
        templateFrames[i] = frameOf(window);
        closeWindow(window);
    }
    EXPECT_FALSE(iniExists()) << "windows left in their size write nothing";
    for (const char* value : {"100,50", "5000,5000", "640", "640,x", "-640,300"}) {
        SCOPED_TRACE(value);
        for (int i = 0; i < 2; ++i) {
            char path[settingsPathCapacity];
            settingsFilePath(path);
            writeProfileText(path, windowSection, resizableKinds[i].key, value);
            HWND window = resizableKinds[i].open();
            ASSERT_TRUE(window);
            EXPECT_EQ(widthOf(frameOf(window)), widthOf(templateFrames[i])) << resizableKinds[i].name;
            EXPECT_EQ(heightOf(frameOf(window)), heightOf(templateFrames[i])) << resizableKinds[i].name;
            closeWindow(window);
        }
    }
}

}  // namespace
