/*
 * Parses a page into a Gumbo tree, refusing pages over kMaxPageBytes first, and reads it with
 * explicit stacks rather than recursion. anchor_hrefs collects link targets in one walk.
 * table_rows makes a single walk that also pushes a leaving marker for each row and cell, so it
 * knows where each one ends. Rows and cells are stored as begin/end offsets into two flat text
 * buffers. The parsed tree is owned by a unique_ptr and freed by Gumbo's own destroy call whenever
 * the caller returns or throws.
 */
#include "html.h"

#include <gumbo.h>

#include <memory>
#include <stdexcept>

#include "error.h"

namespace solvanta::html {

namespace {

// A node's children; none for text, comments and the like.
const GumboVector* children_of(const GumboNode* node) {
    // Template contents are stored like an element's children, so a walk goes into them as well.
    if (node->type == GUMBO_NODE_ELEMENT || node->type == GUMBO_NODE_TEMPLATE) return &node->v.element.children;
    if (node->type == GUMBO_NODE_DOCUMENT) return &node->v.document.children;
    return nullptr;
}

struct OutputDeleter {
    void operator()(GumboOutput* output) const { gumbo_destroy_output(&kGumboDefaultOptions, output); }
};
using Document = std::unique_ptr<GumboOutput, OutputDeleter>;

Document parse(const std::string& page) {
    if (page.size() > kMaxPageBytes) {
        // The limit is shown in MiB by shifting right by 20, so the 64 MiB limit reads as "64 MiB"
        // whatever size the refused page has.
        throw Error("the page has " + std::to_string(page.size()) + " bytes, more than the " +
                    std::to_string(kMaxPageBytes >> 20) + " MiB a page may have");
    }
    Document doc(gumbo_parse_with_options(&kGumboDefaultOptions, page.data(), page.size()));
    return doc;
}

bool is_text(const GumboNode* node) {
    // White space and CDATA count as text, so they are copied into row text like any other text
    // piece.
    return node->type == GUMBO_NODE_TEXT || node->type == GUMBO_NODE_WHITESPACE || node->type == GUMBO_NODE_CDATA;
}

// Visits the node and everything below it in document order, without recursion (pages
// can nest deeply).
template <class F>
void walk(const GumboNode* root, F&& visit) {
    std::vector<const GumboNode*> stack{root};
    while (!stack.empty()) {
        const GumboNode* node = stack.back();
        stack.pop_back();
        visit(node);
        const GumboVector* children = children_of(node);
        if (!children) continue;
        // Children are pushed last to first, so the first child is popped next; children A, B, C
        // go on the stack as C, B, A and are visited as A, B, C.
        for (unsigned i = children->length; i-- > 0;) stack.push_back(static_cast<const GumboNode*>(children->data[i]));
    }
}

bool is_element(const GumboNode* node, GumboTag tag) {
    return node->type == GUMBO_NODE_ELEMENT && node->v.element.tag == tag;
}

}  // namespace

std::string trim_html_space(const std::string& text) {
    auto space_at_start = [&](std::size_t i) -> std::size_t {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v') return 1;
        // The no-break space is the two-byte UTF-8 sequence C2 A0, so both bytes are skipped
        // together.
        if (c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0xA0) return 2;
        return 0;
    };
    std::size_t begin = 0;
    while (begin < text.size()) {
        const std::size_t n = space_at_start(begin);
        if (n == 0) break;
        begin += n;
    }
    std::size_t end = text.size();
    while (end > begin) {
        const unsigned char c = static_cast<unsigned char>(text[end - 1]);
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v') {
            --end;
        } else if (c == 0xA0 && end - 1 > begin && static_cast<unsigned char>(text[end - 2]) == 0xC2) {
            end -= 2;
        } else {
            break;
        }
    }
    return text.substr(begin, end - begin);
}

