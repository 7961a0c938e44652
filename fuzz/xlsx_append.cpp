// Appending the analyser's results row to an existing workbook ("Existing Excel File",
// `solvanta-cli fit --xlsx BOOK --append`) on arbitrary bytes as the workbook. Any
// failure must be a solvanta::Error.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "error.h"
#include "fuzz_input.h"
#include "util/xlsx.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string path = solvanta::fuzz::input_file(data, size, "book.xlsx");
    std::vector<solvanta::XlsxCell> row;
    for (int i = 0; i < 19; ++i) row.push_back({QStringLiteral("v<&>\"%1").arg(i), std::nullopt});
    row.push_back({QString(), 0.1234});
    try {
        solvanta::append_row(path, row);
    } catch (const solvanta::Error&) {
    }
    return 0;
}
