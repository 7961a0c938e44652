#pragma once
// Reading web pages with a lenient HTML parser (Gumbo, the HTML5 parsing algorithm):
// imperfect markup (unclosed tags, stray end tags, entities without ';') gives the same
// tree a browser would build. Input is UTF-8 text; outputs are UTF-8. Stateless; safe on
// any thread.
#include <string>
#include <vector>

namespace solvanta::html {

// The href attribute of every anchor element (<a>) of the document, in document order;
// anchors without an href, or with an empty one, are left out. Entities are decoded.
std::vector<std::string> anchor_hrefs(const std::string& page);

// One table row (<tr>) of a document.
struct TableRow {
    // All text inside the row joined without separators, as it stands.
    std::string text;
    // The data cells (<td>) at any depth inside the row, in document order; header cells
    // (<th>) do not count. A cell's text is every text piece inside it trimmed of white
    // space (no-break spaces count as white space), empty pieces dropped, the rest joined
    // without separators.
    std::vector<std::string> cells;
};

// Every table row of the document at any depth, in document order.
std::vector<TableRow> table_rows(const std::string& page);

// Text trimmed of white space at both ends, where white space includes the no-break
// space (U+00A0) besides the ASCII blanks.
std::string trim_html_space(const std::string& text);

}  // namespace solvanta::html
