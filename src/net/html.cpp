#include "html.h"

#include <gumbo.h>

#include <memory>

namespace solvanta::html {

namespace {

struct OutputDeleter {
    void operator()(GumboOutput* output) const { gumbo_destroy_output(&kGumboDefaultOptions, output); }
};
using Document = std::unique_ptr<GumboOutput, OutputDeleter>;

Document parse(const std::string& page) {
    Document doc(gumbo_parse_with_options(&kGumboDefaultOptions, page.data(), page.size()));
    return doc;
}

bool is_text(const GumboNode* node) {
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
        const GumboVector* children = nullptr;
        if (node->type == GUMBO_NODE_ELEMENT || node->type == GUMBO_NODE_TEMPLATE) {
            children = &node->v.element.children;
        } else if (node->type == GUMBO_NODE_DOCUMENT) {
            children = &node->v.document.children;
        }
        if (!children) continue;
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

std::vector<TableRow> table_rows(const std::string& page) {
    const Document doc = parse(page);
    std::vector<TableRow> rows;
    walk(doc->document, [&](const GumboNode* node) {
        if (!is_element(node, GUMBO_TAG_TR)) return;
        TableRow row;
        walk(node, [&](const GumboNode* inner) {
            if (is_text(inner)) {
                row.text += inner->v.text.text;
            } else if (is_element(inner, GUMBO_TAG_TD)) {
                std::string cell;
                walk(inner, [&](const GumboNode* piece) {
                    if (is_text(piece)) cell += trim_html_space(piece->v.text.text);
                });
                row.cells.push_back(std::move(cell));
            }
        });
        rows.push_back(std::move(row));
    });
    return rows;
}

}  // namespace solvanta::html
