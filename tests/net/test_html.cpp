// Reading links and table rows out of imperfect HTML.
#include <gtest/gtest.h>

#include "error.h"
#include "html.h"

using namespace solvanta::html;

TEST(Html, AnchorHrefsInDocumentOrderWithoutEmptyOnes) {
    const std::string page =
        "<html><body><pre><a href=\"?C=N;O=D\">Name</a>\n"
        "<a href=\"A_20240101_000000_01.fit.gz\">A</a>\n"
        "<a>no href</a><a href=\"\">empty</a>\n"
        "<p><a href='sub/B_1.fit'>B<a href=\"x&amp;y.fit\">unclosed\n"
        "</pre>";
    EXPECT_EQ(anchor_hrefs(page),
              (std::vector<std::string>{"?C=N;O=D", "A_20240101_000000_01.fit.gz", "sub/B_1.fit", "x&y.fit"}));
    EXPECT_TRUE(anchor_hrefs("").empty());
    EXPECT_TRUE(anchor_hrefs("not html at all <<<>>>").empty());
}

TEST(Html, TableRowsAtAnyDepthWithTrimmedCellTexts) {
    const std::string page =
        "<table><tr><th>Date</th><th>Time</th></tr>\n"
        "<tr><td>&nbsp; 2003/10/28 </td><td><a href=\"m\">11:30:05</a>\n</td><td> a <b> b </b> c</td></tr>\n"
        "<tr><td>outer<table><tr><td>inner</td></tr></table></td></tr>\n"
        "<tr><td>unclosed<td>cells\n"
        "</table>";
    const TableRows rows = table_rows(page);
    ASSERT_EQ(rows.size(), 5u);
    EXPECT_EQ(rows.cell_count(0), 0u);  // header cells do not count
    EXPECT_EQ(rows.text(0), "DateTime");
    EXPECT_EQ(rows.cells(1), (std::vector<std::string>{"2003/10/28", "11:30:05", "abc"}));
    // The outer row holds both cells; the nested row is a row of its own, after it.
    EXPECT_EQ(rows.cells(2), (std::vector<std::string>{"outerinner", "inner"}));
    EXPECT_EQ(rows.text(2), "outerinner");
    EXPECT_EQ(rows.cells(3), (std::vector<std::string>{"inner"}));
    EXPECT_EQ(rows.cells(4), (std::vector<std::string>{"unclosed", "cells"}));
    EXPECT_THROW(rows.cell(4, 2), std::out_of_range);
}

// Thousands of tables, each inside a cell of the one before: every row holds the text
// and cells of all rows inside it, which copied out would be some 10^7 cells and
// 10^8 bytes; as views of one copy they cost what the page costs.
TEST(Html, DeeplyNestedTablesAreReadWithoutCopyingTheirInsides) {
    constexpr int kDepth = 3000;
    std::string page;
    for (int i = 0; i < kDepth; ++i) page += "<table><tr><td>ab";
    for (int i = 0; i < kDepth; ++i) page += "</td></tr></table>";
    const TableRows rows = table_rows(page);
    ASSERT_EQ(rows.size(), std::size_t(kDepth));
    for (std::size_t i : {std::size_t(0), std::size_t(kDepth / 2), std::size_t(kDepth - 1)}) {
        SCOPED_TRACE(i);
        const std::size_t inside = 2 * (kDepth - i);
        EXPECT_EQ(rows.text(i).size(), inside);
        EXPECT_EQ(rows.cell_count(i), kDepth - i);
        EXPECT_EQ(rows.cell(i, 0).size(), inside);
        EXPECT_EQ(rows.cell(i, rows.cell_count(i) - 1), "ab");
    }
}

TEST(Html, APageOverTheLimitIsRefusedUnparsed) {
    const std::string page(kMaxPageBytes + 1, ' ');
    EXPECT_THROW(table_rows(page), solvanta::Error);
    EXPECT_THROW(anchor_hrefs(page), solvanta::Error);
    EXPECT_NO_THROW(table_rows(std::string(1000, ' ')));
}

TEST(Html, TrimTreatsNoBreakSpaceAsWhiteSpace) {
    EXPECT_EQ(trim_html_space("\xC2\xA0 x\xC2\xA0y \t\xC2\xA0"), "x\xC2\xA0y");
    EXPECT_EQ(trim_html_space("\xC2\xA0\xC2\xA0"), "");
    EXPECT_EQ(trim_html_space("caf\xC3\xA9"), "caf\xC3\xA9");  // other two-byte letters stay
}
