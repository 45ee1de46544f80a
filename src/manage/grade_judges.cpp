#include "manage/grade_judges.hpp"
#include "manage/backup.hpp"

#include "host/xlsx_writer.hpp"
#include "http/download.hpp"
#include "http/params.hpp"
#include "manage/common.hpp"
#include "manage/import.hpp"
#include "manage/record_routes.hpp"
#include "store/grade_judges.hpp"

namespace grade::manage {

void GradeJudges::Clear(http::Context& ctx) {
  const std::string acid = http::PostParams(ctx, "acid");
  if (!Require(ctx, acid, kAcid.missing)) return;
  // Clearing the judges removes every score of the activity, audience scores included; the judges'
  // score records get their audit rows.
  if (!SafetyBackup(ctx, "clear")) return;
  AuditedWrite(ctx, {{"acid", acid}, {"judges_type", "0"}}, "cleared",
               [&] { return store::GradeJudges::Clear({{"acid", acid}}); });
}

void GradeJudges::XlsxDemo(http::Context& ctx) {
  auto workbook = ToExcel({"排序", "评委名称"}, std::vector<XlsxRow>{});
  if (!workbook) {
    LogError(workbook.error());
    return http::wrongReturn(ctx, workbook.error(), nullptr, -1);
  }
  http::ResponseXls(ctx, std::move(*workbook), "评委数据");
}

void GradeJudges::Import(http::Context& ctx) {
  const std::string acid = http::GetParams(ctx, "acid");
  if (!Require(ctx, acid, "acid不能为空")) return;
  ImportWorkbook<store::GradeJudges>(ctx, [&](const XlsxCells& row) {
    // A row without any cell keeps an empty sort; a row whose first cell is empty gets "100".
    std::string sort = row.empty() ? std::string() : row[0].empty() ? std::string("100") : row[0];
    return store::Fields{{"sort", sort}, {"info", Cell(row, 1)}, {"acid", acid}, {"img", ""}};
  });
}

}  // namespace grade::manage
