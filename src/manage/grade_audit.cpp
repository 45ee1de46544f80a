#include "manage/grade_audit.hpp"

#include <ctime>

#include "host/xlsx_writer.hpp"
#include "http/download.hpp"
#include "http/params.hpp"
#include "manage/common.hpp"
#include "store/audit.hpp"
#include "store/limits.hpp"

namespace grade::manage {

namespace {

store::Conditions Filters(http::Context& ctx, const std::string& acid) {
  store::Conditions conditions{{"acid", acid}};
  for (const char* key : {"grade_id", "player_id", "judges_id", "from", "to"})
    conditions.Set(key, http::GetParams(ctx, key));
  return conditions;
}

std::string LocalTime(std::int64_t seconds) {
  const std::time_t t = static_cast<std::time_t>(seconds);
  std::tm local{};
  localtime_r(&t, &local);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
  return text;
}

const char* ActionName(const std::string& action) {
  if (action == "created") return "新建";
  if (action == "changed") return "修改";
  if (action == "deleted") return "删除";
  if (action == "cleared") return "清空";
  if (action == "round-deleted") return "删除场次";
  if (action == "restored") return "恢复数据";
  return "";
}

const char* ActorName(const std::string& actor) {
  if (actor == "judge") return "评委终端";
  if (actor == "event-pc") return "本机";
  return "管理员";
}

}  // namespace

void GradeAudit::GetList(http::Context& ctx) {
  const std::string acid = http::GetParams(ctx, "acid");
  if (!Require(ctx, acid, "活动id不能为空")) return;
  // Without paging parameters, the first page of 20.
  auto given_or = [&ctx](const char* key, std::string_view fallback) {
    std::string value = http::GetParams(ctx, key);
    return value.empty() ? std::string(fallback) : value;
  };
  const std::string page = given_or("page", "1"), limit = given_or("limit", "20");
  auto result = store::AuditList(Filters(ctx, acid), page, limit);
  if (result.error) return StoreFailed(ctx, *result.error);
  http::okReturn(ctx, ToJson(result.list), result.count);
}

void GradeAudit::Export(http::Context& ctx) {
  const std::string acid = http::GetParams(ctx, "acid");
  if (!Require(ctx, acid, "活动id不能为空")) return;
  auto result = store::AuditList(Filters(ctx, acid), "1", store::kExportLimit);
  if (result.error) return StoreFailed(ctx, *result.error);
  std::vector<XlsxRow> rows;
  rows.reserve(result.list.size());
  for (const auto& row : result.list) {
    rows.push_back({LocalTime(row.create_time), row.grade_id, row.player_id, row.judges_id, row.grade_log_id,
                    std::string(ActorName(row.actor)), row.terminal,
                    std::string(ActionName(row.action)), row.old_score, row.new_score, row.old_items, row.new_items,
                    row.reason});
  }
  auto workbook = ToExcel({"时间", "场次id", "选手id", "评委id", "打分记录id", "操作者", "终端或地址", "操作",
                           "原总分", "新总分", "原评分项", "新评分项", "原因"},
                          rows);
  if (!workbook) {
    LogError(workbook.error());
    return http::wrongReturn(ctx, workbook.error(), nullptr, -1);
  }
  http::ResponseXls(ctx, std::move(*workbook), "审计记录");
}

}  // namespace grade::manage
