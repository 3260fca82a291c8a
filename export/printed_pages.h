#pragma once
// A text document laid out on printed pages in a fixed-width font: lines
// longer than a page is wide are wrapped (at a blank where there is one,
// the rest indented under the line's text), and the lines are cut into
// pages of a fixed number of lines, each page ending with its page line
// ("Seite 1 von 2"). Portable: the printer only measures its font and draws
// what this gives it.

#include <string>
#include <vector>

// The lines as they fit `width` characters (at least 8).
std::vector<std::string> wrapLines(const std::vector<std::string>& lines, int width);

struct PrintedPage {
    std::vector<std::string> lines;  // the page's text lines, at most linesPerPage
    std::string pageLine;            // "Inbetriebnahmeprotokoll - Seite 1 von 2"
};

// The wrapped lines on pages of `linesPerPage` text lines (at least 1). A
// page break never leaves a heading (a line followed by its underline of
// '-' or '=') alone at the foot of a page. A document without lines is one
// empty page.
std::vector<PrintedPage> printedPages(const std::vector<std::string>& lines, int width, int linesPerPage,
                                      const std::string& title);
