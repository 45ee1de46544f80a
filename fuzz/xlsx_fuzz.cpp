// The spreadsheet reader on arbitrary bytes: anything that is not a readable workbook is an error, never a
// crash, and what it returns stays within the limits it was given.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "host/xlsx_reader.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Limits well below the defaults keep each run quick; the checks are the same.
  grade::XlsxLimits limits;
  limits.max_input = 1 << 20;
  limits.max_uncompressed = 8 << 20;
  limits.max_entries = 200;
  limits.max_cells = 200'000;
  auto sheets = grade::ReadXlsx(std::string_view(reinterpret_cast<const char*>(data), size), limits);
  if (!sheets) return 0;
  std::uint64_t cells = 0;
  for (const auto& sheet : *sheets) {
    cells += sheet.rows.size();
    for (const auto& row : sheet.rows) cells += row.size();
  }
  if (cells > limits.max_cells) std::abort();
  return 0;
}
