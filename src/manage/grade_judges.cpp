#include "manage/grade_judges.hpp"
#include "manage/backup.hpp"

#include <boost/json/array.hpp>
#include <boost/json/object.hpp>

#include <map>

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

namespace {

// Judges of one name that an import would add to the activity: each name (trimmed) that appears on more
// than one row, or on a row and among the activity's judges, with where. Nothing when there are none.
std::optional<ImportRefusal> DuplicateNames(const std::vector<ImportRow>& rows, const std::string& acid) {
  std::map<std::string, std::vector<std::string>, std::less<>> places;
  auto existing = store::GradeJudges::GetList({{"acid", acid}});
  if (existing.error) return ImportRefusal{-1, existing.error->message};
  for (const auto& judge : existing.list) places[std::string(TrimBlank(judge.info))].push_back("已有评委");
  for (const auto& row : rows) {
    places[std::string(TrimBlank(row.fields.Find("info")->AsText()))].push_back(
        "工作表 " + row.sheet->name + " 第 " + std::to_string(row.r + 1) + " 行");
  }
  std::string msg;
  boost::json::array names;
  for (const auto& [name, where] : places) {
    // Only a name the import adds counts: judges already of one name were asked about when they were made.
    if (where.size() < 2 || where.back() == "已有评委") continue;
    names.emplace_back(name);
    if (names.size() > 20) continue;  // the first ones say enough
    msg += (msg.empty() ? "" : "；") + ("“" + name + "”：");
    for (std::size_t i = 0; i < where.size(); ++i) msg += (i ? "、" : "") + where[i];
  }
  if (names.empty()) return std::nullopt;
  return ImportRefusal{kNeedsConfirm, "评委重名（重名的评委在大屏和评委端上无法区分），确认后才导入：" + msg,
                       boost::json::object{{"duplicates", std::move(names)}}};
}

}  // namespace

void GradeJudges::Import(http::Context& ctx) {
  const std::string acid = http::GetParams(ctx, "acid");
  if (!Require(ctx, acid, "acid不能为空")) return;
  const bool confirmed = http::GetParams(ctx, "confirm") == "1";
  auto fields = [&](const XlsxCells& row) {
    // A row whose first cell is empty gets the sort "100".
    std::string sort = row.empty() ? std::string() : row[0].empty() ? std::string("100") : row[0];
    return store::Fields{{"sort", sort}, {"info", Cell(row, 1)}, {"acid", acid}, {"img", ""}};
  };
  ImportWorkbook<store::GradeJudges>(ctx, kJudgeName, fields, [&](const std::vector<ImportRow>& rows) {
    return confirmed ? std::nullopt : DuplicateNames(rows, acid);
  });
}

}  // namespace grade::manage
