/*
 * Lays out text lines as pages in three steps: long lines are wrapped to the width, the wrapped
 * lines are dealt out to pages, and the page lines are written last because they name the total.
 * Widths are counted in bytes, one per column.
 */
#include "export/printed_pages.h"

#include <algorithm>

namespace {

// A line of nothing but blanks gives 0, as it has no text to be indented.
std::size_t leadingBlanks(const std::string& line) {
    const std::size_t first = line.find_first_not_of(' ');
    return first == std::string::npos ? 0 : first;
}

bool isUnderline(const std::string& line) {
    return !line.empty() && line.find_first_not_of(line[0]) == std::string::npos && (line[0] == '-' || line[0] == '=');
}

}  // namespace

std::vector<std::string> wrapLines(const std::vector<std::string>& lines, int width) {
    // The minimum of 8 leaves continuation lines at least 4 columns beside their indent, so each
    // pass of the loop takes text off the rest.
    const std::size_t limit = static_cast<std::size_t>(std::max(width, 8));
    std::vector<std::string> wrapped;
    for (const std::string& line : lines) {
        if (line.size() <= limit) {
            wrapped.push_back(line);
            continue;
        }
        // The continuation lines start two blanks further in than the
        // line's text, but leave at least half the width for text.
        const std::size_t indent = std::min(leadingBlanks(line) + 2, limit / 2);
        std::string rest = line;
        bool first = true;
        while (true) {
            const std::size_t room = first ? limit : limit - indent;
            if (rest.size() <= room) {
                wrapped.push_back(first ? rest : std::string(indent, ' ') + rest);
                break;
            }
            // Break at the last blank that leaves some text on the line.
            std::size_t cut = rest.rfind(' ', room);
            // A blank inside the leading indent is no place to break, as it would leave an empty
            // line. Continuation text starts at 0 because its blanks are already skipped.
            const std::size_t textStart = first ? leadingBlanks(rest) : 0;
            // A word too long for the line is cut hard: at width 8, "abcdefghijk" becomes
            // "abcdefgh" and "  ijk".
            if (cut == std::string::npos || cut <= textStart) cut = room;
            std::string part = rest.substr(0, cut);
            while (!part.empty() && part.back() == ' ') part.pop_back();
            wrapped.push_back(first ? part : std::string(indent, ' ') + part);
            std::size_t next = cut;
            while (next < rest.size() && rest[next] == ' ') ++next;
            rest = rest.substr(next);
            first = false;
            // Only blanks were left, so no empty continuation line follows.
            if (rest.empty()) break;
        }
    }
    return wrapped;
}

std::vector<PrintedPage> printedPages(const std::vector<std::string>& lines, int width, int linesPerPage,
                                      const std::string& title) {
    const std::vector<std::string> wrapped = wrapLines(lines, width);
    const std::size_t perPage = static_cast<std::size_t>(std::max(linesPerPage, 1));
    // One page exists from the start, so pages.back() is valid and empty input still gives one
    // page.
    std::vector<PrintedPage> pages(1);
    for (std::size_t i = 0; i < wrapped.size(); ++i) {
        // This reference may dangle once emplace_back below moves the pages, so later lines ask
        // for pages.back() again.
        std::vector<std::string>& page = pages.back().lines;
        // A heading goes to the next page with its underline.
        const bool headingAtFoot =
            page.size() + 1 == perPage && i + 1 < wrapped.size() && isUnderline(wrapped[i + 1]) && perPage > 2;
        // With 5 lines per page and 4 used, a heading followed by its underline opens a new page
        // and leaves the fifth line free.
        if (page.size() == perPage || headingAtFoot) pages.emplace_back();
        // A page does not start with blank lines.
        if (pages.back().lines.empty() && pages.size() > 1 && wrapped[i].empty()) continue;
        pages.back().lines.push_back(wrapped[i]);
    }
    const std::string count = std::to_string(pages.size());
    for (std::size_t i = 0; i < pages.size(); ++i)
        pages[i].pageLine = title + " - Seite " + std::to_string(i + 1) + " von " + count;
    return pages;
}
