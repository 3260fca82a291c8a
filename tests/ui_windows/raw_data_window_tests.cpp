// The raw data window: line format, insertion at the caret, the text bound,
// clearing, keyboard closing and which window a worker thread writes to.

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "app/raw_data_window.h"
#include "resources/resource.h"
#include "tests/support/ui_helpers.h"

namespace {

const std::uint8_t sndNke254[] = {0x10, 0x40, 0xFE, 0x3E, 0x16};

std::string rawText(HWND window) { return windowText(GetDlgItem(window, IDC_RAW_DATA_EDIT)); }

class RawDataWindow : public ::testing::Test {
protected:
    StandInMainWindow owner;
};

TEST(RawDataLine, FormatsPrefixThenUpperCaseHexBytesThenLineBreak) {
    const std::uint8_t mixed[] = {0x00, 0x0A, 0xFF, 0xE5};
    struct Case {
        const char* prefix;
        const std::uint8_t* bytes;
        int count;
        const char* expected;
    } cases[] = {
        {"TX:  ", sndNke254, 5, "TX:  10 40 FE 3E 16 \r\n"},
        {"RX:  ", mixed, 4, "RX:  00 0A FF E5 \r\n"},
        {"RX:  ", nullptr, 0, "RX:  \r\n"},
        {"RX:  ", mixed, 0, "RX:  \r\n"},
        {"RX:  ", mixed, -3, "RX:  \r\n"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(formatRawDataLine(c.prefix, c.bytes, c.count), c.expected) << c.expected;
    }
}

TEST_F(RawDataWindow, OpensWithGermanTextsAndEmptyEdit) {
    HWND window = openRawDataWindow();
    ASSERT_TRUE(window);
    EXPECT_EQ(mainWindow().rawDataWindow, window);
    EXPECT_TRUE(IsWindowVisible(window));
    EXPECT_EQ(GetWindow(window, GW_OWNER), mainWindow().window);
    EXPECT_EQ(windowText(window), "M-Bus Rohdaten");
    EXPECT_EQ(windowText(GetDlgItem(window, IDC_RAW_DATA_CLEAR)), "Daten l\xF6schen");
    EXPECT_EQ(rawText(window), "");
}

TEST_F(RawDataWindow, AppendsOnlyWhileAWindowIsOpen) {
    EXPECT_EQ(appendRawDataLine("TX:  ", sndNke254, 5), 0);
    HWND window = openRawDataWindow();
    ASSERT_TRUE(window);
    EXPECT_EQ(rawText(window), "") << "frames before the opening are not shown";
    EXPECT_EQ(appendRawDataLine("TX:  ", sndNke254, 5), 1);
    EXPECT_EQ(appendRawDataLine("RX:  ", nullptr, 0), 1);
    EXPECT_EQ(rawText(window), "TX:  10 40 FE 3E 16 \r\nRX:  \r\n");

    SendMessageA(window, WM_COMMAND, IDCANCEL, 0);
    EXPECT_FALSE(IsWindow(window));
    EXPECT_EQ(mainWindow().rawDataWindow, nullptr);
    EXPECT_EQ(appendRawDataLine("TX:  ", sndNke254, 5), 0);
}

TEST_F(RawDataWindow, InsertsAtTheCaretReplacingTheSelection) {
    HWND window = openRawDataWindow();
    HWND edit = GetDlgItem(window, IDC_RAW_DATA_EDIT);
    const std::uint8_t a = 0xAA, b = 0xBB, c = 0xCC, d = 0xDD;
    appendRawDataLine("TX:  ", &a, 1);
    appendRawDataLine("TX:  ", &b, 1);
    // A click after the first line puts the caret there.
    SendMessageA(edit, EM_SETSEL, 10, 10);
    appendRawDataLine("RX:  ", &c, 1);
    EXPECT_EQ(rawText(window), "TX:  AA \r\nRX:  CC \r\nTX:  BB \r\n");

    // The user types into the edit; then a selected line is replaced.
    SendMessageA(edit, EM_SETSEL, 0, 0);
    SendMessageA(edit, WM_CHAR, '#', 0);
    SendMessageA(edit, EM_SETSEL, 11, 21);
    appendRawDataLine("TX:  ", &d, 1);
    EXPECT_EQ(rawText(window), "#TX:  AA \r\nTX:  DD \r\nTX:  BB \r\n");
}

TEST_F(RawDataWindow, ClearButtonEmptiesTheText) {
    HWND window = openRawDataWindow();
    appendRawDataLine("TX:  ", sndNke254, 5);
    SendDlgItemMessageA(window, IDC_RAW_DATA_CLEAR, BM_CLICK, 0, 0);
    EXPECT_EQ(rawText(window), "");
    appendRawDataLine("RX:  ", nullptr, 0);
    EXPECT_EQ(rawText(window), "RX:  \r\n");
}

TEST_F(RawDataWindow, KeepsTheNewestLinesWithinTheBound) {
    HWND window = openRawDataWindow();
    // Hidden while it fills: drawing each line costs far more than the text
    // operations under test.
    ShowWindow(window, SW_HIDE);
    std::vector<std::uint8_t> frame(202, 0x68);
    const int lineLength = static_cast<int>(formatRawDataLine("TX:  ", frame.data(), 202).size());
    const int lines = 2 * rawDataTextLimit / lineLength;
    for (int i = 0; i < lines; ++i) {
        // Each line carries its number in the first two bytes.
        frame[0] = static_cast<std::uint8_t>(i >> 8);
        frame[1] = static_cast<std::uint8_t>(i);
        ASSERT_EQ(appendRawDataLine("TX:  ", frame.data(), 202), 1);
    }
    std::string text = rawText(window);
    EXPECT_LE(static_cast<int>(text.size()), rawDataTextLimit);
    EXPECT_GE(static_cast<int>(text.size()), rawDataTrimTarget);
    ASSERT_EQ(text.size() % lineLength, 0u) << "only whole lines are dropped";
    // The kept lines are the newest ones, consecutive, the last one last.
    int kept = static_cast<int>(text.size()) / lineLength;
    for (int k = 0; k < kept; ++k) {
        int number = lines - kept + k;
        char expected[16];
        std::snprintf(expected, sizeof expected, "TX:  %02X %02X ", number >> 8, number & 0xFF);
        ASSERT_EQ(text.substr(static_cast<std::size_t>(k) * lineLength, 11), expected) << "line " << k;
    }
}

TEST_F(RawDataWindow, DroppingOldLinesKeepsTheCaretInItsLine) {
    HWND window = openRawDataWindow();
    ShowWindow(window, SW_HIDE);
    HWND edit = GetDlgItem(window, IDC_RAW_DATA_EDIT);
    std::vector<std::uint8_t> frame(202, 0x68);
    const int lineLength = static_cast<int>(formatRawDataLine("TX:  ", frame.data(), 202).size());
    while (GetWindowTextLengthA(edit) + lineLength <= rawDataTextLimit) {
        appendRawDataLine("TX:  ", frame.data(), 202);
    }
    // The user clicks to the start of the last line; the next line must go
    // there although old lines are dropped before it goes in.
    const int lastLineStart = GetWindowTextLengthA(edit) - lineLength;
    SendMessageA(edit, EM_SETSEL, lastLineStart, lastLineStart);
    const std::vector<std::uint8_t> marker(202, 0x5A);
    ASSERT_EQ(appendRawDataLine("RX:  ", marker.data(), 202), 1);
    std::string text = rawText(window);
    ASSERT_LT(static_cast<int>(text.size()), lastLineStart) << "no line was dropped";
    const std::string markerLine = formatRawDataLine("RX:  ", marker.data(), 202);
    const std::string lastLine = formatRawDataLine("TX:  ", frame.data(), 202);
    EXPECT_EQ(text.substr(text.size() - 2 * lineLength), markerLine + lastLine);
}

TEST_F(RawDataWindow, EnterAndEscapeInTheEditCloseTheWindow) {
    for (WPARAM key : {WPARAM{VK_RETURN}, WPARAM{VK_ESCAPE}}) {
        HWND window = openRawDataWindow();
        HWND edit = GetDlgItem(window, IDC_RAW_DATA_EDIT);
        appendRawDataLine("TX:  ", sndNke254, 5);
        SetFocus(edit);
        pressKey(edit, key);
        EXPECT_TRUE(pumpUntil([&] { return !IsWindow(window); })) << "key " << key;
        EXPECT_EQ(mainWindow().rawDataWindow, nullptr);
        if (IsWindow(window)) DestroyWindow(window);
    }
}

TEST_F(RawDataWindow, ClosingTheMainWindowDropsTheReference) {
    HWND window = openRawDataWindow();
    // The window runs on a thread of its own: it sees its owner go.
    DestroyWindow(mainWindow().window);
    EXPECT_TRUE(pumpUntil([&] { return !IsWindow(window); }));
    EXPECT_EQ(mainWindow().rawDataWindow, nullptr);
    EXPECT_EQ(appendRawDataLine("TX:  ", sndNke254, 5), 0);
}

// The worker appends while the user-interface thread runs its loop; the two
// threads meet at fixed steps so the user's actions fall between lines.
class RawDataFromWorker : public RawDataWindow {
protected:
    std::atomic<int> step{0};
    std::vector<int> results;

    void waitFor(int wanted) {
        while (step.load() < wanted) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
};

TEST_F(RawDataFromWorker, ClearDuringACommandKeepsTheLaterLines) {
    HWND window = openRawDataWindow();
    std::thread worker([&] {
        appendRawDataLine("TX:  ", sndNke254, 5);
        appendRawDataLine("RX:  ", nullptr, 0);
        step = 1;
        waitFor(2);
        const std::uint8_t ack = 0xE5;
        appendRawDataLine("TX:  ", sndNke254, 5);
        appendRawDataLine("RX:  ", &ack, 1);
        step = 3;
    });
    // The worker's lines arrive as one batch through the event queue.
    const std::string firstLines = "TX:  10 40 FE 3E 16 \r\nRX:  \r\n";
    ASSERT_TRUE(pumpUntil([&] { return step.load() == 1 && rawText(window) == firstLines; })) << rawText(window);
    SendDlgItemMessageA(window, IDC_RAW_DATA_CLEAR, BM_CLICK, 0, 0);
    step = 2;
    const std::string laterLines = "TX:  10 40 FE 3E 16 \r\nRX:  E5 \r\n";
    EXPECT_TRUE(pumpUntil([&] { return step.load() == 3 && rawText(window) == laterLines; })) << rawText(window);
    worker.join();
    EXPECT_EQ(rawText(window), laterLines);
}

TEST_F(RawDataFromWorker, OnlyTheNewestWindowGetsLinesAndNoneAfterItsClose) {
    HWND older = openRawDataWindow();
    HWND newer = openRawDataWindow();
    ASSERT_NE(older, newer);
    std::thread worker([&] {
        results.push_back(appendRawDataLine("TX:  ", sndNke254, 5));
        step = 1;
        waitFor(2);
        // The newer window was closed by the user meanwhile.
        results.push_back(appendRawDataLine("RX:  ", nullptr, 0));
        results.push_back(appendRawDataLine("TX:  ", sndNke254, 5));
        step = 3;
    });
    ASSERT_TRUE(pumpUntil([&] { return step.load() == 1 && rawText(newer) == "TX:  10 40 FE 3E 16 \r\n"; }))
        << rawText(newer);
    EXPECT_EQ(rawText(older), "");
    PostMessageA(newer, WM_CLOSE, 0, 0);  // the title bar's close button
    ASSERT_TRUE(pumpUntil([&] { return !IsWindow(newer); }));
    step = 2;
    EXPECT_TRUE(pumpUntil([&] { return step.load() == 3; }));
    worker.join();
    EXPECT_EQ(results, (std::vector<int>{1, 0, 0}));
    EXPECT_TRUE(IsWindow(older));
    EXPECT_EQ(rawText(older), "") << "an older window receives nothing any more";
}

}  // namespace
