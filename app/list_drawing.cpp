/*
 * Maps a custom-draw stage to a result, a font and colours without touching the device context,
 * then applies that choice to the notification. gainsFocus is a separate test on the state bits of
 * an item change.
 */
#include "app/list_drawing.h"

#include "app/main_window.h"

ListDrawAnswer listDrawAnswer(DWORD drawStage, int subItem, bool fixedValueRow) {
    // This test has to come first: CDDS_ITEM is also part of the item and sub-item stages, whose
    // own answers below would otherwise win.
    if ((drawStage & CDDS_ITEM) && fixedValueRow) return {CDRF_DODEFAULT, ListFont::Unchanged, false};
    if (drawStage == CDDS_PREPAINT) return {CDRF_NOTIFYITEMDRAW, ListFont::Unchanged, false};
    if (drawStage == CDDS_ITEMPREPAINT) return {CDRF_NOTIFYSUBITEMDRAW, ListFont::Bold, true};
    if (drawStage == (CDDS_ITEMPREPAINT | CDDS_SUBITEM)) {
        // The item stage selected the bold font, so column 1 has to switch back while column 0
        // keeps it.
        if (subItem == 1) return {CDRF_NEWFONT, ListFont::Normal, true};
        return {CDRF_NEWFONT, ListFont::Unchanged, false};
    }
    return {CDRF_DODEFAULT, ListFont::Unchanged, false};
}

LRESULT applyListDrawAnswer(NMLVCUSTOMDRAW& draw, const ListDrawAnswer& answer) {
    if (answer.blackOnWhite) {
        draw.clrText = RGB(0, 0, 0);
        draw.clrTextBk = RGB(255, 255, 255);
    }
    const MainWindow& ui = mainWindow();
    HFONT font = answer.font == ListFont::Bold     ? ui.boldListFont
                 : answer.font == ListFont::Normal ? ui.normalListFont
                                                   : nullptr;
    if (font) SelectObject(draw.nmcd.hdc, font);
    return answer.result;
}

bool gainsFocus(const NMLISTVIEW& change) {
    return change.iItem >= 0 && (change.uChanged & LVIF_STATE) && (change.uNewState & LVIS_FOCUSED) &&
           !(change.uOldState & LVIS_FOCUSED);
}
