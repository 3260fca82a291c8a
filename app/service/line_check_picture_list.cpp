#include "app/service/line_check_picture_list.h"

#include <algorithm>
#include <string>

#include "app/main_window.h"

namespace {

constexpr int columnDevice = 0;
constexpr int columnVerdict = 1;
constexpr int columnAnswers = 2;

// The picture the list shows (user-interface thread); row i is device i.
LinePicture shown;

// The widest times text a bar cell keeps room for at its right.
constexpr const char* widestTimes = "888/888/888 ms";

COLORREF colourOf(DeviceVerdict verdict) {
    const VerdictLook& look = verdictLook(verdict);
    return RGB(look.red, look.green, look.blue);
}

// The verdict's colour halfway to white: the bar up to the fastest answer.
COLORREF tintOf(DeviceVerdict verdict) {
    const VerdictLook& look = verdictLook(verdict);
    return RGB((look.red + 255) / 2, (look.green + 255) / 2, (look.blue + 255) / 2);
}

// Device pixels for `points` at 96 dpi, at the device context's DPI.
int scaled(HDC dc, int points) { return std::max(1, MulDiv(points, GetDeviceCaps(dc, LOGPIXELSX), 96)); }

void fill(HDC dc, const RECT& r, COLORREF colour) {
    HBRUSH brush = CreateSolidBrush(colour);
    FillRect(dc, &r, brush);
    DeleteObject(brush);
}

void text(HDC dc, RECT r, const std::string& s, UINT format) {
    DrawTextA(dc, s.c_str(), static_cast<int>(s.size()), &r, format | DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX);
}

RECT cellOf(HWND list, int row, int column) {
    RECT r{};
    r.top = column;
    r.left = LVIR_BOUNDS;
    SendMessageA(list, LVM_GETSUBITEMRECT, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&r));
    return r;
}

// The verdict: a swatch of its colour, then its word.
void paintVerdict(HDC dc, RECT cell, const DevicePicture& device) {
    const int margin = scaled(dc, 3);
    const int side = std::max(1, static_cast<int>(cell.bottom - cell.top) - 2 * margin);
    RECT swatch{cell.left + margin, cell.top + margin, cell.left + margin + side, cell.top + margin + side};
    fill(dc, swatch, colourOf(device.verdict));
    FrameRect(dc, &swatch, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
    RECT words = cell;
    words.left = swatch.right + margin;
    text(dc, words, verdictLook(device.verdict).word, DT_LEFT | DT_END_ELLIPSIS);
}

// The answer times: a bar from zero to the fastest answer in the verdict's
// tint, on to the slowest in its colour, a dark tick for each answer, the
// limit as a black mark across the cell, and the times as text at the right.
void paintAnswers(HDC dc, RECT cell, const DevicePicture& device) {
    const int margin = scaled(dc, 3);
    SIZE widest{};
    GetTextExtentPoint32A(dc, widestTimes, static_cast<int>(std::char_traits<char>::length(widestTimes)), &widest);
    RECT times = cell;
    times.left = std::max(cell.left, cell.right - widest.cx - margin);
    times.right -= margin;
    RECT track{cell.left + margin, cell.top + margin, times.left - margin, cell.bottom - margin};
    const int width = std::max(0, static_cast<int>(track.right - track.left));
    const AnswerBars bars = answerBars(device, shown.answerLimitMs, shown.scaleMs, width);

    // The track: a thin grey base line along the whole scale.
    const int line = scaled(dc, 1);
    const int middle = (track.top + track.bottom) / 2;
    fill(dc, RECT{track.left, middle - line / 2, track.right, middle - line / 2 + line}, RGB(0xA0, 0xA0, 0xA0));
    if (bars.any) {
        const int barHeight = std::max(line, static_cast<int>(track.bottom - track.top) / 2);
        const int top = middle - barHeight / 2;
        fill(dc, RECT{track.left, top, track.left + bars.spanFromX, top + barHeight}, tintOf(device.verdict));
        fill(dc, RECT{track.left + bars.spanFromX, top, track.left + bars.spanToX + line, top + barHeight},
             colourOf(device.verdict));
        for (int x : bars.ticksX)
            fill(dc, RECT{track.left + x, track.top, track.left + x + line, track.bottom}, RGB(0x30, 0x30, 0x30));
    }
    const int mark = scaled(dc, 2);
    fill(dc, RECT{track.left + bars.limitX, cell.top + 1, track.left + bars.limitX + mark, cell.bottom - 1},
         RGB(0, 0, 0));
    // Without an answer the text may take the whole cell.
    if (!bars.any) times.left = cell.left + margin;
    text(dc, times, answerTimesText(device), DT_RIGHT);
}

}  // namespace

