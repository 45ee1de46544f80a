// Workbooks for import tests, written with the system's own writer (and libxlsxwriter directly for more
// than one sheet).
#pragma once

#include <gtest/gtest.h>
#include <xlsxwriter.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "host/xlsx_writer.hpp"
#include "support/server_process.hpp"

namespace grade::test {

// Rows of text cells; an empty text leaves its cell blank.
using Sheet = std::vector<std::vector<std::string>>;

inline std::string Workbook(const std::vector<std::pair<std::string, Sheet>>& sheets) {
  TempDir dir;
  const auto path = (dir.Path() / "book.xlsx").string();
  lxw_workbook* book = workbook_new(path.c_str());
  for (const auto& [name, rows] : sheets) {
    lxw_worksheet* sheet = workbook_add_worksheet(book, name.c_str());
    for (std::size_t r = 0; r < rows.size(); ++r)
      for (std::size_t c = 0; c < rows[r].size(); ++c)
        if (!rows[r][c].empty())
          worksheet_write_string(sheet, static_cast<lxw_row_t>(r), static_cast<lxw_col_t>(c), rows[r][c].c_str(),
                                 nullptr);
  }
  EXPECT_EQ(workbook_close(book), LXW_NO_ERROR);
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// One sheet "Sheet1" through ToExcel: the first row as titles.
inline std::string OneSheet(const Sheet& rows) {
  std::vector<XlsxRow> cells;
  for (std::size_t r = 1; r < rows.size(); ++r) {
    XlsxRow row;
    for (const auto& text : rows[r]) row.push_back(text.empty() ? XlsxCell{} : XlsxCell{text});
    cells.push_back(std::move(row));
  }
  auto bytes = ToExcel(rows.at(0), cells);
  EXPECT_TRUE(bytes) << bytes.error();
  return bytes ? *bytes : std::string();
}

}  // namespace grade::test
