#pragma once
// How the two report lists of the main window are drawn and which item
// changes they react to. Drawing: the name column in the bold list font, the
// value column in the normal one, black on white; the fixed value rows 2 to
// 4 of the converters keep the list's own look.

#include <windows.h>
#include <commctrl.h>

enum class ListFont { Unchanged, Bold, Normal };

struct ListDrawAnswer {
    LRESULT result;     // CDRF_* answer to the notification
    ListFont font;      // font to select into the device context
    bool blackOnWhite;  // set text colour black and background white
};

// The answer to one custom-draw notification. fixedValueRow tells whether
// the item drawn is a fixed value row; it is only looked at for stages that
// concern an item.
ListDrawAnswer listDrawAnswer(DWORD drawStage, int subItem, bool fixedValueRow);

// Applies an answer to the notification (colours, font) and returns its result.
LRESULT applyListDrawAnswer(NMLVCUSTOMDRAW& draw, const ListDrawAnswer& answer);

// True when an item change gives a row the keyboard focus it did not have.
// Only that selects a device or a parameter: a row that loses its selection
// but keeps the focus (the list deselects the old row first when an arrow
// key moves on, or a click lands on empty space) starts nothing.
bool gainsFocus(const NMLISTVIEW& change);
