#include "manage/grade_log_item.hpp"

#include "http/params.hpp"
#include "manage/common.hpp"
#include "manage/grade_log.hpp"
#include "manage/record_routes.hpp"
#include "manage/refresh.hpp"
#include "manage/score_sum.hpp"
#include "store/grade_log.hpp"
#include "store/grade_log_item.hpp"

namespace grade::manage {

namespace {

// Writes the item scores and the new total in one transaction, so that a judge's score stored meanwhile
// is never half overwritten. Returns the first failure, having tried every write.
store::DbResult<void> WriteScores(const std::string& grade_log_id,
                                  const std::map<std::string, boost::json::value>& item_scores) {
  auto conn = store::CurrentConnection();
  if (!conn) return conn.error();
  store::Transaction transaction(**conn);
  if (!transaction.Ok()) return transaction.BeginError();
  std::optional<store::DbError> failed;
  DecimalSum total;
  for (const auto& [item_id, value] : item_scores) {
    // A member that names no item score of the record changes nothing, yet counts in the total.
    auto written = store::GradeLogItem::Edit({{"grade_log_id", grade_log_id}, {"item_id", item_id}},
                                             {{"score", ItemScoreText(value)}});
    if (!written && !failed) failed = written.error();
    AddItemScore(total, value);
  }
  auto written = store::GradeLog::Edit({{"id", grade_log_id}}, {{"score", total.Text()}});
  if (!written && !failed) failed = written.error();
  if (auto committed = transaction.Commit(); !committed && !failed) failed = committed.error();
  if (failed) return *failed;
  return {};
}

}  // namespace

void GradeLogItem::Edit(http::Context& ctx) {
  auto fields = http::PostParamToMap(ctx, {"acid", "grade_log_id", "item_score"});
  // The object travels only inside the encrypted parameters: without them this read ends the request.
  const auto item_scores = http::PostParamsMap(ctx, "item_score");
  if (!fields) return http::wrongReturn(ctx, fields.error(), nullptr, -1);
  const std::string& acid = fields->at("acid");
  const std::string& grade_log_id = fields->at("grade_log_id");
  std::optional<store::ScoreRules> rules;
  if (!CorrectionRules(ctx, grade_log_id, rules)) return;
  if (rules) {
    // Each item within its item's range; the total they add up to within the total's.
    DecimalSum total;
    for (const auto& [item_id, value] : item_scores) {
      if (auto refusal = rules->ItemRefusal(item_id, ItemScoreText(value), total))
        return http::wrongReturn(ctx, *refusal, nullptr, store::kScoreRefused);
    }
    if (auto refusal = rules->TotalRefusal(total.Text()))
      return http::wrongReturn(ctx, *refusal, nullptr, store::kScoreRefused);
  }
  AuditedWrite(
      ctx, {{"id", grade_log_id}}, "changed", [&] { return WriteScores(grade_log_id, item_scores); },
      NoticeRefersh, acid);
}

}  // namespace grade::manage
