#pragma once
// Reading web pages with a lenient HTML parser (Gumbo, the HTML5 parsing algorithm):
// imperfect markup (unclosed tags, stray end tags, entities without ';') gives the same
// tree a browser would build. Input is UTF-8 text; outputs are UTF-8. Stateless; safe on
// any thread.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace solvanta::html {

// The href attribute of every anchor element (<a>) of the document, in document order;
// anchors without an href, or with an empty one, are left out. Entities are decoded.
std::vector<std::string> anchor_hrefs(const std::string& page);  // Error over kMaxPageBytes

// The largest page the readers parse (64 MiB); a larger one is refused with an Error
// before it is parsed.
constexpr std::size_t kMaxPageBytes = std::size_t(64) << 20;

// The table rows (<tr>) of a document at any depth, in document order.
//
// A row's text is all text inside it joined without separators, as it stands. Its cells
// are the data cells (<td>) at any depth inside it, in document order; header cells
// (<th>) do not count. A cell's text is every text piece inside it trimmed of white
// space (no-break spaces count as white space), empty pieces dropped, the rest joined
// without separators. A row inside a cell of another row (nested tables) is a row of
// its own and its cells and text are also the outer row's.
//
// Since what is inside a row is one stretch of the document, every row's text and every
// cell's text is a view of one copy of the page's text, and a row's cells one stretch of
// all cells: the whole takes memory and time in proportion to the page, however deeply
// tables nest. The views live as long as the TableRows.
class TableRows {
public:
    std::size_t size() const { return rows_.size(); }
    std::string_view text(std::size_t row) const;
    std::size_t cell_count(std::size_t row) const;
    std::string_view cell(std::size_t row, std::size_t index) const;
    // The row's cells as strings (copies; for few rows).
    std::vector<std::string> cells(std::size_t row) const;

private:
    friend TableRows table_rows(const std::string& page);
    struct Span {
        std::size_t begin = 0, end = 0;
    };
    struct Row {
        Span text;   // in text_
        Span cells;  // in cells_
    };
    std::string text_;        // every text piece of the document, as it stands
    std::string cell_text_;   // every text piece inside a cell, trimmed
    std::vector<Span> cells_; // each cell's stretch of cell_text_, in document order
    std::vector<Row> rows_;
};

// Throws Error when the page is larger than kMaxPageBytes.
TableRows table_rows(const std::string& page);

// Text trimmed of white space at both ends, where white space includes the no-break
// space (U+00A0) besides the ASCII blanks.
std::string trim_html_space(const std::string& text);

}  // namespace solvanta::html
