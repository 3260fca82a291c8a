// The custom-draw answers of the two lists, per stage and row.
#include <gtest/gtest.h>

#include <windows.h>
#include <commctrl.h>

#include "app/list_drawing.h"
#include "app/main_window.h"
#include "app/parameter_list.h"
#include "app/search_list.h"
#include "mbus/core/fixed_text.h"

namespace {

constexpr DWORD itemPrePaint = CDDS_ITEMPREPAINT;
// A cell's stage contains the row's bits plus CDDS_SUBITEM. The two must be told apart by the
// whole value; a test of the row's bits alone would match both.
constexpr DWORD subItemPrePaint = CDDS_ITEMPREPAINT | CDDS_SUBITEM;

// Two real fonts and a memory device context to draw into, so the font a
// handler selects can be read back.
struct DrawingContext {
    // Swaps the fonts in the shared main window state for two of its own and remembers the old
    // values. The font a new device context starts with serves as the mark for "no font selected".
    DrawingContext() {
        hdc = CreateCompatibleDC(nullptr);
        initialFont = static_cast<HFONT>(GetCurrentObject(hdc, OBJ_FONT));
        MainWindow& ui = mainWindow();
        savedBold = ui.boldListFont;
        savedNormal = ui.normalListFont;
        ui.boldListFont = CreateFontA(-11, 0, 0, 0, FW_BOLD, 0, 0, 0, 0, 0, 0, 0, 0, "Microsoft Sans Serif");
        ui.normalListFont = CreateFontA(-11, 0, 0, 0, FW_NORMAL, 0, 0, 0, 0, 0, 0, 0, 0, "Microsoft Sans Serif");
        copyText(savedAddress, ui.selectedSecondaryAddress);
    }
    // The order matters: a font must not be deleted while it is selected into a device context, so
    // the initial font goes back in first. Only then are the two fonts deleted and the saved state
    // restored for the tests that follow.
    ~DrawingContext() {
        MainWindow& ui = mainWindow();
        SelectObject(hdc, initialFont);
        DeleteDC(hdc);
        DeleteObject(ui.boldListFont);
        DeleteObject(ui.normalListFont);
        ui.boldListFont = savedBold;
        ui.normalListFont = savedNormal;
        copyText(ui.selectedSecondaryAddress, savedAddress);
    }

    // Builds what a handler would receive for one row and stage. The font is reset each time, so
    // what is read afterwards comes from that single call. The two odd colours are neither black
    // nor white, which shows whether the handler has changed them.
    NMLVCUSTOMDRAW notification(DWORD stage, LPARAM itemData, int subItem) {
        SelectObject(hdc, initialFont);
        NMLVCUSTOMDRAW draw{};
        draw.nmcd.dwDrawStage = stage;
        draw.nmcd.hdc = hdc;
        draw.nmcd.lItemlParam = itemData;
        // The row's number stands in both the item data and the item number, so they agree as they
        // do in the real parameter list.
        draw.nmcd.dwItemSpec = static_cast<DWORD_PTR>(itemData);
        draw.iSubItem = subItem;
        draw.clrText = RGB(1, 2, 3);
        draw.clrTextBk = RGB(4, 5, 6);
        return draw;
    }

    HFONT currentFont() const { return static_cast<HFONT>(GetCurrentObject(hdc, OBJ_FONT)); }

    HDC hdc;
    HFONT initialFont;
    HFONT savedBold;
    HFONT savedNormal;
    char savedAddress[32];
};

}  // namespace

