// Reading links and table rows out of imperfect HTML.
#include <gtest/gtest.h>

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
    const std::vector<TableRow> rows = table_rows(page);
    ASSERT_EQ(rows.size(), 5u);
    EXPECT_TRUE(rows[0].cells.empty());  // header cells do not count
    EXPECT_EQ(rows[0].text, "DateTime");
    EXPECT_EQ(rows[1].cells, (std::vector<std::string>{"2003/10/28", "11:30:05", "abc"}));
    // The outer row holds both cells; the nested row is a row of its own, after it.
    EXPECT_EQ(rows[2].cells, (std::vector<std::string>{"outerinner", "inner"}));
    EXPECT_EQ(rows[3].cells, (std::vector<std::string>{"inner"}));
    EXPECT_EQ(rows[4].cells, (std::vector<std::string>{"unclosed", "cells"}));
}

TEST(Html, TrimTreatsNoBreakSpaceAsWhiteSpace) {
    EXPECT_EQ(trim_html_space("\xC2\xA0 x\xC2\xA0y \t\xC2\xA0"), "x\xC2\xA0y");
    EXPECT_EQ(trim_html_space("\xC2\xA0\xC2\xA0"), "");
    EXPECT_EQ(trim_html_space("caf\xC3\xA9"), "caf\xC3\xA9");  // other two-byte letters stay
}
