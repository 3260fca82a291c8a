// Printed pages of a text document: wrapping at blanks or inside a word too
// long for the line, page breaks that keep a heading with its underline and
// start no page with a blank line, and the page lines.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "export/printed_pages.h"

namespace {

using Lines = std::vector<std::string>;

// Checks the two steps from text lines to printed pages: wrapLines fits lines to a width, and
// printedPages spreads them over pages of a given height and adds a page line with title, number
// and total. The page tests use lines far shorter than their width of 40, so only the page breaks
// decide their results.
TEST(WrapLines, AtBlanksOrInsideAWordTooLong) {
    struct Case {
        const char* name;
        Lines in;
        int width;
        Lines out;
    };
    // A continuation is indented two blanks more than its line, but at most half the width. With
    // width 14, "  Energie 12345" would need 15 places, so the break comes before 12345 and the
    // rest starts at column 4. With 12 blanks and width 16 the indent is held at 8, and 20 letters
    // split into 4, 8 and 8.
    const Case cases[] = {
        {"short lines stay", {"  abc", "", "x"}, 10, {"  abc", "", "x"}},
        {"at the last blank, the rest under the text",
         {"  Energie 12345 MWh Tarif 2"},
         14,
         {"  Energie", "    12345 MWh", "    Tarif 2"}},
        {"a word too long is cut", {"0123456789ABCDEF"}, 10, {"0123456789", "  ABCDEF"}},
        {"blanks at the cut are dropped", {"aaaa     bbbb"}, 8, {"aaaa", "  bbbb"}},
        {"deep indent keeps half the line for text",
         {"            aaaaaaaaaaaaaaaaaaaa"},
         16,
         {"            aaaa", "        aaaaaaaa", "        aaaaaaaa"}},
    };
    for (const Case& test : cases) EXPECT_EQ(wrapLines(test.in, test.width), test.out) << test.name;
}

TEST(PrintedPages, BreaksPagesAndNumbersThem) {
    Lines lines;
    for (int i = 1; i <= 7; ++i) lines.push_back("Zeile " + std::to_string(i));
    const std::vector<PrintedPage> pages = printedPages(lines, 40, 3, "Inbetriebnahmeprotokoll");
    // Seven lines at three a page give 3, 3 and 1. The assertion also guards the access to
    // pages[2].
    ASSERT_EQ(pages.size(), 3u);
    EXPECT_EQ(pages[0].lines, (Lines{"Zeile 1", "Zeile 2", "Zeile 3"}));
    EXPECT_EQ(pages[2].lines, (Lines{"Zeile 7"}));
    EXPECT_EQ(pages[0].pageLine, "Inbetriebnahmeprotokoll - Seite 1 von 3");
    EXPECT_EQ(pages[2].pageLine, "Inbetriebnahmeprotokoll - Seite 3 von 3");
}

TEST(PrintedPages, KeepsAHeadingWithItsUnderlineAndStartsNoPageBlank) {
    // The heading would fit as the fourth line of page 1, but its underline would not, so both
    // move on and page 1 stays one line short.
    const Lines lines = {"eins", "zwei", "", "Leitungsprüfung", "---------------", "  Ergebnis"};
    const std::vector<PrintedPage> pages = printedPages(lines, 40, 4, "T");
    ASSERT_EQ(pages.size(), 2u);
    EXPECT_EQ(pages[0].lines, (Lines{"eins", "zwei", ""}));
    EXPECT_EQ(pages[1].lines, (Lines{"Leitungsprüfung", "---------------", "  Ergebnis"}));

    // The blank line would open page 2. It is dropped, not moved, so that page holds just "c".
    const std::vector<PrintedPage> blank = printedPages({"a", "b", "", "c"}, 40, 2, "T");
    ASSERT_EQ(blank.size(), 2u);
    EXPECT_EQ(blank[1].lines, (Lines{"c"}));
}

TEST(PrintedPages, EmptyDocumentIsOneEmptyPage) {
    // Even without lines there is one page, so the page line still reads 1 of 1.
    const std::vector<PrintedPage> pages = printedPages({}, 40, 10, "T");
    ASSERT_EQ(pages.size(), 1u);
    EXPECT_TRUE(pages[0].lines.empty());
    EXPECT_EQ(pages[0].pageLine, "T - Seite 1 von 1");
}

}  // namespace