TEST(ListDrawing, AnswerPerStage) {
    struct Case {
        DWORD stage;
        int subItem;
        bool fixedValueRow;
        LRESULT result;
        ListFont font;
        bool blackOnWhite;
    };
    // An ordinary row chooses bold and asks for its cells; the name cell then leaves the font
    // alone, and the value cell switches to normal. A fixed value row answers CDRF_DODEFAULT at
    // the row stage, so the list draws it by itself.
    const Case cases[] = {
        {CDDS_PREPAINT, 0, false, CDRF_NOTIFYITEMDRAW, ListFont::Unchanged, false},
        {CDDS_PREPAINT, 0, true, CDRF_NOTIFYITEMDRAW, ListFont::Unchanged, false},  // not an item stage
        {itemPrePaint, 0, false, CDRF_NOTIFYSUBITEMDRAW, ListFont::Bold, true},
        {subItemPrePaint, 0, false, CDRF_NEWFONT, ListFont::Unchanged, false},
        {subItemPrePaint, 1, false, CDRF_NEWFONT, ListFont::Normal, true},
        {itemPrePaint, 0, true, CDRF_DODEFAULT, ListFont::Unchanged, false},
        {subItemPrePaint, 1, true, CDRF_DODEFAULT, ListFont::Unchanged, false},
        {CDDS_ITEMPOSTPAINT, 0, false, CDRF_DODEFAULT, ListFont::Unchanged, false},
        {CDDS_POSTPAINT, 0, false, CDRF_DODEFAULT, ListFont::Unchanged, false},
        {CDDS_PREERASE, 0, false, CDRF_DODEFAULT, ListFont::Unchanged, false},
    };
    for (const Case& c : cases) {
        // The decision is a function of these three values alone, so it is checked here without a
        // device context or a window.
        const ListDrawAnswer answer = listDrawAnswer(c.stage, c.subItem, c.fixedValueRow);
        EXPECT_EQ(answer.result, c.result) << std::hex << c.stage << " sub " << c.subItem;
        EXPECT_EQ(answer.font, c.font) << std::hex << c.stage << " sub " << c.subItem;
        EXPECT_EQ(answer.blackOnWhite, c.blackOnWhite) << std::hex << c.stage << " sub " << c.subItem;
    }
}

// The converters' fixed rows 2 to 4 and a third-party meter's value rows
// from row 2 on keep the list's own look; the changeable rows have a bold name.
TEST(ListDrawing, ParameterListKeepsTheDefaultLookOnlyForFixedValueRows) {
    // Must be set up before the address is changed below, because its destructor puts the saved
    // address back.
    DrawingContext context;
    const MainWindow& ui = mainWindow();
    // Both limits are included: with 2 and 4, rows 2, 3 and 4 are plain, and row 5 is bold again.
    struct Case {
        const char* device;
        int firstPlain;
        int lastPlain;
    };
    const Case cases[] = {
        {"10000001-QLM-63-2", 2, 4},
        {"50000002-QLM-61-2", 2, 4},
        {"90000003-ABC-1-7", 2, 9},  // a third-party meter: its records after "Baudrate" and "Primäradresse"
        {"", 2, 9},                  // no device: another device
    };
    for (const Case& c : cases) {
        // The parameter list takes the kind of device from the selected address, so it has to be
        // in place before the first notification.
        copyText(mainWindow().selectedSecondaryAddress, c.device);
        for (int row = 0; row < 10; ++row) {
            const bool plain = row >= c.firstPlain && row <= c.lastPlain;

            NMLVCUSTOMDRAW item = context.notification(itemPrePaint, row, 0);
            EXPECT_EQ(onParameterListCustomDraw(item), plain ? CDRF_DODEFAULT : CDRF_NOTIFYSUBITEMDRAW)
                << c.device << " row " << row;
            // The handler's choice is read back from the device context: a plain row must leave
            // the initial font in it.
            EXPECT_EQ(context.currentFont(), plain ? context.initialFont : ui.boldListFont)
                << c.device << " row " << row;
            // A plain row keeps the two marker colours; the others must be set to black on white.
            EXPECT_EQ(item.clrText, plain ? RGB(1, 2, 3) : RGB(0, 0, 0));
            EXPECT_EQ(item.clrTextBk, plain ? RGB(4, 5, 6) : RGB(255, 255, 255));

            NMLVCUSTOMDRAW value = context.notification(subItemPrePaint, row, 1);
            EXPECT_EQ(onParameterListCustomDraw(value), plain ? CDRF_DODEFAULT : CDRF_NEWFONT);
            EXPECT_EQ(context.currentFont(), plain ? context.initialFont : ui.normalListFont)
                << c.device << " row " << row;

            // The name cell selects nothing: it keeps the font its row chose.
            NMLVCUSTOMDRAW name = context.notification(subItemPrePaint, row, 0);
            // notification() has put the initial font back, so "keeps the font" shows here as the
            // initial font and not as the bold one of a real drawing pass.
            EXPECT_EQ(onParameterListCustomDraw(name), plain ? CDRF_DODEFAULT : CDRF_NEWFONT);
            EXPECT_EQ(context.currentFont(), context.initialFont);
        }
        // The item data 3 is a fixed value row in all four cases, yet at the stage of the whole
        // list it must not count: without CDRF_NOTIFYITEMDRAW no row would be reported at all.
        NMLVCUSTOMDRAW whole = context.notification(CDDS_PREPAINT, 3, 0);
        EXPECT_EQ(onParameterListCustomDraw(whole), CDRF_NOTIFYITEMDRAW) << c.device;
    }
}

