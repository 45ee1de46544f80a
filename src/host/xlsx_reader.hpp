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
  // Rows of a sheet that may hold text: a cell with text below this row refuses the workbook as soon as
  // it is read, so that a stray cell far down is not read as a million empty rows.
  std::uint64_t max_rows = 1'048'576;
  std::uint64_t max_shared_string_bytes = 32ull << 20;  // the text of all shared strings together
};

// Every sheet in workbook order. Sheets and shared strings are read as a stream, so memory follows the
// cells with text, not the size of the XML. Shared and inline strings read as their text, numbers as their stored text,
// booleans as "TRUE"/"FALSE", formula results as their cached value. Anything that is not a readable
// workbook, or whose declared sizes are implausible, is an error (never a crash).
[[nodiscard]] boost::system::result<std::vector<XlsxSheet>, std::string> ReadXlsx(std::string_view bytes,
                                                                                 const XlsxLimits& limits = {});

// ReadXlsx of a file's contents.
[[nodiscard]] boost::system::result<std::vector<XlsxSheet>, std::string> ReadXlsxFile(
    const std::filesystem::path& path, const XlsxLimits& limits = {});

}  // namespace grade
