#include "manage/grade_judges.hpp"
#include "manage/backup.hpp"

#include "host/xlsx_writer.hpp"
#include "http/download.hpp"
#include "http/params.hpp"
#include "manage/common.hpp"
#include "manage/import.hpp"
#include "manage/refresh.hpp"
#include "store/grade_judges.hpp"
#include "store/grade_log.hpp"

namespace grade::manage {

namespace {
constexpr const char* kNoAcid = "活动id不能为空";
}  // namespace

void GradeJudges::GetList(http::Context& ctx) {
  const std::string acid = http::GetParams(ctx, "acid");
  if (!Require(ctx, acid, kNoAcid)) return;
  auto result =
      store::GradeJudges::GetList({{"acid", acid}}, http::GetParams(ctx, "page"), http::GetParams(ctx, "limit"));
  if (result.error) LogError(result.error->message);
  http::okReturn(ctx, ToJson(result.list), result.count);
}

void GradeJudges::Detail(http::Context& ctx) {
  const std::string id = http::GetParams(ctx, "id");
  if (!Require(ctx, id, "场次id不能为空")) return;
  if (auto judge = FoundOrEmpty(ctx, store::GradeJudges::Detail(id))) http::okReturn(ctx, ToJson(*judge), 0);
}

void GradeJudges::Edit(http::Context& ctx) {
  const std::string acid = http::PostParams(ctx, "acid");
  if (!Require(ctx, acid, kNoAcid)) return;
  const std::string id = http::PostParams(ctx, "id");
  auto fields = http::PostParamToMap(ctx, {"acid", "sort", "img,0", "info"});
  if (!fields) return http::wrongReturn(ctx, fields.error(), nullptr, -1);
  if (!id.empty()) {
    if (auto updated = store::GradeJudges::Edit({{"id", id}}, ToFields(*fields)); !updated)
      StoreFailed(ctx, updated.error());
    else
      http::okReturn(ctx, nullptr, 0);
  } else if (auto created = store::GradeJudges::Create(ToFields(*fields)); !created) {
    StoreFailed(ctx, created.error());
  } else {
    http::okReturn(ctx, ToJson(*created), 0);
  }
  // A new judge's terminal is told as well: the judges are read after the write.
  EditRefersh(acid);
}

void GradeJudges::Del(http::Context& ctx) {
  const std::string acid = http::PostParams(ctx, "acid");
  if (!Require(ctx, acid, kNoAcid)) return;
  const std::string id = http::PostParams(ctx, "id");
  if (id.empty()) return http::okReturn(ctx, nullptr, 0);
  // The score records first, each with its trail row; the judge's own delete then takes its item scores.
  const store::Conditions judge_scores{{"judges_id", id}};
  auto scores = store::AuditedChange(judge_scores, "deleted", Organiser(ctx),
                                     [&] { return store::GradeLog::Del(judge_scores); });
  if (!scores) LogError(scores.error().message);
  auto judges = store::GradeJudges::Del({{"id", id}});
  if (!judges) LogError(judges.error().message);
  if (!judges) return http::wrongReturn(ctx, judges.error().message, nullptr, -1);
  if (!scores) return http::wrongReturn(ctx, scores.error().message, nullptr, -1);
  http::okReturn(ctx, nullptr, 0);
}

void GradeJudges::Clear(http::Context& ctx) {
  const std::string acid = http::PostParams(ctx, "acid");
  if (!Require(ctx, acid, kNoAcid)) return;
  // Clearing the judges removes every score of the activity, audience scores included.
  AutoBackup("clear");
  const store::Conditions judge_scores{{"acid", acid}, {"judges_type", "0"}};
  auto scores = store::AuditedChange(judge_scores, "cleared", Organiser(ctx),
                                     [&] { return store::GradeLog::Clear(judge_scores); });
  if (!scores) LogError(scores.error().message);
  auto judges = store::GradeJudges::Clear({{"acid", acid}});
  if (!judges) LogError(judges.error().message);
  if (!judges) return http::wrongReturn(ctx, judges.error().message, nullptr, -1);
  if (!scores) return http::wrongReturn(ctx, scores.error().message, nullptr, -1);
  http::okReturn(ctx, nullptr, 0);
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