TEST(ListDrawing, SearchListDrawsEveryRowWithABoldName) {
    DrawingContext context;
    // With this address rows 2 to 4 of the parameter list would be plain. The search list must not
    // follow that rule, and the loop covers these rows.
    copyText(mainWindow().selectedSecondaryAddress, "10000001-QLM-63-2");
    for (int row = 0; row < 6; ++row) {
        NMLVCUSTOMDRAW item = context.notification(itemPrePaint, row, 0);
        EXPECT_EQ(onSearchListCustomDraw(item), CDRF_NOTIFYSUBITEMDRAW) << row;
        EXPECT_EQ(context.currentFont(), mainWindow().boldListFont) << row;
        NMLVCUSTOMDRAW value = context.notification(subItemPrePaint, row, 1);
        EXPECT_EQ(onSearchListCustomDraw(value), CDRF_NEWFONT) << row;
        EXPECT_EQ(context.currentFont(), mainWindow().normalListFont) << row;
    }
}

// The rule is that the focus bit is missing in the old state and set in the new one, for a single
// row and a reported state change. The selection plays no part, so one click, which can send
// several notifications, is counted once.
TEST(ListItemChanges, OnlyARowThatGainsTheFocusCounts) {
    struct Case {
        int item;
        UINT changed;
        UINT oldState;
        UINT newState;
        bool gains;
    };
    const Case cases[] = {
        {1, LVIF_STATE, 0, LVIS_FOCUSED | LVIS_SELECTED, true},  // a click on another row
        {1, LVIF_STATE, LVIS_SELECTED, LVIS_FOCUSED | LVIS_SELECTED, true},
        {1, LVIF_STATE, 0, LVIS_FOCUSED, true},
        {0, LVIF_STATE, LVIS_FOCUSED | LVIS_SELECTED, LVIS_FOCUSED, false},  // deselected, keeps the focus
        {0, LVIF_STATE, LVIS_FOCUSED, LVIS_FOCUSED | LVIS_SELECTED, false},  // selected, had the focus
        {0, LVIF_STATE, LVIS_FOCUSED | LVIS_SELECTED, 0, false},             // loses both
        {1, LVIF_STATE, 0, LVIS_SELECTED, false},
        {1, LVIF_TEXT, 0, LVIS_FOCUSED, false},    // no state change reported
        {-1, LVIF_STATE, 0, LVIS_FOCUSED, false},  // all items at once
    };
    for (const Case& c : cases) {
        // Fields not set here stay zero; the answer must follow from the four that are.
        NMLISTVIEW change{};
        change.iItem = c.item;
        change.uChanged = c.changed;
        change.uOldState = c.oldState;
        change.uNewState = c.newState;
        EXPECT_EQ(gainsFocus(change), c.gains) << c.item << " " << c.oldState << " -> " << c.newState;
    }
}
