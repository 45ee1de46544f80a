/*
 * Empties a round of its players and scores, and handles the spreadsheet that fills it: a template
 * to download and the import of a completed one. Both sheets begin with the sort column, followed
 * by the round's free player columns. The import turns each row into a player's fields and leaves
 * reading and storing to the shared ImportWorkbook.
 */
#include "manage/grade_player.hpp"
#include "manage/backup.hpp"

#include "host/xlsx_writer.hpp"
#include "http/download.hpp"
#include "http/params.hpp"
#include "manage/common.hpp"
#include "manage/import.hpp"
#include "manage/record_routes.hpp"
#include "store/grade_log.hpp"
#include "store/grade_player.hpp"
#include "store/grade_player_info.hpp"

namespace grade::manage {

void GradePlayer::Clear(http::Context& ctx) {
  const std::string acid = http::PostParams(ctx, "acid");
  if (!Require(ctx, acid, kAcid.missing)) return;
  const std::string grade_id = http::PostParams(ctx, "grade_id");
  if (!Require(ctx, grade_id, "场次id不能为空")) return;
  const store::Conditions round{{"acid", acid}, {"grade_id", grade_id}};
  // Must come before the deletion: when the backup does not succeed, the request ends here with
  // nothing deleted.
  if (!SafetyBackup(ctx, "clear")) return;
  // Every score record of the round goes, whoever gave it.
  AuditedWrite(ctx, round, "deleted", [&] {
    // Players go first; if that fails, its error is the result and the score records are not
    // touched.
    auto players = store::GradePlayer::Del(round);
    return players ? store::GradeLog::Del(round) : players;
  });
}

void GradePlayer::XlsxDemo(http::Context& ctx) {
  const std::string grade_id = http::GetParams(ctx, "grade_id");
  if (!Require(ctx, grade_id, "grade_id不能为空")) return;
  const std::string acid = http::GetParams(ctx, "acid");
  if (!Require(ctx, acid, "acid不能为空")) return;
  auto info = store::GradePlayerInfo::Detail(grade_id, acid);
  if (!info) return StoreFailed(ctx, info.error());
  // Empty captions are left out here, while an import maps cells by position.
  std::vector<std::string> titles{"排序"};
  // With captions only in column_1 and column_2, the heading row has three cells.
  for (const auto* caption : {&info->column_1, &info->column_2, &info->column_3, &info->column_4, &info->column_5})
    if (!caption->empty()) titles.push_back(*caption);
  // No data rows are passed, so the workbook holds the headings alone.
  auto workbook = ToExcel(titles, std::vector<XlsxRow>{});
  if (!workbook) {
    LogError(workbook.error());
    return http::wrongReturn(ctx, workbook.error(), nullptr, -1);
  }
  http::ResponseXls(ctx, std::move(*workbook), "选手导入");
}

void GradePlayer::Import(http::Context& ctx) {
  const std::string acid = http::GetParams(ctx, "acid");
  if (!Require(ctx, acid, "acid不能为空")) return;
  const std::string grade_id = http::GetParams(ctx, "grade_id");
  if (!Require(ctx, grade_id, "grade_id不能为空")) return;
  // Captures acid and grade_id by reference, so it may only be used while this request is running.
  auto fields = [&](const XlsxCells& row) {
    std::string sort = Cell(row, 0);
    // An empty sort cell becomes "100". The sheet has no picture column, so img starts empty.
    return store::Fields{{"sort", sort.empty() ? std::string("100") : std::move(sort)},
                         {"column_1", Cell(row, 1)},
                         {"column_2", Cell(row, 2)},
                         {"column_3", Cell(row, 3)},
                         {"column_4", Cell(row, 4)},
                         {"column_5", Cell(row, 5)},
                         {"acid", acid},
                         {"grade_id", grade_id},
                         {"img", ""}};
  };
  // The last argument is a check over all rows that never refuses, so players get no extra test
  // here.
  ImportWorkbook<store::GradePlayer>(ctx, kPlayerName, fields,
                                     [](const std::vector<ImportRow>&) { return std::optional<ImportRefusal>(); });
}

}  // namespace grade::manage
