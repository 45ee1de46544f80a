// Spreadsheet imports of players and judges.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "host/xlsx_reader.hpp"
#include "http/context.hpp"
#include "http/params.hpp"
#include "manage/common.hpp"
#include "manage/upload_file.hpp"
#include "store/database.hpp"
#include "store/value.hpp"

namespace grade::manage {

// One row's cells as the spreadsheet shows them (column A first, trailing empty cells left out).
using XlsxCells = std::vector<std::string>;

// Cell n (0-based) of a row, empty when the row has no such cell.
inline std::string Cell(const XlsxCells& row, std::size_t n) { return n < row.size() ? row[n] : std::string(); }

// Stores the upload of the field "file" and creates one Record per row of every sheet, row 1 of each
// skipped, in one transaction: a failing row rolls everything back and the answer names it. A file that is
// not a readable workbook answers the reader's error. Answers success with data null when all rows are in.
template <class Record, class MakeFields>
void ImportWorkbook(http::Context& ctx, MakeFields make_fields) {
  auto upload = UploadFile(ctx, "file");
  if (!upload) return http::wrongReturn(ctx, upload.error(), nullptr, -1);
  // The bytes just stored are the file's contents: read them without going back to the disk.
  auto sheets = ReadXlsx(upload->data);
  if (!sheets) {
    LogError(sheets.error());
    return http::wrongReturn(ctx, sheets.error(), nullptr, -1);
  }
  auto conn = store::CurrentConnection();
  if (!conn) return StoreFailed(ctx, conn.error());
  store::Transaction transaction(**conn);
  if (!transaction.Ok()) return StoreFailed(ctx, transaction.BeginError());
  for (const auto& sheet : *sheets) {
    for (std::size_t r = 1; r < sheet.rows.size(); ++r) {
      auto created = Record::Create(make_fields(sheet.rows[r]));
      if (!created) {
        // Leaving without a commit rolls back the rows already created.
        std::string msg =
            "工作表 " + sheet.name + " 第 " + std::to_string(r + 1) + " 行导入失败: " + created.error().message;
        LogError(msg);
        return http::wrongReturn(ctx, msg, nullptr, -1);
      }
    }
  }
  if (auto committed = transaction.Commit(); !committed) return StoreFailed(ctx, committed.error());
  http::okReturn(ctx, nullptr, 0);
}

}  // namespace grade::manage