void setUpLineCheckPictureList(HWND dialog, HWND list) {
    SendMessageA(list, LVM_SETEXTENDEDLISTVIEWSTYLE, LVS_EX_FULLROWSELECT, LVS_EX_FULLROWSELECT);
    // Widths and the row height in dialog units, so they follow the dialog's
    // font and the DPI. A report list takes its rows' height from its small
    // image list: one of images a pixel wide and a row and a half of text
    // high gives the bars room.
    RECT widths{96, 13, 60, 0};
    MapDialogRect(dialog, &widths);
    if (HIMAGELIST rows = ImageList_Create(1, widths.top, ILC_COLOR24, 0, 0))
        SendMessageA(list, LVM_SETIMAGELIST, LVSIL_SMALL, reinterpret_cast<LPARAM>(rows));
    RECT client{};
    GetClientRect(list, &client);
    const int answers = std::max(80, static_cast<int>(client.right) - static_cast<int>(widths.left + widths.right) -
                                         GetSystemMetrics(SM_CXVSCROLL));
    listInsertColumn(list, columnDevice, "Gerät", widths.left);
    listInsertColumn(list, columnVerdict, "Bewertung", widths.right);
    listInsertColumn(list, columnAnswers, "Antwortzeiten", answers);
}

void showLineCheckPicture(HWND list, const LinePicture& picture) {
    shown = picture;
    SendMessageA(list, LVM_DELETEALLITEMS, 0, 0);
    // The texts are the list's own too: what a screen reader or a copy takes.
    for (int row = 0; row < static_cast<int>(shown.devices.size()); ++row) {
        const DevicePicture& device = shown.devices[static_cast<std::size_t>(row)];
        listInsertRow(list, row);
        listSetCellText(list, row, columnDevice, device.secondaryAddress.c_str());
        listSetCellText(list, row, columnVerdict, verdictLook(device.verdict).word);
        listSetCellText(list, row, columnAnswers, answerTimesText(device).c_str());
    }
    std::string title = "Antwortzeiten";
    if (shown.answerLimitMs > 0) title += " (Grenze " + std::to_string(shown.answerLimitMs) + " ms)";
    LVCOLUMNA column{};
    column.mask = LVCF_TEXT;
    column.pszText = title.data();
    SendMessageA(list, LVM_SETCOLUMNA, columnAnswers, reinterpret_cast<LPARAM>(&column));
}

LRESULT onLineCheckPictureDraw(HWND list, NMLVCUSTOMDRAW& draw) {
    switch (draw.nmcd.dwDrawStage) {
        case CDDS_PREPAINT:
            return CDRF_NOTIFYITEMDRAW;
        case CDDS_ITEMPREPAINT:
            return CDRF_NOTIFYSUBITEMDRAW;
        case CDDS_ITEMPREPAINT | CDDS_SUBITEM:
            break;
        default:
            return CDRF_DODEFAULT;
    }
    const int row = static_cast<int>(draw.nmcd.dwItemSpec);
    if (draw.iSubItem == columnDevice || row < 0 || row >= static_cast<int>(shown.devices.size()))
        return CDRF_DODEFAULT;
    HDC dc = draw.nmcd.hdc;
    const RECT cell = cellOf(list, row, draw.iSubItem);
    const bool selected =
        (SendMessageA(list, LVM_GETITEMSTATE, static_cast<WPARAM>(row), LVIS_SELECTED) & LVIS_SELECTED) != 0 &&
        GetFocus() == list;
    fill(dc, cell, GetSysColor(selected ? COLOR_HIGHLIGHT : COLOR_WINDOW));
    const int oldMode = SetBkMode(dc, TRANSPARENT);
    const COLORREF oldColour = SetTextColor(dc, GetSysColor(selected ? COLOR_HIGHLIGHTTEXT : COLOR_WINDOWTEXT));
    HGDIOBJ oldFont = SelectObject(dc, reinterpret_cast<HGDIOBJ>(SendMessageA(list, WM_GETFONT, 0, 0)));
    const DevicePicture& device = shown.devices[static_cast<std::size_t>(row)];
    if (draw.iSubItem == columnVerdict) paintVerdict(dc, cell, device);
    if (draw.iSubItem == columnAnswers) paintAnswers(dc, cell, device);
    SelectObject(dc, oldFont);
    SetTextColor(dc, oldColour);
    SetBkMode(dc, oldMode);
    return CDRF_SKIPDEFAULT;
}
