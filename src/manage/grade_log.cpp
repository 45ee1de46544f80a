#include "manage/grade_log.hpp"
#include "manage/backup.hpp"

#include "host/xlsx_writer.hpp"
#include "http/download.hpp"
#include "http/params.hpp"
#include "manage/common.hpp"
#include "manage/record_routes.hpp"
#include "manage/refresh.hpp"
#include "store/grade_log.hpp"
#include "store/grade_log_item.hpp"
#include "store/grade_player_info.hpp"
#include "store/limits.hpp"
#include "store/round_result.hpp"
#include "store/score_rules.hpp"

namespace grade::manage {

namespace {

// Header of both exports: the fixed titles, then every non-empty caption of the round in column order.
std::vector<std::string> Titles(std::vector<std::string> titles, const store::GradePlayerInfo& info) {
  for (const auto* caption : {&info.column_1, &info.column_2, &info.column_3, &info.column_4, &info.column_5})
    if (!caption->empty()) titles.push_back(*caption);
  return titles;
}

// The round's captions for an export; an error is logged and answered.
std::optional<store::GradePlayerInfo> Captions(http::Context& ctx, const std::string& grade_id,
                                               const std::string& acid) {
  auto info = store::GradePlayerInfo::Detail(grade_id, acid);
  if (!info) {
    StoreFailed(ctx, info.error());
    return std::nullopt;
  }
  return std::move(*info);
}

// The records are released as soon as they are rows, before the workbook is built: ten thousand records
// must not sit in memory three times over.
template <class Record>
void SendWorkbook(http::Context& ctx, const std::vector<std::string>& titles, std::vector<Record> records,
                  std::string_view tag) {
  std::vector<XlsxRow> rows;
  rows.reserve(records.size());
  for (const auto& record : records) rows.push_back(RecordRow(record));
  std::vector<Record>().swap(records);
  auto workbook = ToExcel(titles, rows);
  std::vector<XlsxRow>().swap(rows);
  if (!workbook) {
    LogError(workbook.error());
    return http::wrongReturn(ctx, workbook.error(), nullptr, -1);
  }
  http::ResponseXls(ctx, std::move(*workbook), tag);
}

// The result of a round (weighted with the audience's part when the activity's voting is on). A round
// that does not exist ranks nobody; any other failure (already logged by the ranking) is answered as the
// error it is, never as an empty success.
std::optional<store::RoundResultRef> RankRows(http::Context& ctx, const std::string& acid, const std::string& grade_id) {
  auto rows = store::RoundResults::Read({{"acid", acid}, {"grade_id", grade_id}});
  if (rows) return std::move(*rows);
  if (store::IsNotFound(rows.error())) return std::make_shared<const store::RoundResult>();
  http::wrongReturn(ctx, rows.error().message, nullptr, -1);
  return std::nullopt;
}

}  // namespace

bool CorrectionRules(http::Context& ctx, const std::string& id, std::optional<store::ScoreRules>& rules) {
  auto record = store::GradeLog::Detail(id);
  if (!record) {
    if (store::IsNotFound(record.error())) return true;
    StoreFailed(ctx, record.error());
    return false;
  }
  auto found = store::ScoreRules::Of(record->acid);
  if (!found) {
    StoreFailed(ctx, found.error());
    return false;
  }
  rules = std::move(*found);
  return true;
}

void GradeLog::Edit(http::Context& ctx) {
  const std::string acid = http::PostParams(ctx, "acid");
  if (!Require(ctx, acid, kAcid.missing)) return;
  const std::string id = http::PostParams(ctx, "id");
  if (!Require(ctx, id, "id不能为空")) return;
  // An absent score stores empty text, as the page sends it.
  const std::string score = http::PostParams(ctx, "score");
  std::optional<store::ScoreRules> rules;
  if (!CorrectionRules(ctx, id, rules)) return;
  if (rules) {
    // Where the activity adds the total up from the items, a record's total stays the sum of its items.
    std::optional<DecimalSum> item_sum;
    if (rules->SumsItems()) {
      auto items = store::GradeLogItem::GetList({{"grade_log_id", id}});
      if (items.error) return StoreFailed(ctx, *items.error);
      if (!items.list.empty()) item_sum.emplace();
      for (const auto& item : items.list) item_sum->Add(item.score);
    }
    if (auto refusal = rules->TotalRefusal(score, item_sum ? &*item_sum : nullptr))
      return http::wrongReturn(ctx, *refusal, nullptr, store::kScoreRefused);
  }
  AuditedWrite(
      ctx, {{"id", id}}, "changed", [&] { return store::GradeLog::Edit({{"id", id}}, {{"score", score}}); },
      NoticeRefersh, acid);
}

void GradeLog::Del(http::Context& ctx) {
  const std::string acid = http::PostParams(ctx, "acid");
  if (!Require(ctx, acid, kAcid.missing)) return;
  // An empty id matches nothing.
  const store::Conditions which{{"id", http::PostParams(ctx, "id")}};
  AuditedWrite(ctx, which, "deleted", [&] { return store::GradeLog::Del(which); }, NoticeRefersh, acid);
}

void GradeLog::Clear(http::Context& ctx) {
  const std::string acid = http::PostParams(ctx, "acid");
  if (!Require(ctx, acid, kAcid.missing)) return;
  const std::string grade_id = http::PostParams(ctx, "grade_id");
  if (!Require(ctx, grade_id, kNoGrade)) return;
  // Judges' and viewers' records alike.
  if (!SafetyBackup(ctx, "clear")) return;
  const store::Conditions which{{"grade_id", grade_id}};
  AuditedWrite(ctx, which, "cleared", [&] { return store::GradeLog::Clear(which); }, NoticeRefersh, acid);
}

void GradeLog::Rank(http::Context& ctx) {
  const std::string acid = http::GetParams(ctx, "acid");
  if (!Require(ctx, acid, kAcid.missing)) return;
  const std::string grade_id = http::GetParams(ctx, "grade_id");
  if (!Require(ctx, grade_id, kNoGrade)) return;
  if (auto rows = RankRows(ctx, acid, grade_id)) http::okReturn(ctx, store::RoundResultJson(**rows), 0);
}

void GradeLog::ExportRank(http::Context& ctx) {
  const std::string grade_id = http::GetParams(ctx, "grade_id");
  if (!Require(ctx, grade_id, "grade_id不能为空")) return;
  const std::string acid = http::GetParams(ctx, "acid");
  if (!Require(ctx, acid, "acid不能为空")) return;
  auto ranking = RankRows(ctx, acid, grade_id);
  if (!ranking) return;
  auto info = Captions(ctx, grade_id, acid);
  if (!info) return;
  // The rank cell shows the rank to show (shared by equal totals).
  std::vector<store::Result> results;
  results.reserve((*ranking)->players.size());
  for (const auto& player : (*ranking)->players) {
    results.push_back(player.row);
    results.back().rank = player.place;
  }
  auto titles = Titles({"场次名称", "选手Id", "选手照片", "选手成绩", "选手排名"}, *info);
  if (!(*ranking)->weighted) return SendWorkbook(ctx, titles, std::move(results), "选手排名");
  // With voting on, the two parts follow every column the export has without it, as numbers shown with
  // the activity's decimals.
  std::vector<XlsxRow> rows;
  for (std::size_t i = 0; i < results.size(); ++i) {
    auto row = RecordRow(results[i]);
    row.emplace_back(NumberCell((*ranking)->players[i].judges_total));
    row.emplace_back(NumberCell((*ranking)->players[i].audience_total));
    rows.push_back(std::move(row));
  }
  const auto cells = RecordRow(store::Result{}).size();
  titles.resize(std::max(titles.size(), cells));
  titles.push_back("评委成绩");
  titles.push_back("观众成绩");
  auto workbook = ToExcel(titles, rows, DecimalsFormat((*ranking)->decimals));
  if (!workbook) {
    LogError(workbook.error());
    return http::wrongReturn(ctx, workbook.error(), nullptr, -1);
  }
  http::ResponseXls(ctx, std::move(*workbook), "选手排名");
}

void GradeLog::ExportGetList(http::Context& ctx) {
  const std::string grade_id = http::GetParams(ctx, "grade_id");
  if (!Require(ctx, grade_id, "grade_id不能为空")) return;
  const std::string acid = http::GetParams(ctx, "acid");
  if (!Require(ctx, acid, "acid不能为空")) return;
  auto records = store::GradeLog::GetList2({{"acid", acid}, {"grade_id", grade_id}}, "1", store::kExportLimit);
  if (records.error) return http::wrongReturn(ctx, records.error->message, nullptr, -1);
  auto info = Captions(ctx, grade_id, acid);
  if (!info) return;
  SendWorkbook(ctx, Titles({"id", "评委", "所属分组", "所属场次", "选手成绩", "打分时间"}, *info),
               std::move(records.list), "详细记录");
}

}  // namespace grade::manage
