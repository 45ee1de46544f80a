// Spreadsheet reading: every sheet of an .xlsx workbook as rows of cell texts.
#pragma once

#include <boost/system/result.hpp>

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace grade {

struct XlsxSheet {
  std::string name;
  // Row 1 first. A row that the sheet skips comes out empty, and cells sit at their column (A = 0, AA = 26),
  // gaps filled with empty text. Trailing empty cells of a row and empty rows after the last row with text
  // are left out, as a spreadsheet shows them.
  std::vector<std::vector<std::string>> rows;
};

// Limits that keep a hostile workbook from exhausting memory.
struct XlsxLimits {
  std::uint64_t max_input = 100ull << 20;         // bytes of the archive itself
  std::uint64_t max_uncompressed = 100ull << 20;  // declared size of all entries together
  std::uint64_t max_entries = 10000;
  std::uint64_t max_cells = 4'000'000;  // rows plus cells, gaps included, over the whole workbook
};

// Every sheet in workbook order. Shared and inline strings read as their text, numbers as their stored text,
// booleans as "TRUE"/"FALSE", formula results as their cached value. Anything that is not a readable
// workbook, or whose declared sizes are implausible, is an error (never a crash).
[[nodiscard]] boost::system::result<std::vector<XlsxSheet>, std::string> ReadXlsx(std::string_view bytes,
                                                                                 const XlsxLimits& limits = {});

// ReadXlsx of a file's contents.
[[nodiscard]] boost::system::result<std::vector<XlsxSheet>, std::string> ReadXlsxFile(
    const std::filesystem::path& path, const XlsxLimits& limits = {});

}  // namespace grade
