// Spreadsheet imports of players and judges.
#pragma once

#include <boost/json/value.hpp>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "host/process_limits.hpp"
#include "host/xlsx_reader.hpp"
#include "http/context.hpp"
#include "http/params.hpp"
#include "manage/common.hpp"
#include "manage/backup.hpp"
#include "manage/names.hpp"
#include "manage/upload_file.hpp"
#include "store/database.hpp"
#include "store/staging.hpp"
#include "store/value.hpp"

namespace grade::manage {

// One row's cells as the spreadsheet shows them (column A first, trailing empty cells left out).
using XlsxCells = std::vector<std::string>;

// Cell n (0-based) of a row, empty when the row has no such cell.
inline std::string Cell(const XlsxCells& row, std::size_t n) { return n < row.size() ? row[n] : std::string(); }

// Rows one import may create, over all its sheets: far above any real event, and low enough that a stray
// cell at the bottom of a sheet cannot create a million players.
inline constexpr std::size_t kMaxImportRows = 100'000;

// The message naming a sheet's row that was refused.
inline std::string RefusedRow(const XlsxSheet& sheet, std::size_t r, const std::string& why) {
  return "工作表 " + sheet.name + " 第 " + std::to_string(r + 1) + " 行导入失败: " + why;
}

// One sheet row to import (r counts from 0, the heading being row 0) and the record fields made from it.
struct ImportRow {
  const XlsxSheet* sheet;
  std::size_t r;
  store::Fields fields;
};

// An import refused as a whole before anything is written.
struct ImportRefusal {
  std::int64_t code;
  std::string msg;
  boost::json::value data = nullptr;
};

// Which row the record's table refuses, found by writing the rows into it one by one in a transaction that
// is always rolled back; nothing when every row goes in.
template <class Record>
std::optional<std::string> FirstRefusedRow(const std::vector<ImportRow>& rows) {
  auto conn = store::CurrentConnection();
  if (!conn) return std::nullopt;
  store::Transaction trial(**conn);
  if (!trial.Ok()) return std::nullopt;
  for (const auto& row : rows) {
    auto record = Record::FromFields(row.fields);
    if (auto inserted = store::Table<Record>::Insert(record); !inserted)
      return RefusedRow(*row.sheet, row.r, inserted.error().message);
  }
  return std::nullopt;
}

// Stores the upload of the field "file" and creates one Record per row of every sheet, row 1 of each
// skipped, all or nothing: a failing row rolls everything back and the answer names it. A row whose cells
// are all blank is no record and is passed over; a row whose name (the record's `name` rule) is blank
// refuses the import. vet(rows) may refuse the whole import before anything is written. A file that is
// not a readable workbook answers the reader's error, one with more than kMaxImportRows rows is refused
// before anything is written. The rows are staged first and moved in one short transaction, so that
// judges' scores are never kept waiting by an import. Answers success with data null when all rows are in.
template <class Record, class MakeFields, class Vet>
void ImportWorkbook(http::Context& ctx, const NameRule& name, MakeFields make_fields, Vet vet) {
  // The backup before the upload is stored: when it fails, nothing at all is written.
  if (!ctx.File("file")) return http::wrongReturn(ctx, "未找到上传文件: file", nullptr, -1);
  if (!SafetyBackup(ctx, "import")) return;
  auto upload = UploadFile(ctx, "file");
  if (!upload) return http::wrongReturn(ctx, upload.error(), nullptr, -1);
  const std::string too_many = "导入失败：行数超过上限 " + std::to_string(kMaxImportRows) + " 行";
  // Whatever the outcome, the memory a large workbook took goes back to the system once it is released
  // (declared first, so that it runs after the sheets are gone).
  struct ReturnMemoryAtEnd {
    ~ReturnMemoryAtEnd() { ReturnFreeMemory(); }
  } return_memory;
  // The bytes just stored are the file's contents: read them without going back to the disk. Row 1 is
  // the heading, so a sheet may reach one row further.
  auto sheets = ReadXlsx(upload->data, XlsxLimits{.max_rows = kMaxImportRows + 1});
  if (!sheets) {
    LogError(sheets.error());
    const bool over = sheets.error().find("too many rows") != std::string::npos;
    return http::wrongReturn(ctx, over ? too_many : sheets.error(), nullptr, -1);
  }
  std::size_t count = 0;
  for (const auto& sheet : *sheets) count += sheet.rows.empty() ? 0 : sheet.rows.size() - 1;
  if (count > kMaxImportRows) {
    LogError(too_many);
    return http::wrongReturn(ctx, too_many, nullptr, -1);
  }
  std::vector<ImportRow> rows;
  for (const auto& sheet : *sheets) {
    for (std::size_t r = 1; r < sheet.rows.size(); ++r) {
      const auto& cells = sheet.rows[r];
      if (std::all_of(cells.begin(), cells.end(), [](const std::string& cell) { return IsBlank(cell); })) continue;
      auto fields = make_fields(cells);
      const auto* value = fields.Find(name.key);
      if (!value || IsBlank(value->AsText())) {
        const auto refused = RefusedRow(sheet, r, std::string(name.missing));
        return http::wrongReturn(ctx, refused, nullptr, -1);
      }
      rows.push_back({&sheet, r, std::move(fields)});
    }
  }
  if (std::optional<ImportRefusal> refused = vet(rows)) return http::wrongReturn(ctx, refused->msg, refused->data, refused->code);
  auto imported = [&]() -> std::optional<std::string> {
    auto staging = store::Staging<Record>::Open();
    if (!staging) return staging.error().message;
    for (const auto& row : rows) {
      // Leaving without the move drops the rows already staged.
      if (auto added = staging->Add(Record::FromFields(row.fields)); !added)
        return RefusedRow(*row.sheet, row.r, added.error().message);
    }
    if (auto moved = staging->Commit(); !moved) {
      // The table itself refused a row (a constraint): find which, for the answer.
      if (auto refused = FirstRefusedRow<Record>(rows)) return refused;
      return moved.error().message;
    }
    return std::nullopt;
  }();
  if (imported) {
    LogError(*imported);
    return http::wrongReturn(ctx, *imported, nullptr, -1);
  }
  http::okReturn(ctx, nullptr, 0);
}

}  // namespace grade::manage
