// Appending to workbooks whose parts inflate beyond what may be read.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "error.h"
#include "test_paths.h"
#include "util/xlsx.h"

using namespace solvanta;

namespace {

std::string bytes_of(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace

TEST(XlsxTest, APartOverTheLimitIsRefusedBeforeItIsReadAndTheFileStays) {
    test::TempDir dir;
    const std::string book = dir.file("book.xlsx");
    // A sheet of markup that packs into a fraction of its size, as a bomb does at scale.
    std::vector<std::vector<XlsxCell>> rows(2000, {XlsxCell{QStringLiteral("same text"), std::nullopt},
                                                   XlsxCell{QString(), 1.5}});
    write_new_workbook(book, rows);
    const std::string before = bytes_of(book);
    ASSERT_LT(before.size(), 40000u);

    const std::vector<XlsxCell> row{XlsxCell{QStringLiteral("new"), std::nullopt}};
    try {
        append_row(book, row, std::nullopt, 40000);
        ADD_FAILURE() << "no Error";
    } catch (const Error& e) {
        EXPECT_NE(std::string(e.what()).find("more than the 40000 a workbook part may have"), std::string::npos)
            << e.what();
    }
    EXPECT_THROW(check_appendable(book, 40000), Error);
    EXPECT_EQ(bytes_of(book), before);

    // Within the limit the same workbook takes the row.
    append_row(book, row);
    EXPECT_NE(bytes_of(book), before);
    check_appendable(book);
}