std::vector<std::string> anchor_hrefs(const std::string& page) {
    const Document doc = parse(page);
    std::vector<std::string> hrefs;
    walk(doc->document, [&](const GumboNode* node) {
        if (!is_element(node, GUMBO_TAG_A)) return;
        const GumboAttribute* href = gumbo_get_attribute(&node->v.element.attributes, "href");
        if (href && href->value && *href->value) hrefs.emplace_back(href->value);
    });
    return hrefs;
}

std::string_view TableRows::text(std::size_t row) const {
    // at() refuses a row number past the end with std::out_of_range.
    const Span& t = rows_.at(row).text;
    return std::string_view(text_).substr(t.begin, t.end - t.begin);
}

std::size_t TableRows::cell_count(std::size_t row) const {
    const Span& c = rows_.at(row).cells;
    return c.end - c.begin;
}

std::string_view TableRows::cell(std::size_t row, std::size_t index) const {
    // cell_count has already checked the row with at(), so the unchecked rows_[row] below stays in
    // range.
    if (index >= cell_count(row)) throw std::out_of_range("table cell");
    const Span& c = cells_[rows_[row].cells.begin + index];
    return std::string_view(cell_text_).substr(c.begin, c.end - c.begin);
}

std::vector<std::string> TableRows::cells(std::size_t row) const {
    std::vector<std::string> out;
    for (std::size_t i = 0; i < cell_count(row); ++i) out.emplace_back(cell(row, i));
    return out;
}

TableRows table_rows(const std::string& page) {
    const Document doc = parse(page);
    TableRows result;
    // One walk in document order. A row or cell is opened when it is met and closed
    // when the walk leaves it (a marker on the stack), so every text piece is copied
    // once and a row's text and cells are the stretches gathered meanwhile.
    struct Open {
        std::size_t row_or_cell;
        bool is_row;
    };
    std::vector<Open> open;
    std::size_t cell_depth = 0;  // open cells around the walk's place
    struct Item {
        const GumboNode* node;
        bool leaving;
    };
    // A row's or cell's leaving marker is pushed before its children, so it is popped only after
    // everything inside it has been visited.
    std::vector<Item> stack{{doc->document, false}};
    while (!stack.empty()) {
        const Item item = stack.back();
        stack.pop_back();
        const GumboNode* node = item.node;
        if (item.leaving) {
            const Open o = open.back();
            open.pop_back();
            if (o.is_row) {
                // The row's spans end wherever the buffers stand now, so they cover all text and
                // all cells of its subtree, nested rows included.
                result.rows_[o.row_or_cell].text.end = result.text_.size();
                result.rows_[o.row_or_cell].cells.end = result.cells_.size();
            } else {
                result.cells_[o.row_or_cell].end = result.cell_text_.size();
                // The depth counts open cells, so text inside a nested table's cell, or inside a
                // header cell within a data cell, still goes into cell text.
                --cell_depth;
            }
            continue;
        }
        if (is_text(node)) {
            result.text_ += node->v.text.text;
            // Pieces that trim to nothing add no bytes, which is why empty pieces fall out of a
            // cell's text.
            if (cell_depth > 0) result.cell_text_ += trim_html_space(node->v.text.text);
            continue;
        }
        if (is_element(node, GUMBO_TAG_TR)) {
            TableRows::Row row;
            row.text.begin = result.text_.size();
            row.cells.begin = result.cells_.size();
            result.rows_.push_back(row);
            open.push_back({result.rows_.size() - 1, true});
            stack.push_back({node, true});
        } else if (is_element(node, GUMBO_TAG_TD)) {
            // A cell starts as an empty span at the current end of cell_text_ and is closed when
            // its leaving marker comes off the stack.
            result.cells_.push_back({result.cell_text_.size(), result.cell_text_.size()});
            open.push_back({result.cells_.size() - 1, false});
            ++cell_depth;
            stack.push_back({node, true});
        }
        const GumboVector* children = children_of(node);
        if (!children) continue;
        for (unsigned i = children->length; i-- > 0;)
            stack.push_back({static_cast<const GumboNode*>(children->data[i]), false});
    }
    return result;
}

}  // namespace solvanta::html
